// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/MathCorruption.h"

#include "Platform/Graphemes.h"

#include <QSet>
#include <QStringList>
#include <QStringView>

namespace {

constexpr qint64 maxPdfBytes = 104'857'600;
constexpr qsizetype minTextCharacters = 500;

const QSet<char32_t> &mathSymbols()
{
    static const QSet<char32_t> symbols{
        // arithmetic
        U'/', U'^', U'\u00B1', U'\u00D7', U'\u00F7',
        // calculus
        U'\u222B', U'\u2211', U'\u220F', U'\u2202', U'\u2207', U'\u0394',
        // roots
        U'\u221A', U'\u221B', U'\u221C',
        // relations
        U'\u2264', U'\u2265', U'\u2260', U'\u2248', U'\u221D',
        // sets and constants
        U'\u221E', U'\u03C0', U'\u2208', U'\u2209', U'\u2282', U'\u2283', U'\u222A', U'\u2229',
        U'\u211D', U'\u2124', U'\u2115', U'\u2102',
        // Greek letters
        U'\u03B1', U'\u03B2', U'\u03B3', U'\u03B4', U'\u03B5', U'\u03B8', U'\u03BB', U'\u03BC',
        U'\u03C3', U'\u03C6', U'\u03C9', U'\u03A9', U'\u03A3', U'\u03A0', U'\u039B',
    };
    return symbols;
}

const QSet<QString> &mathWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             {"theorem", "lemma", "corollary", "proof", "integral", "derivative", "gradient", "divergence",
              "curl", "laplacian", "eigenvalue", "eigenvector", "matrix", "determinant", "polynomial",
              "differential", "equation", "inequality", "formula", "approximation", "taylor", "fourier",
              "laplace", "convolution", "calculus", "algebra", "topology", "manifold", "vector", "scalar",
              "summation", "product", "limit", "convergence", "probability", "distribution", "variance",
              "hypothesis", "regression", "coefficient", "norm", "orthogonal", "basis", "subspace"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// White space and line breaks as Unicode defines them (the separators Z*, the controls
// U+0009–U+000D and U+0085).
bool isWhitespaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

bool isPunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

QString trimmedWhitespaceAndNewlines(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    qsizetype start = 0;
    qsizetype end = scalars.size();
    while (start < end && isWhitespaceOrNewline(scalars[start]))
        ++start;
    while (end > start && isWhitespaceOrNewline(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()) + start, end - start);
}

} // namespace

namespace MathCorruption {

double mathSymbolDensity(const QString &text)
{
    const auto &symbols = mathSymbols();
    qint64 total = 0;
    qint64 hits = 0;
    for (char32_t c : text.toUcs4()) {
        if (isWhitespaceOrNewline(c))
            continue;
        ++total;
        if (symbols.contains(c))
            ++hits;
    }
    if (total == 0)
        return 0.0;
    return double(hits) / double(total) * 1000.0;
}

double mathWordPercentage(const QString &text)
{
    const auto &words = mathWords();
    const QList<uint> scalars = text.toLower().toUcs4();
    qint64 wordCount = 0;
    qint64 hits = 0;

    auto finishPiece = [&](qsizetype begin, qsizetype end) {
        while (begin < end && isPunctuation(scalars[begin]))
            ++begin;
        while (end > begin && isPunctuation(scalars[end - 1]))
            --end;
        if (begin == end)
            return;
        ++wordCount;
        const QString word =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()) + begin, end - begin);
        if (words.contains(word))
            ++hits;
    };

    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        if (isWhitespaceOrNewline(scalars[i])) {
            finishPiece(pieceStart, i);
            pieceStart = i + 1;
        }
    }
    finishPiece(pieceStart, scalars.size());

    if (wordCount == 0)
        return 0.0;
    return double(hits) / double(wordCount) * 100.0;
}

bool needsOCR(const QString &text, qint64 pdfByteCount)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    if (Graphemes::count(trimmed) < minTextCharacters)
        return false;
    if (pdfByteCount > maxPdfBytes)
        return false;
    const double density = mathSymbolDensity(trimmed);
    const double percentage = mathWordPercentage(trimmed);
    return density < 2.0 && percentage >= 1.0;
}

} // namespace MathCorruption
