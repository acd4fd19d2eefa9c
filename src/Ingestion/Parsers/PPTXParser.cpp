// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PPTXParser.h"

#include "Ingestion/Parsers/OfficeXmlText.h"
#include "Ingestion/Parsers/ParserLog.h"
#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"

#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

const QString presentationPart = QStringLiteral("ppt/presentation.xml");
const QString presentationRelationships = QStringLiteral("ppt/_rels/presentation.xml.rels");
const QString slidesFolder = QStringLiteral("ppt/slides/");
const QString slideRelationshipsFolder = QStringLiteral("ppt/slides/_rels/");
const QString notesFolder = QStringLiteral("ppt/notesSlides/");

bool isSlidesEntry(const QString &name)
{
    return name.startsWith(slidesFolder) && name.endsWith(QStringLiteral(".xml"));
}

bool isSlide(const QString &name)
{
    return isSlidesEntry(name) && name.contains(QStringLiteral("slide")) && !name.contains(QStringLiteral("slideLayout"))
        && !name.contains(QStringLiteral("slideMaster"));
}

bool isNotes(const QString &name)
{
    return name.startsWith(notesFolder) && name.endsWith(QStringLiteral(".xml"));
}

// The parts the text and its order come from; layouts, masters and media are never inflated.
bool isNeededPart(const QString &name)
{
    return isSlidesEntry(name) || isNotes(name) || name == presentationPart || name == presentationRelationships
        || (name.startsWith(slideRelationshipsFolder) && name.endsWith(QStringLiteral(".xml.rels")));
}

QString folderOf(const QString &part)
{
    return part.left(part.lastIndexOf(u'/') + 1);
}

// "ppt/slides/_rels/slide3.xml.rels" for "ppt/slides/slide3.xml".
QString relationshipsOf(const QString &part)
{
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
}

// A relationship's target as an entry name: relative to the source part's folder unless it
// starts at the package root; "." and ".." resolved, percent-escapes decoded.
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

QString readerError(const QXmlStreamReader &reader)
{
    return QStringLiteral("line %1, column %2: %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(reader.errorString());
}

bool hasLocalName(QStringView qualifiedName, QStringView localName)
{
    return qualifiedName == localName
        || (qualifiedName.endsWith(localName) && qualifiedName.at(qualifiedName.size() - localName.size() - 1) == u':');
}

struct Relationship
{
    QString type;
    QString target; // an entry name
};

// A part's relationships by id; external targets (web links) are left out.
std::expected<QHash<QString, Relationship>, QString> readRelationships(const QByteArray &xml, const QString &sourceFolder)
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

// The relationship ids of "p:sldIdLst", in the presentation's order.
std::expected<QStringList, QString> readSlideIdList(const QByteArray &xml)
{
    QStringList ids;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || !hasLocalName(reader.qualifiedName(), u"sldId"))
            continue;
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (hasLocalName(attribute.qualifiedName(), u"id") && !attribute.prefix().isEmpty())
                ids.append(attribute.value().toString()); // "r:id", not the numeric "id"
        }
    }
    if (reader.hasError())
        return std::unexpected(readerError(reader));
    return ids;
}

ParserError xmlFailure(const QString &part, const QString &detail)
{
    return ParserError::xmlParsingFailed(QStringLiteral("%1, %2").arg(part, detail));
}

} // namespace

qint64 PPTXParser::slideNumber(const QString &entryName)
{
    const QString lastComponent = entryName.mid(entryName.lastIndexOf(u'/') + 1);
    QString digits;
    for (QChar c : lastComponent) {
        if (c.isDigit())
            digits += c;
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, 10);
    return ok ? number : 0;
}

