// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PlainTextParser.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace IngestionTest;

namespace {

// Each call builds a fresh parser for the txt and rtf extensions with no content types; the tests
// below show that an rtf file name, in either case, switches on RTF stripping.
PlainTextParser plainParser()
{
    return PlainTextParser({QStringLiteral("txt"), QStringLiteral("rtf")}, {});
}

// Folds an error into a string carrying its message, so a failed extraction shows up as a readable
// mismatch rather than an access to a missing value.
QString extracted(const QString &html)
{
    const auto result = HTMLParser::extractText(html);
    return result ? *result : QStringLiteral("<error: %1>").arg(result.error().message());
}

TEST(PlainTextParser, decodesTrimsAndRefusesEmptyText)
{
    const auto parser = plainParser();
    // UTF-8 is decoded and surrounding whitespace trimmed. Whitespace-only input is refused with
    // emptyContent, and markup in a file of another type is passed through untouched.
    EXPECT_EQ(parser.parse("  caf\xC3\xA9 notes \n", QStringLiteral("a.txt")).value(), QStringLiteral("café notes"));
    EXPECT_EQ(parser.parse(" \n\t ", QStringLiteral("a.txt")).error(), ParserError::emptyContent());
    EXPECT_EQ(parser.parse("<b>raw</b>", QStringLiteral("data.xml")).value(), QStringLiteral("<b>raw</b>"));
}

TEST(PlainTextParser, readsTheEncodingsWindowsProgramsSave)
{
    // The same notes as iconv wrote them: UTF-16 with a byte-order mark in both byte orders, and
    // Windows-1252 with CRLF line ends. Each must read exactly like the UTF-8 original.
    const QString original = QString::fromUtf8(fixture(QStringLiteral("sources/reading-notes.txt"))).trimmed();
    // Checks that the fixture holds characters outside ASCII, so the loop really tests the
    // encodings rather than plain bytes.
    ASSERT_TRUE(original.contains(QString::fromUtf8("€25 — pay it before “Friday”")));
    for (const char *name : {"reading-notes-utf16le.txt", "reading-notes-utf16be.txt", "reading-notes-cp1252.txt"})
        EXPECT_EQ(plainParser().parse(fixture(QString::fromLatin1(name)), QString::fromLatin1(name)), original) << name;

    // The UTF-16 row passes its length of 7 explicitly because the literal holds NUL bytes, where
    // a plain char pointer would end. Its lone trailing byte comes out as U+FFFD after hi.
    const struct
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        // 0x80–0x9F are Windows-1252's €, quotes and dashes, not C1 control characters.
        {"\x93quoted\x94 \x96 \x80\x35 \x85", QString::fromUtf8("“quoted” – €5 …")},
        {"caf\xE9", QStringLiteral("café")},
        {"\xEF\xBB\xBFwith a UTF-8 mark", QStringLiteral("with a UTF-8 mark")},
        {"one\r\ntwo\rthree", QStringLiteral("one\ntwo\nthree")},
        // A UTF-16 file cut after an odd byte keeps what precedes the cut.
        {QByteArray("\xFF\xFEh\0i\0!", 7), QStringLiteral("hi\uFFFD")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plainParser().parse(c.bytes, QStringLiteral("a.txt")), c.text) << c.bytes.toStdString();
}

TEST(PlainTextParser, stripsRtfControlWords)
{
    const auto parser = plainParser();
    // Control words and braces vanish, but plain text inside groups stays. So the font name and
    // its semicolon from the font table lead the result, run straight into the body.
    EXPECT_EQ(parser.parse("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard Hello World}", QStringLiteral("a.rtf")).value(),
              QStringLiteral("Helvetica;Hello World"));
    // Only control words and braces: an empty text, not an error.
    EXPECT_EQ(parser.parse("{\\rtf1\\ansi\\deff0}", QStringLiteral("a.RTF")).value(), QString());
    // Paragraph marks keep paragraphs apart, with Windows line ends too.
    EXPECT_EQ(PlainTextParser::stripRTF(QStringLiteral("{\\rtf1 First\\par\nSecond\\par}")), QStringLiteral("First\nSecond"));
    EXPECT_EQ(parser.parse("{\\rtf1 First\\par\r\nSecond\\par}", QStringLiteral("a.rtf")).value(), QStringLiteral("First\nSecond"));
}

TEST(HTMLParser, turnsStructureIntoLineBreaks)
{
    // The rows show that headings leave a blank line after them while p and div give one line
    // break, and tag names match in any case. List items gain a bullet. Runs of spaces shrink to
    // one, indentation after a line break goes, CRLF becomes LF and blank lines collapse to one.
    // An inline span adds no break.
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("<ul><li>One</li><li>Two</li></ul>"), QStringLiteral("• One\n• Two")},
        {QStringLiteral("<h1>Title</h1><p>Body</p>"), QStringLiteral("Title\n\nBody")},
        {QStringLiteral("<P>a</P><DIV>b</DIV>"), QStringLiteral("a\nb")},
        {QStringLiteral("line  \n   next"), QStringLiteral("line \nnext")},
        {QStringLiteral("line\r\n   next"), QStringLiteral("line\nnext")},
        {QStringLiteral("a<br/>b<hr>c<tr>d"), QStringLiteral("a\nb\nc\nd")},
        {QStringLiteral("<p>a</p>\n\n\n\n<p>b</p>"), QStringLiteral("a\n\nb")},
        {QStringLiteral("<span style=\"x\">in</span>line"), QStringLiteral("inline")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extracted(c.html), c.text) << c.html.toStdString();
}

