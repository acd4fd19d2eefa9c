// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/HTMLParser.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <array>

namespace {

struct NamedEntity
{
    QStringView entity;
    char32_t character;
};

// Applied in this order: "&amp;" first, so "&amp;lt;" ends up as "<".
constexpr std::array<NamedEntity, 30> namedEntities{{
    {u"&amp;", U'&'},      {u"&lt;", U'<'},       {u"&gt;", U'>'},       {u"&quot;", U'"'},
    {u"&#39;", U'\''},     {u"&apos;", U'\''},    {u"&nbsp;", U' '},     {u"&ndash;", U'\u2013'},
    {u"&mdash;", U'\u2014'}, {u"&hellip;", U'\u2026'}, {u"&lsquo;", U'\''}, {u"&rsquo;", U'\''},
    {u"&ldquo;", U'\u201C'}, {u"&rdquo;", U'\u201D'}, {u"&bull;", U'\u2022'}, {u"&middot;", U'\u00B7'},
    {u"&copy;", U'\u00A9'}, {u"&reg;", U'\u00AE'},  {u"&trade;", U'\u2122'}, {u"&deg;", U'\u00B0'},
    {u"&frac12;", U'\u00BD'}, {u"&frac14;", U'\u00BC'}, {u"&frac34;", U'\u00BE'}, {u"&times;", U'\u00D7'},
    {u"&divide;", U'\u00F7'}, {u"&plusmn;", U'\u00B1'}, {u"&rarr;", U'\u2192'}, {u"&larr;", U'\u2190'},
    {u"&uarr;", U'\u2191'}, {u"&darr;", U'\u2193'},
}};

bool isScalarValue(quint64 value)
{
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

} // namespace

ParseResult HTMLParser::parse(const QByteArray &data, const QString &) const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::unexpected(ParserError::corruptedData(QStringLiteral("Could not decode HTML as text")));
    return extractText(text);
}

QString HTMLParser::decodeHTMLEntities(const QString &text)
{
    QString result = text;
    for (const NamedEntity &named : namedEntities)
        result.replace(named.entity.toString(), QString::fromUcs4(&named.character, 1));

    // Numeric references, hexadecimal ("&#x27;", which Canvas writes for apostrophes) and
    // decimal alike, in one pass from the last to the first so earlier positions stay valid.
    // A number that is no Unicode scalar value stays as written.
    static const QRegularExpression numeric(QStringLiteral("&#(?:[xX]([0-9a-fA-F]+)|(\\d+));"));
    QList<QRegularExpressionMatch> matches;
    for (auto it = numeric.globalMatch(result); it.hasNext();)
        matches.append(it.next());
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QRegularExpressionMatch &match = *it;
        bool ok = false;
        quint64 value = 0;
        if (match.capturedLength(1) > 0) {
            const QStringView digits = match.capturedView(1);
            ok = digits.size() <= 8;
            if (ok)
                value = digits.toULongLong(&ok, 16);
        } else {
            const QStringView digits = match.capturedView(2);
            ok = digits.size() <= 10;
            if (ok)
                value = digits.toULongLong(&ok, 10);
        }
        if (!ok || value > 0xFFFFFFFFull || !isScalarValue(value))
            continue;
        const char32_t character = char32_t(value);
        result.replace(match.capturedStart(), match.capturedLength(), QString::fromUcs4(&character, 1));
    }
    return result;
}

ParseResult HTMLParser::extractText(const QString &html)
{
    if (html.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());

    using QRE = QRegularExpression;
    static const QRE listItem(QStringLiteral("<li[^>]*>"), QRE::CaseInsensitiveOption);
    // Opening tags only; a name also takes longer names that begin with it (p takes pre, param).
    static const QRE blockBreak(
        QStringLiteral("<(?:p|div|br|hr|h1|h2|h3|h4|h5|h6|tr|blockquote|pre|section|article|header|footer)[^>]*>"),
        QRE::CaseInsensitiveOption);
    static const QRE headingEnd(QStringLiteral("</h[1-6]>"), QRE::CaseInsensitiveOption);
    static const QRE anyTag(QStringLiteral("<[^>]+>"));
    static const QRE blanks(QStringLiteral("[ \\t]+"));
    static const QRE indentAfterBreak(QStringLiteral("\\n[ \\t]+"));
    static const QRE manyBreaks(QStringLiteral("\\n{3,}"));

    QString text = html;
    text.replace(listItem, QStringLiteral("\n\u2022 "));
    text.replace(blockBreak, QStringLiteral("\n"));
    text.replace(headingEnd, QStringLiteral("\n\n"));
    text.replace(anyTag, QString());
    text = decodeHTMLEntities(text);
    text.replace(blanks, QStringLiteral(" "));
    text.replace(indentAfterBreak, QStringLiteral("\n"));
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::unexpected(ParserError::emptyContent());
    return text;
}
