// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How a bubble splits an answer from its sources block, and how a source line is read.

#include "Tutor/Window/ChatBubbleRules.h"

#include <gtest/gtest.h>

using ChatBubbleRules::answerText;
using ChatBubbleRules::citationIcon;
using ChatBubbleRules::citations;
using Role = ChatMessage::Role;

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

TEST(ChatBubbleRules, SourcesMarkerSplitsOnlyOnALineOfItsOwn)
{
    struct Case
    {
        const char *name;
        QString content;
        QString answer;
        QStringList sources;
    };
    const QString body = QStringLiteral("  The answer.  ");
    const Case cases[] = {
        {"no marker keeps everything", body, body, {}},
        {"marker", body + QStringLiteral("\nSources:\n- [Lecture] Week 1\n- [File] notes.pdf"),
         QStringLiteral("The answer."), {QStringLiteral("[Lecture] Week 1"), QStringLiteral("[File] notes.pdf")}},
        {"lower case", QStringLiteral("A\nsources:\n- x"), QStringLiteral("A"), {QStringLiteral("x")}},
        {"capitals", QStringLiteral("A\nSOURCES:\n- x"), QStringLiteral("A"), {QStringLiteral("x")}},
        {"first line", QStringLiteral("Sources:\n- x"), QStringLiteral("Sources:\n- x"), {}},
        {"last line", QStringLiteral("A\nSources:"), QStringLiteral("A\nSources:"), {}},
        {"CRLF", QStringLiteral("A\r\nSources:\r\n- x\r\n"), QStringLiteral("A\r\nSources:\r\n- x\r\n"), {}},
        {"heading", QStringLiteral("A\n## Sources:\n- x"), QStringLiteral("A\n## Sources:\n- x"), {}},
        {"trailing space", QStringLiteral("A\nSources: \n- x"), QStringLiteral("A\nSources: \n- x"), {}},
        {"no list lines", QStringLiteral(" A \nSources:\nprose\n* star\n1. one\n-nospace"), QStringLiteral("A"), {}},
        {"marker ends content", QStringLiteral("A\nSources:\n"), QStringLiteral("A"), {}},
        {"indented and second marker",
         QStringLiteral("A\nSources:\n \t- one\n\nSources:\n- two  "), QStringLiteral("A"),
         {QStringLiteral("one"), QStringLiteral("two")}},
        {"remainder not trimmed again", QStringLiteral("A\nSources:\n-  two spaces"), QStringLiteral("A"),
         {QStringLiteral(" two spaces")}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(answerText(Role::assistant, c.content), c.answer) << c.name;
        EXPECT_EQ(citations(Role::assistant, c.content), c.sources) << c.name;
    }
}

TEST(ChatBubbleRules, OnlyAnswersHaveSources)
{
    const QString content = QStringLiteral("Q\nSources:\n- x");
    for (Role role : {Role::user, Role::system, Role::thinking}) {
        EXPECT_EQ(answerText(role, content), content);
        EXPECT_TRUE(citations(role, content).isEmpty());
    }
}

TEST(ParsedCitation, OnlyHttpAddressesAfterTheArrowBecomeLinks)
{
    struct Case
    {
        QString line;
        QString text;
        std::optional<QUrl> url;
    };
    const QString arrow = QStringLiteral(" \u2192 ");
    const Case cases[] = {
        {QStringLiteral("[Lecture] Week 1") + arrow + QStringLiteral("https://school.test/courses/1/pages/w1"),
         QStringLiteral("[Lecture] Week 1"), QUrl(QStringLiteral("https://school.test/courses/1/pages/w1"))},
        {QStringLiteral("  Notes \t") + arrow + QStringLiteral(" http://school.test/files/2 \t"),
         QStringLiteral("Notes"), QUrl(QStringLiteral("http://school.test/files/2"))},
        {QStringLiteral("Mail") + arrow + QStringLiteral("mailto:teacher@school.test"),
         QStringLiteral("Mail") + arrow + QStringLiteral("mailto:teacher@school.test"), std::nullopt},
        {QStringLiteral("Local") + arrow + QStringLiteral("file:///etc/passwd"),
         QStringLiteral("Local") + arrow + QStringLiteral("file:///etc/passwd"), std::nullopt},
        {QStringLiteral("Plain") + arrow + QStringLiteral("somewhere"),
         QStringLiteral("Plain") + arrow + QStringLiteral("somewhere"), std::nullopt},
        {QStringLiteral("No arrow https://school.test"), QStringLiteral("No arrow https://school.test"), std::nullopt},
        {QStringLiteral("Tight\u2192https://school.test"), QStringLiteral("Tight\u2192https://school.test"),
         std::nullopt},
        {QStringLiteral("Half \u2192https://school.test"), QStringLiteral("Half \u2192https://school.test"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        const ParsedCitation parsed = ParsedCitation::parse(c.line);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.url, c.url) << c.line.toStdString();
    }
}

TEST(ChatBubbleRules, CitationIconByFirstMatchingWord)
{
    const std::pair<const char *, const char *> cases[] = {
        {"[Lecture] Syllabus review", "rectangle.stack.fill"},
        {"Slides week 2", "rectangle.stack.fill"},
        {"[Syllabus] Reading list", "list.clipboard.fill"},
        {"CHAPTER 4", "book.fill"},
        {"[Discussion] Week 3", "bubble.left.and.bubble.right.fill"},
        {"Student profile", "arrow.down.circle.fill"},
        {"notes.PDF", "arrow.down.circle.fill"},
        {"[Assignment] Essay 1", "doc.text.fill"},
    };
    for (const auto &[text, icon] : cases)
        EXPECT_EQ(citationIcon(QString::fromUtf8(text)), QString::fromUtf8(icon)) << text;
}

TEST(ChatBubbleRules, CountNamesOneSourceSingular)
{
    EXPECT_EQ(ChatBubbleRules::citationCountText(1), QStringLiteral("1 source used"));
    EXPECT_EQ(ChatBubbleRules::citationCountText(2), QStringLiteral("2 sources used"));
}