TEST(HTMLParser, leavesOutWhatIsNotText)
{
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("<p>Read</p><script>var x = 1;</script><p>on</p>"), QStringLiteral("Read\non")},
        {QStringLiteral("a<SCRIPT type=\"module\">if (a > b) {}</SCRIPT>b"), QStringLiteral("ab")},
        {QStringLiteral("a<style>p > b { color: red }</style>b"), QStringLiteral("ab")},
        {QStringLiteral("a<template><p>row</p></template>b"), QStringLiteral("ab")},
        {QStringLiteral("<html><head><title>Tab title</title></head><body>Body</body></html>"), QStringLiteral("Body")},
        // A head without its end tag ends where the body begins.
        {QStringLiteral("<head><title>T</title><body>Body"), QStringLiteral("Body")},
        {QStringLiteral("<header>Site header</header>"), QStringLiteral("Site header")},
        {QStringLiteral("a<!-- if a > b -->b"), QStringLiteral("ab")},
        // An unclosed script loses nothing after it.
        {QStringLiteral("<script>half"), QStringLiteral("half")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extracted(c.html), c.text) << c.html.toStdString();
    // A page whose only content is script text has nothing left and is refused.
    EXPECT_EQ(HTMLParser::extractText(QStringLiteral("<script>var x = 1;</script>")).error(), ParserError::emptyContent());
}

TEST(HTMLParser, keepsImageTextAndEquationSources)
{
    // Alt text is set off from its neighbours by spaces, while an empty alt adds neither text nor
    // spaces. Only the attribute named exactly alt counts, in any quoting and case. An equation
    // image's data-equation-content wins over its alt and is entity-decoded; failing that, the alt
    // loses its LaTeX: prefix. The last row shows that alt entities are decoded only once.
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("See<img src=\"a.png\" alt=\"the cell cycle\">here"), QStringLiteral("See the cell cycle here")},
        {QStringLiteral("<img alt='single quoted' src=x>"), QStringLiteral("single quoted")},
        {QStringLiteral("<IMG ALT=unquoted>"), QStringLiteral("unquoted")},
        {QStringLiteral("a<img src=\"decorative.png\" alt=\"\">b"), QStringLiteral("ab")},
        {QStringLiteral("<img data-alt=\"not alt\" alt=\"real\">"), QStringLiteral("real")},
        // Canvas's equation images: the source from data-equation-content, else from "LaTeX: ..." alt.
        {QStringLiteral("<img class=\"equation_image\" alt=\"LaTeX: x^2\" data-equation-content=\"x^2 &lt; y\">"),
         QStringLiteral("x^2 < y")},
        {QStringLiteral("<img class=\"equation_image\" alt=\"LaTeX: a > b\">"), QStringLiteral("a > b")},
        {QStringLiteral("<img alt=\"Tom &amp;amp; Jerry\">"), QStringLiteral("Tom &amp; Jerry")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extracted(c.html), c.text) << c.html.toStdString();
}

