// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/DOCXParser.h"

#include "Ingestion/Parsers/OfficeRelationships.h"
#include "Ingestion/Parsers/OfficeXmlText.h"
#include "Ingestion/Parsers/ParserLog.h"
#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"

#include <algorithm>

namespace {

const QString documentPart = QStringLiteral("word/document.xml");
const QString footnotesPart = QStringLiteral("word/footnotes.xml");
const QString endnotesPart = QStringLiteral("word/endnotes.xml");
const QString documentRelationships = QStringLiteral("word/_rels/document.xml.rels");

bool isHeaderOrFooter(const QString &name)
{
    return name.contains(QStringLiteral("header")) || name.contains(QStringLiteral("footer"));
}

// The parts the text comes from, and the one that lists them; the rest of the archive (styles,
// numbering, media) is never inflated.
bool isTextPart(const QString &name)
{
    if (name == documentRelationships)
        return true;
    if (!name.startsWith(QStringLiteral("word/")) || !name.endsWith(QStringLiteral(".xml")))
        return false;
    return name == documentPart || name == footnotesPart || name == endnotesPart || isHeaderOrFooter(name);
}

ParserError xmlFailure(const QString &part, const QString &detail)
{
    return ParserError::xmlParsingFailed(QStringLiteral("%1, %2").arg(part, detail));
}

// The first part the document's text needs that is not among `parts`: the body, the list of its
// parts, then its notes, headers and footers as that list names them. Nothing when all came
// through (or when the list cannot be read: the parse then reports it).
std::optional<QString> missingPart(const QHash<QString, QByteArray> &parts)
{
    for (const QString &part : {documentPart, documentRelationships}) {
        if (!parts.contains(part))
            return part;
    }
    const auto relationships = OfficeRelationships::read(parts.value(documentRelationships), QStringLiteral("word/"));
    if (!relationships)
        return std::nullopt;
    const QStringList textTypes{QStringLiteral("/footnotes"), QStringLiteral("/endnotes"), QStringLiteral("/header"),
                                QStringLiteral("/footer")};
    for (const QString &part : OfficeRelationships::targetsOfTypes(*relationships, textTypes)) {
        if (!parts.contains(part))
            return part;
    }
    return std::nullopt;
}

} // namespace

ParseResult DOCXParser::parse(const QByteArray &data, const QString &filename) const
{
    const ZipReader::Extraction archive = ZipReader::extract(data, isTextPart);
    if (archive.files.isEmpty() && archive.refused.isEmpty() && !data.isEmpty())
        qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] No XML files found with prefix 'word/'");
    // A part we need but could not read makes the document incomplete: say which and why.
    if (!archive.refused.isEmpty()) {
        QStringList names = archive.refused.keys();
        std::sort(names.begin(), names.end());
        const QString first = names.contains(documentPart) ? documentPart : names.first();
        return std::unexpected(ParserError::zipExtractionFailed(ZipReader::describe(first, archive.refused.value(first))));
    }
    // Parts lost after the damage leave no trace: the text is taken only when everything the
    // document's text needs came through.
    const bool whole = archive.integrity == ZipReader::Integrity::whole;
    if (!whole) {
        if (const auto missing = missingPart(archive.files))
            return std::unexpected(ParserError::zipExtractionFailed(
                QStringLiteral("%1; %2 is missing").arg(ZipReader::describe(archive.integrity), *missing)));
    }
    const auto document = archive.files.constFind(documentPart);
    if (document == archive.files.constEnd())
        return std::unexpected(ParserError::corruptedData(QStringLiteral("No word/document.xml found in DOCX archive")));

    QStringList pieces;
    const auto body = OfficeXmlText::wordText(document.value());
    if (!body)
        return std::unexpected(xmlFailure(documentPart, body.error()));
    if (!body->isEmpty())
        pieces.append(*body);

    // Footnotes and endnotes belong to the body's text, so they follow it directly.
    for (const QString &notesPart : {footnotesPart, endnotesPart}) {
        const auto notes = archive.files.constFind(notesPart);
        if (notes == archive.files.constEnd())
            continue;
        const auto text = OfficeXmlText::wordNotesText(notes.value());
        if (!text)
            return std::unexpected(xmlFailure(notesPart, text.error()));
        if (!text->trimmed().isEmpty())
            pieces.append(*text);
    }

    // Footers sort before headers; parts of five characters or fewer ("Page\n") say nothing.
    QStringList names = archive.files.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (!isHeaderOrFooter(name))
            continue;
        const auto text = OfficeXmlText::wordText(archive.files.value(name));
        if (!text)
            return std::unexpected(xmlFailure(name, text.error()));
        if (Graphemes::count(*text) > 5)
            pieces.append(*text);
    }

    const QString joined = pieces.join(QStringLiteral("\n\n"));
    if (joined.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());
    if (!whole)
        qCInfo(lcIngestionParser).noquote()
            << QStringLiteral("⚠️ [DOCXParser] '%1': %2, but every part of its text was read")
                   .arg(filename, ZipReader::describe(archive.integrity));
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📝 [DOCXParser] Extracted %1 chars from '%2'")
                                      .arg(Graphemes::count(joined))
                                      .arg(filename);
    return joined;
}
