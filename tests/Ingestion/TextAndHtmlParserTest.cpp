// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PlainTextParser.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

PlainTextParser plainParser()
{
    return PlainTextParser({QStringLiteral("txt"), QStringLiteral("rtf")}, {});
}

QString extracted(const QString &html)
{
    const auto result = HTMLParser::extractText(html);
    return result ? *result : QStringLiteral("<error: %1>").arg(result.error().message());
}

TEST(PlainTextParser, decodesTrimsAndRefusesEmptyText)
{
    const auto parser = plainParser();
    EXPECT_EQ(parser.parse("  caf\xC3\xA9 notes \n", QStringLiteral("a.txt")).value(), QStringLiteral("café notes"));
    // Not UTF-8: read as Latin-1 rather than lost.
    EXPECT_EQ(parser.parse("caf\xE9", QStringLiteral("a.txt")).value(), QStringLiteral("café"));
    EXPECT_EQ(parser.parse(" \n\t ", QStringLiteral("a.txt")).error(), ParserError::emptyContent());
    EXPECT_EQ(parser.parse("<b>raw</b>", QStringLiteral("data.xml")).value(), QStringLiteral("<b>raw</b>"));
}

TEST(PlainTextParser, stripsRtfControlWords)
{
    const auto parser = plainParser();
    EXPECT_EQ(parser.parse("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard Hello World}", QStringLiteral("a.rtf")).value(),
              QStringLiteral("Helvetica;Hello World"));
    // Only control words and braces: an empty text, not an error.
    EXPECT_EQ(parser.parse("{\\rtf1\\ansi\\deff0}", QStringLiteral("a.RTF")).value(), QString());
    // Paragraph marks keep paragraphs apart.
    EXPECT_EQ(PlainTextParser::stripRTF(QStringLiteral("{\\rtf1 First\\par\nSecond\\par}")), QStringLiteral("First\nSecond"));
}

TEST(HTMLParser, turnsStructureIntoLineBreaks)
{
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("<ul><li>One</li><li>Two</li></ul>"), QStringLiteral("• One\n• Two")},
        {QStringLiteral("<h1>Title</h1><p>Body</p>"), QStringLiteral("Title\n\nBody")},
        {QStringLiteral("<P>a</P><DIV>b</DIV>"), QStringLiteral("a\nb")},
        {QStringLiteral("line  \n   next"), QStringLiteral("line \nnext")},
        {QStringLiteral("<script>var x = 1;</script>"), QStringLiteral("var x = 1;")},
        {QStringLiteral("a<br/>b<hr>c<tr>d"), QStringLiteral("a\nb\nc\nd")},
        {QStringLiteral("<p>a</p>\n\n\n\n<p>b</p>"), QStringLiteral("a\n\nb")},
        {QStringLiteral("<span style=\"x\">in</span>line"), QStringLiteral("inline")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extracted(c.html), c.text) << c.html.toStdString();
}

TEST(HTMLParser, refusesBodiesWithoutText)
{
    EXPECT_EQ(HTMLParser::extractText(QStringLiteral("  \n ")).error(), ParserError::emptyContent());
    EXPECT_EQ(HTMLParser::extractText(QStringLiteral("<div> <p>\n</p> </div>")).error(), ParserError::emptyContent());
    const HTMLParser parser({QStringLiteral("html")}, {});
    EXPECT_EQ(parser.parse("<p>\xFF\xFE</p>", QStringLiteral("a.html")).error(),
              ParserError::corruptedData(QStringLiteral("Could not decode HTML as text")));
}

TEST(HTMLParser, decodesEntities)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("<b>")},
        {QStringLiteral("&#65;&#x42;"), QStringLiteral("AB")},
        {QStringLiteral("It&#x27;s Canvas&#X27;s"), QStringLiteral("It's Canvas's")}, // hex like decimal
        {QStringLiteral("&#x1F600;"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QStringLiteral("&#55296;"), QStringLiteral("&#55296;")},   // a surrogate stays
        {QStringLiteral("&#xD800;"), QStringLiteral("&#xD800;")},
        {QStringLiteral("&#1114112;"), QStringLiteral("&#1114112;")}, // beyond Unicode
        {QStringLiteral("&#99999999999;"), QStringLiteral("&#99999999999;")},
        {QStringLiteral("&AMP;"), QStringLiteral("&AMP;")},             // names are case-sensitive
        {QStringLiteral("a&nbsp;b"), QStringLiteral("a b")},
        {QStringLiteral("&lsquo;x&rsquo; &ldquo;y&rdquo;"), QString::fromUtf8("'x' \xE2\x80\x9Cy\xE2\x80\x9D")},
        {QStringLiteral("&quot;&#39;&apos;&ndash;&mdash;&hellip;&bull;&middot;"),
         QString::fromUtf8("\"''\xE2\x80\x93\xE2\x80\x94\xE2\x80\xA6\xE2\x80\xA2\xC2\xB7")},
        {QStringLiteral("&copy;&reg;&trade;&deg;&frac12;&frac14;&frac34;"), QString::fromUtf8("©®™°½¼¾")},
        {QStringLiteral("&times;&divide;&plusmn;&rarr;&larr;&uarr;&darr;"), QString::fromUtf8("×÷±→←↑↓")},
        {QStringLiteral("&eacute; stays"), QStringLiteral("&eacute; stays")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HTMLParser::decodeHTMLEntities(c.in), c.out) << c.in.toStdString();
}

TEST(HTMLParser, parseAsyncGivesTheSameResult)
{
    const HTMLParser parser({QStringLiteral("html")}, {});
    const auto result = QCoro::waitFor(parser.parseAsync("<h2>Week 1</h2><p>Read chapter one.</p>", QStringLiteral("w.html")));
    EXPECT_EQ(result.value(), QStringLiteral("Week 1\n\nRead chapter one."));
}

} // namespace