TEST(HTMLParser, readsAPandocPage)
{
    const auto text = HTMLParser({QStringLiteral("html")}, {}).parse(fixture(QStringLiteral("lesson.html")), QStringLiteral("lesson.html"));
    // The message of a failed parse is printed, and the ASSERT stops the test before text is
    // dereferenced.
    ASSERT_TRUE(text.has_value()) << text.error().message().toStdString();
    // Head (title, style), scripts and the template are gone: the title shows once, as the heading.
    for (const char *noise : {"noise", "font-family"})
        EXPECT_FALSE(text->contains(QString::fromLatin1(noise))) << noise << " in:\n" << text->toStdString();
    // The page must begin with the heading followed by a blank line, and the title must appear
    // only once, so the head's title element was not kept.
    EXPECT_TRUE(text->startsWith(QStringLiteral("Photosynthesis review\n\nLight reactions\n\n")));
    EXPECT_EQ(text->count(QStringLiteral("Photosynthesis review")), 1);
    // simplified collapses every run of whitespace to one space, so the phrases below match even
    // where the page broke them across lines.
    const QString flat = text->simplified();
    for (const char *wanted : {"Diagram of a chloroplast with stacked thylakoids",
                               "The overall reaction is 6CO_2 + 6H_2O \\rightarrow C_6H_{12}O_6 + 6O_2 .",
                               "Canvas equation: E = mc^2 relates mass and energy",
                               "write the paragraph tag as &lt;p&gt; and the ampersand as &amp;."})
        EXPECT_TRUE(flat.contains(QString::fromLatin1(wanted))) << wanted << " in:\n" << text->toStdString();
}

TEST(HTMLParser, readsGroffsNamedEntitiesAndWindowsPages)
{
    const auto units = HTMLParser({QStringLiteral("html")}, {}).parse(fixture(QStringLiteral("units.html")), QStringLiteral("u.html"));
    ASSERT_TRUE(units.has_value());
    EXPECT_TRUE(units->startsWith(QStringLiteral("Units and symbols\n\n")));
    // Line breaks become spaces so the sentence can be compared across the page's line breaks.
    const QString flat = QString(*units).replace(u'\n', u' ');
    EXPECT_TRUE(flat.contains(QString::fromUtf8("Area is measured in m² and volume in m³. Force equals mass × acceleration, "
                                                "and the arrow → reads as gives. Angles are written α and β; "
                                                "5 ≤ 7, 9 ≥ 8 and 10 ± 0.5 at 90°.")))
        << units->toStdString();

    // A page saved as Windows-1252 reads rather than failing over its curly quotes.
    const HTMLParser parser({QStringLiteral("html")}, {});
    // Bytes that are not valid UTF-8 are read as Windows-1252 here, as in plain text, curly quotes
    // and dash included.
    EXPECT_EQ(parser.parse("<p>\x93Hello\x94 \x96 caf\xE9</p>", QStringLiteral("a.html")).value(), QString::fromUtf8("“Hello” – café"));
}

TEST(HTMLParser, refusesBodiesWithoutText)
{
    // Whitespace alone, empty elements and a head with only a title all count as no text.
    EXPECT_EQ(HTMLParser::extractText(QStringLiteral("  \n ")).error(), ParserError::emptyContent());
    EXPECT_EQ(HTMLParser::extractText(QStringLiteral("<div> <p>\n</p> </div>")).error(), ParserError::emptyContent());
    EXPECT_EQ(HTMLParser({QStringLiteral("html")}, {}).parse("<head><title>Only a title</title></head>", QStringLiteral("a.html")).error(),
              ParserError::emptyContent());
}

