// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/HTMLParser.h"

#include "Ingestion/Parsers/HtmlEntities.h"
#include "Ingestion/Parsers/TextDecoding.h"

#include <QRegularExpression>

namespace {

using QRE = QRegularExpression;

bool isScalarValue(quint64 value)
{
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// The text a numeric reference stands for, or nothing when it is no Unicode scalar value.
std::optional<QString> numericReference(QStringView digits, int base)
{
    if (digits.size() > (base == 16 ? 8 : 10))
        return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, base);
    if (!ok || !isScalarValue(value))
        return std::nullopt;
    // Pages written on Windows refer to curly quotes and dashes by their Windows-1252 byte
    // ("&#147;"); browsers read 128–159 that way too, where they would otherwise be controls.
    const char32_t character = value >= 0x80 && value <= 0x9F ? TextDecoding::windows1252(uchar(value)) : char32_t(value);
    return QString::fromUcs4(&character, 1);
}

QString attributeValue(const QRegularExpressionMatch &match)
{
    for (int group = 2; group <= 4; ++group) {
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    }
    return {};
}

// What an image says in words: an equation's source, else its alternative text. Canvas's
// equation images carry the LaTeX in "data-equation-content" and, after "LaTeX: ", in "alt".
QString imageText(QStringView attributes)
{
    static const QRE attribute(QStringLiteral("(?:^|\\s)(alt|data-equation-content)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
                               QRE::CaseInsensitiveOption);
    QString alt;
    QString equation;
    for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedView(1).compare(u"alt", Qt::CaseInsensitive) == 0)
            alt = attributeValue(match);
        else
            equation = attributeValue(match);
    }
    QString text = equation.isEmpty() ? alt : equation;
    if (equation.isEmpty() && text.startsWith(QStringLiteral("LaTeX:"), Qt::CaseInsensitive))
        text = text.mid(6);
    text = text.trimmed();
    // Attribute values may hold raw angle brackets; escaped, they survive the tag removal and
    // come back with the entities (which the value's own "&amp;" and the like also need).
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text.isEmpty() ? QString() : u' ' + text + u' ';
}

QString replaceImages(const QString &html)
{
    static const QRE image(QStringLiteral("<img\\b((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"), QRE::CaseInsensitiveOption);
    QString result;
    qsizetype copied = 0;
    for (auto it = image.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        result += QStringView(html).mid(copied, match.capturedStart() - copied);
        result += imageText(match.capturedView(1));
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return html;
    result += QStringView(html).mid(copied);
    return result;
}

} // namespace

ParseResult HTMLParser::parse(const QByteArray &data, const QString &) const
{
    // Pages saved by Windows programs and older sites are often Windows-1252; reading them so
    // beats refusing the whole page over one curly quote.
    return extractText(TextDecoding::decode(data));
}

QString HTMLParser::decodeHTMLEntities(const QString &text)
{
    // One pass, so "&amp;lt;" becomes the text "&lt;", as a browser shows it. Unknown names and
    // numbers that are no Unicode scalar value stay as written.
    static const QRE reference(QStringLiteral("&(?:#[xX]([0-9a-fA-F]+)|#([0-9]+)|([A-Za-z][A-Za-z0-9]{1,31}));"));
    QString result;
    qsizetype copied = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        std::optional<QString> replacement;
        if (match.capturedStart(1) >= 0)
            replacement = numericReference(match.capturedView(1), 16);
        else if (match.capturedStart(2) >= 0)
            replacement = numericReference(match.capturedView(2), 10);
        else
            replacement = HtmlEntities::lookup(match.capturedView(3));
        if (!replacement)
            continue;
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += *replacement;
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

ParseResult HTMLParser::extractText(const QString &html)
{
    if (html.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());

    static const QRE comment(QStringLiteral("<!--.*?-->"), QRE::DotMatchesEverythingOption);
    // Scripts, styles and templates are not text; neither is the head (title, metadata), which
    // may end without its closing tag where the body begins.
    static const QRE hidden(QStringLiteral("<(script|style|template)\\b[^>]*>.*?</\\1\\s*>"),
                            QRE::CaseInsensitiveOption | QRE::DotMatchesEverythingOption);
    static const QRE head(QStringLiteral("<head\\b[^>]*>.*?(?:</head\\s*>|(?=<body\\b))"),
                          QRE::CaseInsensitiveOption | QRE::DotMatchesEverythingOption);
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

    QString text = TextDecoding::normaliseLineBreaks(html);
    text.remove(comment);
    text.remove(hidden);
    text.remove(head);
    text = replaceImages(text);
    text.replace(listItem, QStringLiteral("\n\u2022 "));
    text.replace(blockBreak, QStringLiteral("\n"));
    text.replace(headingEnd, QStringLiteral("\n\n"));
    text.remove(anyTag);
    text = decodeHTMLEntities(text);
    text.replace(blanks, QStringLiteral(" "));
    text.replace(indentAfterBreak, QStringLiteral("\n"));
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::unexpected(ParserError::emptyContent());
    return text;
}