ParseResult PPTXParser::parse(const QByteArray &data, const QString &filename) const
{
    const ZipReader::Extraction archive = ZipReader::extract(data, isNeededPart);
    if (archive.files.isEmpty() && archive.refused.isEmpty() && !data.isEmpty())
        qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] No XML files found with prefix 'ppt/slides/'");
    if (!archive.refused.isEmpty()) {
        QStringList names = archive.refused.keys();
        std::sort(names.begin(), names.end());
        return std::unexpected(ParserError::zipExtractionFailed(ZipReader::describe(names.first(), archive.refused.value(names.first()))));
    }
    const QHash<QString, QByteArray> &parts = archive.files;
    if (std::none_of(parts.keyBegin(), parts.keyEnd(), isSlidesEntry))
        return std::unexpected(ParserError::corruptedData(QStringLiteral("No slide XML files found in PPTX archive")));

    // By the number in the file name first; ties fall back to the name so the order never
    // depends on hashing.
    QStringList byNumber;
    for (auto it = parts.keyBegin(); it != parts.keyEnd(); ++it) {
        if (isSlide(*it))
            byNumber.append(*it);
    }
    std::sort(byNumber.begin(), byNumber.end(), [](const QString &a, const QString &b) {
        const qint64 left = slideNumber(a), right = slideNumber(b);
        return left != right ? left < right : a < b;
    });

    // The presentation's own order ("p:sldIdLst"): file names keep their numbers when slides
    // are moved, so they only stand in when the presentation part cannot tell.
    QStringList slides;
    if (parts.contains(presentationPart) && parts.contains(presentationRelationships)) {
        const auto ids = readSlideIdList(parts.value(presentationPart));
        if (!ids)
            return std::unexpected(xmlFailure(presentationPart, ids.error()));
        const auto relationships = readRelationships(parts.value(presentationRelationships), QStringLiteral("ppt/"));
        if (!relationships)
            return std::unexpected(xmlFailure(presentationRelationships, relationships.error()));
        for (const QString &id : *ids) {
            const QString target = relationships->value(id).target;
            if (isSlide(target) && parts.contains(target) && !slides.contains(target))
                slides.append(target);
        }
    }
    for (const QString &slide : std::as_const(byNumber)) {
        if (!slides.contains(slide))
            slides.append(slide);
    }

    // Notes that say something: more than ten characters (the slide number alone is less).
    const auto notesText = [&parts](const QString &name) -> std::expected<QString, ParserError> {
        const auto text = OfficeXmlText::drawingText(parts.value(name));
        if (!text)
            return std::unexpected(xmlFailure(name, text.error()));
        if (text->trimmed().isEmpty() || Graphemes::count(*text) <= 10)
            return QString();
        return *text;
    };

    QStringList pieces;
    QSet<QString> placedNotes;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        const QString &slide = slides[i];
        const auto text = OfficeXmlText::drawingText(parts.value(slide));
        if (!text)
            return std::unexpected(xmlFailure(slide, text.error()));

        QString notes;
        if (const auto rels = parts.constFind(relationshipsOf(slide)); rels != parts.constEnd()) {
            const auto relationships = readRelationships(rels.value(), folderOf(slide));
            if (!relationships)
                return std::unexpected(xmlFailure(rels.key(), relationships.error()));
            for (const Relationship &relationship : *relationships) {
                if (!relationship.type.endsWith(QStringLiteral("/notesSlide")) || !parts.contains(relationship.target)
                    || placedNotes.contains(relationship.target))
                    continue;
                const auto kept = notesText(relationship.target);
                if (!kept)
                    return std::unexpected(kept.error());
                placedNotes.insert(relationship.target);
                notes = *kept;
                break;
            }
        }

        // An empty slide is left out but still uses up its number; its notes keep the marker.
        const QString marker = QStringLiteral("--- Slide %1 ---\n").arg(i + 1);
        if (!text->trimmed().isEmpty())
            pieces.append(marker + *text);
        else if (!notes.isEmpty())
            pieces.append(marker);
        if (!notes.isEmpty())
            pieces.append(QStringLiteral("--- Speaker Notes ---\n") + notes);
    }

    // Notes no slide points to come last, by name.
    QStringList looseNotes;
    for (auto it = parts.keyBegin(); it != parts.keyEnd(); ++it) {
        if (isNotes(*it) && !placedNotes.contains(*it))
            looseNotes.append(*it);
    }
    std::sort(looseNotes.begin(), looseNotes.end());
    for (const QString &name : std::as_const(looseNotes)) {
        const auto notes = notesText(name);
        if (!notes)
            return std::unexpected(notes.error());
        if (!notes->isEmpty())
            pieces.append(QStringLiteral("--- Speaker Notes ---\n") + *notes);
    }

    const QString joined = pieces.join(QStringLiteral("\n\n"));
    if (joined.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📊 [PPTXParser] Extracted %1 chars from %2 slides of '%3'")
                                      .arg(Graphemes::count(joined))
                                      .arg(slides.size())
                                      .arg(filename);
    return joined;
}