TEST(HTMLParser, decodesEntitiesOnce)
{
    // Each row shows a single decoding pass: a double-escaped entity comes out as the entity
    // itself. Numeric references take decimal, or hex with x in either case. Surrogates, values
    // above U+10FFFF and overflowing numbers stay as written, and 128 to 159 map as Windows-1252.
    // Names are case-sensitive and need their semicolon. nbsp and ensp give a plain space, lsquo
    // and rsquo give a plain apostrophe, and shy disappears.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        // Escaped once more than needed: the page shows the entity, so the text keeps it.
        {QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("&lt;b&gt;")},
        {QStringLiteral("&amp;amp;"), QStringLiteral("&amp;")},
        {QStringLiteral("&#38;lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("&#65;&#x42;"), QStringLiteral("AB")},
        {QStringLiteral("It&#x27;s Canvas&#X27;s"), QStringLiteral("It's Canvas's")},
        {QStringLiteral("&#x1F600;"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QStringLiteral("&#55296;"), QStringLiteral("&#55296;")},   // a surrogate stays
        {QStringLiteral("&#xD800;"), QStringLiteral("&#xD800;")},
        {QStringLiteral("&#1114112;"), QStringLiteral("&#1114112;")}, // beyond Unicode
        {QStringLiteral("&#99999999999;"), QStringLiteral("&#99999999999;")},
        // Windows-1252 numbers, as browsers read them.
        {QStringLiteral("&#147;a&#148; &#150; &#128;"), QString::fromUtf8("“a” – €")},
        {QStringLiteral("&AMP; &unknown; &amp"), QStringLiteral("&AMP; &unknown; &amp")}, // unknown names stay
        {QStringLiteral("a&nbsp;b&ensp;c"), QStringLiteral("a b c")},
        {QStringLiteral("&lsquo;x&rsquo; &ldquo;y&rdquo;"), QString::fromUtf8("'x' \xE2\x80\x9Cy\xE2\x80\x9D")},
        {QStringLiteral("&quot;&#39;&apos;&ndash;&mdash;&hellip;&bull;&middot;"),
         QString::fromUtf8("\"''\xE2\x80\x93\xE2\x80\x94\xE2\x80\xA6\xE2\x80\xA2\xC2\xB7")},
        {QStringLiteral("&copy;&reg;&trade;&deg;&frac12;&frac14;&frac34;"), QString::fromUtf8("©®™°½¼¾")},
        {QStringLiteral("&times;&divide;&plusmn;&rarr;&larr;&uarr;&darr;"), QString::fromUtf8("×÷±→←↑↓")},
        {QStringLiteral("x&sup2; &le; &radic;y &ne; &infin; &sum; &int; &isin; &Delta;&theta;&pi;"),
         QString::fromUtf8("x² ≤ √y ≠ ∞ ∑ ∫ ∈ Δθπ")},
        {QStringLiteral("caf&eacute; &Uuml;ber na&iuml;ve &euro;5 &sect;2 co&shy;operate"),
         QString::fromUtf8("café Über naïve €5 §2 cooperate")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HTMLParser::decodeHTMLEntities(c.in), c.out) << c.in.toStdString();
}

TEST(HTMLParser, parseAsyncGivesTheSameResult)
{
    const HTMLParser parser({QStringLiteral("html")}, {});
    // waitFor runs the coroutine to completion and returns its result, so the async path is
    // checked against the same output as parse.
    const auto result = QCoro::waitFor(parser.parseAsync("<h2>Week 1</h2><p>Read chapter one.</p>", QStringLiteral("w.html")));
    EXPECT_EQ(result.value(), QStringLiteral("Week 1\n\nRead chapter one."));
}

} // namespace
