// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/OfficeRelationships.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeRelationships {

namespace {

QString resolveTarget(const QString &folder, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString path = decoded.startsWith(u'/') ? decoded.mid(1) : folder + decoded;
    QStringList segments;
    for (const QString &segment : path.split(u'/')) {
        if (segment == u"..") {
            if (!segments.isEmpty())
                segments.removeLast();
        } else if (!segment.isEmpty() && segment != u".") {
            segments.append(segment);
        }
    }
    return segments.join(u'/');
}

} // namespace

QString folderOf(const QString &part)
{
    return part.left(part.lastIndexOf(u'/') + 1);
}

QString relationshipsOf(const QString &part)
{
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
}

bool hasLocalName(QStringView qualifiedName, QStringView localName)
{
    return qualifiedName == localName
        || (qualifiedName.endsWith(localName) && qualifiedName.at(qualifiedName.size() - localName.size() - 1) == u':');
}

QString readerError(const QXmlStreamReader &reader)
{
    return QStringLiteral("line %1, column %2: %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(reader.errorString());
}

std::expected<QHash<QString, Relationship>, QString> read(const QByteArray &xml, const QString &sourceFolder)
{
    QHash<QString, Relationship> relationships;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || !hasLocalName(reader.qualifiedName(), u"Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.value(QLatin1StringView("TargetMode")) == u"External")
            continue;
        relationships.insert(attributes.value(QLatin1StringView("Id")).toString(),
                             {attributes.value(QLatin1StringView("Type")).toString(),
                              resolveTarget(sourceFolder, attributes.value(QLatin1StringView("Target")).toString())});
    }
    if (reader.hasError())
        return std::unexpected(readerError(reader));
    return relationships;
}

QStringList targetsOfTypes(const QHash<QString, Relationship> &relationships, const QStringList &typeSuffixes)
{
    QStringList targets;
    for (const Relationship &relationship : relationships) {
        const bool wanted = std::any_of(typeSuffixes.begin(), typeSuffixes.end(),
                                        [&](const QString &suffix) { return relationship.type.endsWith(suffix); });
        if (wanted && !targets.contains(relationship.target))
            targets.append(relationship.target);
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

} // namespace OfficeRelationships
