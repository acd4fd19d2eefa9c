// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PPTXParser.h"

#include "Ingestion/Parsers/OfficeRelationships.h"
#include "Ingestion/Parsers/OfficeXmlText.h"
#include "Ingestion/Parsers/ParserLog.h"
#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"

#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

using namespace OfficeRelationships;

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

// The first part the presentation points to that is not among `parts`: the presentation and its
// relationships, its slides each with its relationships, then the slides' notes. Nothing when all
// came through (or when a part that tells cannot be read: the parse then reports that part).
std::optional<QString> missingPart(const QHash<QString, QByteArray> &parts)
{
    for (const QString &part : {presentationPart, presentationRelationships}) {
        if (!parts.contains(part))
            return part;
    }
    const auto ids = readSlideIdList(parts.value(presentationPart));
    const auto relationships = OfficeRelationships::read(parts.value(presentationRelationships), QStringLiteral("ppt/"));
    if (!ids || !relationships)
        return std::nullopt;
    QStringList slides;
    for (const QString &id : *ids) {
        const QString slide = relationships->value(id).target;
        if (slide.isEmpty())
            continue;
        for (const QString &part : {slide, relationshipsOf(slide)}) {
            if (!parts.contains(part))
                return part;
        }
        slides.append(slide);
    }
    for (const QString &slide : std::as_const(slides)) {
        const auto slideTargets = OfficeRelationships::read(parts.value(relationshipsOf(slide)), folderOf(slide));
        if (!slideTargets)
            continue;
        for (const QString &notes : targetsOfTypes(*slideTargets, {QStringLiteral("/notesSlide")})) {
            if (!parts.contains(notes))
                return notes;
        }
    }
    return std::nullopt;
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
    // Parts lost after the damage leave no trace: the text is taken only when everything the
    // presentation points to came through.
    const bool whole = archive.integrity == ZipReader::Integrity::whole;
    if (!whole) {
        if (const auto missing = missingPart(parts))
            return std::unexpected(ParserError::zipExtractionFailed(
                QStringLiteral("%1; %2 is missing").arg(ZipReader::describe(archive.integrity), *missing)));
    }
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
        const auto relationships = OfficeRelationships::read(parts.value(presentationRelationships), QStringLiteral("ppt/"));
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
            const auto relationships = OfficeRelationships::read(rels.value(), folderOf(slide));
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
    if (!whole)
        qCInfo(lcIngestionParser).noquote()
            << QStringLiteral("⚠️ [PPTXParser] '%1': %2, but every slide and note it points to was read")
                   .arg(filename, ZipReader::describe(archive.integrity));
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📊 [PPTXParser] Extracted %1 chars from %2 slides of '%3'")
                                      .arg(Graphemes::count(joined))
                                      .arg(slides.size())
                                      .arg(filename);
    return joined;
}
