// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/MathCorruption.h"

#include "Platform/Graphemes.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

// Every PDF the app reads goes through this check after its parse, so it is one pass over the
// text that allocates nothing: code points are read straight from the UTF-16 units, words are
// compared in place, and the grapheme count stops at the 500 the rule needs.

namespace {

constexpr qint64 maxPdfBytes = 104'857'600;
constexpr qsizetype minTextCharacters = 500;

// The non-ASCII symbols, sorted; the ASCII ones are the slash and the caret.
constexpr std::array<char32_t, 44> wideMathSymbols = [] {
    std::array<char32_t, 44> symbols{
        // arithmetic
        U'\u00B1', U'\u00D7', U'\u00F7',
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
    std::sort(symbols.begin(), symbols.end());
    return symbols;
}();

bool isMathSymbol(char32_t c)
{
    if (c < 0x80)
        return c == U'/' || c == U'^';
    return std::binary_search(wideMathSymbols.begin(), wideMathSymbols.end(), c);
}

// Lower-case ASCII, sorted, for comparing a word in place.
constexpr std::array<std::string_view, 44> mathWords = [] {
    std::array<std::string_view, 44> words{
        "theorem", "lemma", "corollary", "proof", "integral", "derivative", "gradient", "divergence",
        "curl", "laplacian", "eigenvalue", "eigenvector", "matrix", "determinant", "polynomial",
        "differential", "equation", "inequality", "formula", "approximation", "taylor", "fourier",
        "laplace", "convolution", "calculus", "algebra", "topology", "manifold", "vector", "scalar",
        "summation", "product", "limit", "convergence", "probability", "distribution", "variance",
        "hypothesis", "regression", "coefficient", "norm", "orthogonal", "basis", "subspace",
    };
    std::sort(words.begin(), words.end());
    return words;
}();
constexpr std::size_t longestMathWord = 13; // "approximation"

// White space and line breaks as Unicode defines them (the separators Z*, the controls
// U+0009–U+000D and U+0085).
bool isWhitespaceOrNewline(char32_t c)
{
    if (c < 0x80)
        return c == U' ' || (c >= 0x09 && c <= 0x0D);
    if (c == 0x85)
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

bool isPunctuation(char32_t c)
{
    if (c < 0x80) {
        // The ASCII characters of the Unicode punctuation categories (P*); "$+<=>^`|~" are symbols.
        constexpr std::string_view ascii = "!\"#%&'()*,-./:;?@[\\]_{}";
        return ascii.find(char(c)) != std::string_view::npos;
    }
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

// The code point that starts at `i` and how many units it takes; an unpaired surrogate stands
// for itself (it is neither white space, punctuation, a symbol nor a letter of a math word).
struct CodePoint
{
    char32_t value;
    qsizetype units;
};

CodePoint codePointAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return {QChar::surrogateToUcs4(unit, text[i + 1].unicode()), 2};
    return {unit, 1};
}

CodePoint codePointBefore(QStringView text, qsizetype end)
{
    const char16_t unit = text[end - 1].unicode();
    if (QChar::isLowSurrogate(unit) && end >= 2 && QChar::isHighSurrogate(text[end - 2].unicode()))
        return {QChar::surrogateToUcs4(text[end - 2].unicode(), unit), 2};
    return {unit, 1};
}

// The text without white space and line breaks at either end, as a view.
QStringView trimmedWhitespaceAndNewlines(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        const CodePoint c = codePointAt(text, start);
        if (!isWhitespaceOrNewline(c.value))
            break;
        start += c.units;
    }
    while (end > start) {
        const CodePoint c = codePointBefore(text, end);
        if (!isWhitespaceOrNewline(c.value))
            break;
        end -= c.units;
    }
    return text.sliced(start, end - start);
}

// Whether the piece, once lower-cased (full Unicode lower-casing gives an ASCII letter only for
// an ASCII letter, or for the Kelvin sign, which no math word holds), is a math word.
bool isMathWord(QStringView word)
{
    if (word.size() > qsizetype(longestMathWord))
        return false;
    char lower[longestMathWord];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t unit = word[i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            lower[i] = char(unit - u'A' + u'a');
        else if (unit >= u'a' && unit <= u'z')
            lower[i] = char(unit);
        else
            return false;
    }
    return std::binary_search(mathWords.begin(), mathWords.end(), std::string_view(lower, std::size_t(word.size())));
}

struct Measures
{
    qint64 scalars = 0; // not white space
    qint64 symbols = 0;
    qint64 words = 0;
    qint64 mathWords = 0;

    double density() const { return scalars == 0 ? 0.0 : double(symbols) / double(scalars) * 1000.0; }
    double percentage() const { return words == 0 ? 0.0 : double(mathWords) / double(words) * 100.0; }
};

// Both measures in one pass: pieces between white space are trimmed of punctuation at both ends
// and, when something is left, counted as words.
Measures measure(QStringView text)
{
    Measures measures;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        const CodePoint c = codePointAt(text, i);
        if (isWhitespaceOrNewline(c.value)) {
            i += c.units;
            continue;
        }
        // A piece: up to the next white space, with the first and last positions that are not
        // punctuation.
        qsizetype wordStart = -1;
        qsizetype wordEnd = -1;
        while (i < size) {
            const CodePoint p = codePointAt(text, i);
            if (isWhitespaceOrNewline(p.value))
                break;
            ++measures.scalars;
            measures.symbols += isMathSymbol(p.value) ? 1 : 0;
            if (!isPunctuation(p.value)) {
                if (wordStart < 0)
                    wordStart = i;
                wordEnd = i + p.units;
            }
            i += p.units;
        }
        if (wordStart >= 0) {
            ++measures.words;
            measures.mathWords += isMathWord(text.sliced(wordStart, wordEnd - wordStart)) ? 1 : 0;
        }
    }
    return measures;
}

} // namespace

namespace MathCorruption {

double mathSymbolDensity(const QString &text)
{
    return measure(text).density();
}

double mathWordPercentage(const QString &text)
{
    return measure(text).percentage();
}

bool needsOCR(const QString &text, qint64 pdfByteCount)
{
    const QStringView trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.size() < minTextCharacters
        || Graphemes::countUpTo(trimmed, minTextCharacters) < minTextCharacters)
        return false;
    if (pdfByteCount > maxPdfBytes)
        return false;
    const Measures measures = measure(trimmed);
    return measures.density() < 2.0 && measures.percentage() >= 1.0;
}

} // namespace MathCorruption
