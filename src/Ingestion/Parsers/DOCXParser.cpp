// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/DOCXParser.h"

#include "Ingestion/Parsers/OfficeXmlText.h"
#include "Ingestion/Parsers/ParserLog.h"
#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"

#include <algorithm>

ParseResult DOCXParser::parse(const QByteArray &data, const QString &filename) const
{
    const auto parts = ZipReader::extractXMLFiles(data, QStringLiteral("word/"));
    const auto document = parts.constFind(QStringLiteral("word/document.xml"));
    if (document == parts.constEnd())
        return std::unexpected(ParserError::corruptedData(QStringLiteral("No word/document.xml found in DOCX archive")));

    QStringList pieces;
    if (QString body = OfficeXmlText::wordText(document.value()); !body.isEmpty())
        pieces.append(body);

    // Footers sort before headers; parts of five characters or fewer ("Page\n") say nothing.
    QStringList names = parts.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (!name.contains(QStringLiteral("header")) && !name.contains(QStringLiteral("footer")))
            continue;
        QString text = OfficeXmlText::wordText(parts.value(name));
        if (Graphemes::count(text) > 5)
            pieces.append(text);
    }

    const QString joined = pieces.join(QStringLiteral("\n\n"));
    if (joined.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📝 [DOCXParser] Extracted %1 chars from '%2'")
                                      .arg(Graphemes::count(joined))
                                      .arg(filename);
    return joined;
}
