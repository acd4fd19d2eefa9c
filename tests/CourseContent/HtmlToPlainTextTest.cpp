// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one-line plain text of Canvas HTML: tags, the nine entities in their order, white space.
#include "CourseContent/HtmlToPlainText.h"

#include <gtest/gtest.h>

namespace {

// One input and the exact string htmlToPlainText must return for it, so leading or trailing spaces
// in an output fail the case.
struct Case
{
    // Printed with a failing comparison, so it must tell the cases apart.
    const char *name;
    QString html;
    // The expected text: white space collapsed to single spaces and trimmed at both ends.
    QString text;
};

// Fixes, case by case, the order of decoding and where a tag ends.
TEST(HtmlToPlainText, TagsEntitiesAndWhiteSpace)
{
    // Traced from the cases: "<b>W</b>ord" gives "W ord" because each tag becomes a space, then
    // runs collapse; in "<a title=\"x>y\">z</a>" the first '>' closes the tag, leaving "y\">z";
    // "a&nbsp;&nbsp;b" becomes two no-break spaces, which count as white space and collapse to "a
    // b".
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"tags only", QStringLiteral("<p><br/></p>"), QString()},
        {"line break between words", QStringLiteral("one<br>two"), QStringLiteral("one two")},
        {"two paragraphs", QStringLiteral("<p>one</p><p>two</p>"), QStringLiteral("one two")},
        {"a tag inside a word splits it", QStringLiteral("<b>W</b>ord"), QStringLiteral("W ord")},
        {"escaped tag comes out as the tag", QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"), QStringLiteral("<b>bold</b>")},
        {"&amp; first: &amp;lt; is <", QStringLiteral("a &amp;lt; b"), QStringLiteral("a < b")},
        // One pass per entity: "&amp;amp;" leaves "&amp;", which no later replacement decodes.
        {"&amp;amp; is &amp;", QStringLiteral("R&amp;amp;D"), QStringLiteral("R&amp;D")},
        {"quote and apostrophe", QStringLiteral("&quot;it&#39;s&quot;"), QStringLiteral("\"it's\"")},
        {"dashes and ellipsis", QStringLiteral("a&ndash;b&mdash;c&hellip;"), QStringLiteral("a\u2013b\u2014c\u2026")},
        {"entities outside the list stay",
         QStringLiteral("&rsquo;&sect;&#8217;&AMP;"), QStringLiteral("&rsquo;&sect;&#8217;&AMP;")},
        {"two &nbsp; are one space", QStringLiteral("a&nbsp;&nbsp;b"), QStringLiteral("a b")},
        {"no-break space is white space", QStringLiteral("a\u00a0\u00a0b"), QStringLiteral("a b")},
        {"runs of white space", QStringLiteral("  a \r\n\t\n b  "), QStringLiteral("a b")},
        {"script text stays", QStringLiteral("<script>var x = 1;</script>"), QStringLiteral("var x = 1;")},
        {"> in an attribute ends the tag", QStringLiteral("<a title=\"x>y\">z</a>"), QStringLiteral("y\">z")},
        {"< without > stays", QStringLiteral("3 < 4"), QStringLiteral("3 < 4")},
        {"<> stays", QStringLiteral("a <> b"), QStringLiteral("a <> b")},
        {"a comment without > goes", QStringLiteral("a<!-- note -->b"), QStringLiteral("a b")},
        {"tag across lines", QStringLiteral("a<span\nclass=\"x\">b"), QStringLiteral("a b")},
    };
    // EXPECT_EQ lets every case run after a failure; the name marks which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(htmlToPlainText(c.html), c.text) << c.name;
}

} // namespace
