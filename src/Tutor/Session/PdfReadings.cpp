// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/PdfReadings.h"

#include "Ingestion/MathCorruption.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/SessionLog.h"

#include <QRegularExpression>
#include <QSet>

namespace PdfReadings {

namespace {

qsizetype totalCharacters(const QStringList &pages)
{
    qsizetype total = 0;
    for (const QString &page : pages)
        total += Graphemes::count(page);
    return total;
}

QSet<quint64> characterPairs(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString folded = text.toLower();
    folded.replace(space, QStringLiteral(" "));
    const QList<uint> points = folded.toUcs4();
    QSet<quint64> pairs;
    if (points.size() < 2) {
        if (!points.isEmpty())
            pairs.insert(quint64(points.front()) << 32 | 0xFFFFFFFFu); // the lone character as its own pair
        return pairs;
    }
    pairs.reserve(points.size());
    for (qsizetype i = 0; i + 1 < points.size(); ++i)
        pairs.insert(quint64(points[i]) << 32 | points[i + 1]);
    return pairs;
}

} // namespace

QString cleanTextLayerPage(const QString &pageText)
{
    if (pageText.trimmed().isEmpty())
        return {};
    static const QRegularExpression hyphenated(QStringLiteral("([a-z])-\\s*\\n\\s*([a-z])"));
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = pageText;
    text.replace(hyphenated, QStringLiteral("\\1\\2"));
    text.replace(longSpace, QStringLiteral("\n\n"));
    return text.trimmed();
}

double textSimilarity(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const QSet<quint64> first = characterPairs(a);
    const QSet<quint64> second = characterPairs(b);
    qsizetype shared = 0;
    for (const quint64 pair : first)
        shared += second.contains(pair) ? 1 : 0;
    const qsizetype either = first.size() + second.size() - shared;
    return either == 0 ? 0 : double(shared) / double(either);
}

QString cleanMathText(const QString &text)
{
    static const QRegularExpression equals(QStringLiteral("\\s*=\\s*"));
    static const QRegularExpression wideGap(QStringLiteral("[ \\t]{3,}"));
    QString out = text;
    out.replace(QLatin1String("Vx"), QStringLiteral("√x"));
    out.replace(QLatin1String("V("), QStringLiteral("√("));
    out.replace(QLatin1String("dy dy du"), QStringLiteral("dy/dx = (dy/du)·(du/dx)"));
    out.replace(equals, QStringLiteral(" = "));
    out.replace(wideGap, QStringLiteral("  "));
    return out;
}

bool needsMathRepair(const QStringList &reading, qint64 byteCount)
{
    return MathCorruption::needsOCR(reading.join(QStringLiteral("\n\n")), byteCount);
}

QString extractionNote(const Source &source)
{
    const QString context = source.courseName.isEmpty()
        ? QStringLiteral("topic from filename: ") + source.fileName
        : QStringLiteral("course: ") + source.courseName + QStringLiteral(", topic from filename: ") + source.fileName;
    return QStringLiteral(
               "⚠️ PDF EXTRACTION NOTE: This PDF contains mathematical notation that may be garbled in the extracted "
               "text. Two extraction methods are provided per page — cross-reference them to reconstruct the original "
               "content. Common artifacts:\n"
               "• Superscripts may be lost: \"x²\" may appear as \"x2\", \"x?\" or \"x 2\"\n"
               "• Square roots: \"√\" may appear as \"V\" or be missing\n"
               "• Fractions may be split across lines\n"
               "• Prime notation: \"f'(x)\" may appear as \"f (x)\" or \"f'(x)\"\n"
               "• Greek letters and special symbols may be garbled\n"
               "• Parentheses and grouping may be rearranged\n"
               "Infer the correct math from context (")
        + context + QStringLiteral(").\n\n");
}

std::optional<QString> combine(const QStringList &textLayer, const QStringList &recognition, int pageCount,
                               const Source &source)
{
    const QString &fileName = source.fileName;
    const qsizetype layerTotal = totalCharacters(textLayer);
    const qsizetype recognitionTotal = totalCharacters(recognition);
    if (layerTotal <= 50 && recognitionTotal <= 50) {
        qCInfo(lcStudySession).noquote() << QStringLiteral("⚠️ [PDFParse] No text from either method for '%1'").arg(fileName);
        return std::nullopt;
    }
    // Each reading is repaired only when the check finds lost mathematics in it.
    const bool repairLayer = needsMathRepair(textLayer, source.byteCount);
    const bool repairRecognition = needsMathRepair(recognition, source.byteCount);
    const auto repaired = [](const QString &text, bool repair) { return repair ? cleanMathText(text) : text; };

    const double overall = textSimilarity(textLayer.join(QLatin1Char('\n')), recognition.join(QLatin1Char('\n')));
    if (overall > singleReadingAbove) {
        const bool useRecognition = recognitionTotal > layerTotal;
        const QStringList &better = useRecognition ? recognition : textLayer;
        const QString text = repaired(better.join(QStringLiteral("\n\n")), useRecognition ? repairRecognition : repairLayer);
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("✅ [PDFParse] High similarity (%1), using single extraction (%2 chars) for '%3'")
                   .arg(overall, 0, 'f', 2)
                   .arg(Graphemes::count(text))
                   .arg(fileName);
        return Graphemes::truncated(text, textCap);
    }

    QString merged = extractionNote(source);
    const qsizetype pages = std::max(textLayer.size(), recognition.size());
    for (qsizetype i = 0; i < pages; ++i) {
        const QString layer = i < textLayer.size() ? textLayer[i] : QString();
        const QString seen = i < recognition.size() ? recognition[i] : QString();
        if (layer.isEmpty() && seen.isEmpty())
            continue;
        merged += QStringLiteral("━━━ Page %1 of %2 ━━━\n").arg(i + 1).arg(pageCount);
        if (!seen.isEmpty()) {
            merged += repaired(seen, repairRecognition) + QLatin1Char('\n');
            if (!layer.isEmpty() && textSimilarity(layer, seen) < alternativeBelow)
                merged += QStringLiteral("\n[Alternative reading]\n") + repaired(layer, repairLayer) + QLatin1Char('\n');
        } else {
            merged += repaired(layer, repairLayer) + QLatin1Char('\n');
        }
        merged += QLatin1Char('\n');
    }
    merged = merged.trimmed();
    qCInfo(lcStudySession).noquote() << QStringLiteral("✅ [PDFParse] Merged output: %1 chars for '%2' (similarity: %3)")
                                            .arg(Graphemes::count(merged))
                                            .arg(fileName)
                                            .arg(overall, 0, 'f', 2);
    return Graphemes::truncated(merged, textCap);
}

} // namespace PdfReadings
