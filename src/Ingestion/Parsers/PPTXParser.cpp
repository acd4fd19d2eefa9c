// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PPTXParser.h"

#include "Ingestion/Parsers/OfficeXmlText.h"
#include "Ingestion/Parsers/ParserLog.h"
#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"

#include <algorithm>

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
    const auto slideParts = ZipReader::extractXMLFiles(data, QStringLiteral("ppt/slides/"));
    if (slideParts.isEmpty())
        return std::unexpected(ParserError::corruptedData(QStringLiteral("No slide XML files found in PPTX archive")));

    struct Slide
    {
        qint64 number;
        QString name;
    };
    QList<Slide> slides;
    for (auto it = slideParts.constBegin(); it != slideParts.constEnd(); ++it) {
        const QString &name = it.key();
        if (name.contains(QStringLiteral("slide")) && !name.contains(QStringLiteral("slideLayout"))
            && !name.contains(QStringLiteral("slideMaster")))
            slides.append({slideNumber(name), name});
    }
    // Ties (equal numbers) fall back to the name so the order never depends on hashing.
    std::sort(slides.begin(), slides.end(), [](const Slide &a, const Slide &b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });

    QStringList pieces;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        const QString text = OfficeXmlText::drawingText(slideParts.value(slides[i].name));
        if (text.trimmed().isEmpty())
            continue; // an empty slide still uses up its number
        pieces.append(QStringLiteral("--- Slide %1 ---\n").arg(i + 1) + text);
    }

    const auto notesParts = ZipReader::extractXMLFiles(data, QStringLiteral("ppt/notesSlides/"));
    QStringList noteNames = notesParts.keys();
    std::sort(noteNames.begin(), noteNames.end());
    for (const QString &name : std::as_const(noteNames)) {
        const QString text = OfficeXmlText::drawingText(notesParts.value(name));
        // Notes of ten characters or fewer are usually only the slide-number field.
        if (!text.trimmed().isEmpty() && Graphemes::count(text) > 10)
            pieces.append(QStringLiteral("--- Speaker Notes ---\n") + text);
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
