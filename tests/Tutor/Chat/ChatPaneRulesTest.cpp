// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The chat pane's status row, badges, phase and canned questions.

#include "Canvas/CanvasAssignment.h"
#include "Tutor/Window/ChatPaneRules.h"

#include <gtest/gtest.h>

using namespace ChatPaneRules;

namespace {

// n user-perceived characters that are two UTF-16 units each, so a count of code units shows.
QString graphemes(qsizetype n)
{
    return QStringLiteral("e\u0301").repeated(n);
}

} // namespace

TEST(ChatPaneRules, CompactCountKeepsThousandAndCutsAboveIt)
{
    const std::pair<qsizetype, const char *> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1000"}, {1001, "1k"}, {1999, "1k"}, {45678, "45k"}, {52999, "52k"},
        {1234567, "1234k"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(compactCount(count), QString::fromUtf8(text)) << count;
}

TEST(ChatPaneRules, StatusItemTakesTheFirstRuleThatHolds)
{
    const QString file = QStringLiteral("[File Content]\nshort");
    struct Case
    {
        bool extracting;
        QString content;
        QString title;
        StatusKind kind;
        const char *text;
    };
    const Case cases[] = {
        {true, file, QStringLiteral("T"), StatusKind::reading, "Reading page…"},
        {false, file, QString(), StatusKind::fileLoaded, "File loaded · 20 chars"},
        {false, graphemes(100), QStringLiteral("T"), StatusKind::none, ""},
        {false, graphemes(101), QStringLiteral("T"), StatusKind::pageLoaded, "Page loaded · 101 chars"},
        {false, graphemes(1000), QString(), StatusKind::pageLoaded, "Page loaded · 1000 chars"},
        {false, graphemes(1001), QString(), StatusKind::pageLoaded, "Page loaded · 1k chars"},
        {false, QString(), QStringLiteral("Week 1"), StatusKind::unreadable,
         "Can't read page content — use Page Links to load files"},
        {false, QString(), QString(), StatusKind::none, ""},
        // Lower-case marker is not the marker.
        {false, QStringLiteral("[file content] x"), QString(), StatusKind::none, ""},
    };
    for (const Case &c : cases) {
        const StatusItem item = statusItem(c.extracting, c.content, c.title);
        EXPECT_EQ(item.kind, c.kind) << c.text;
        EXPECT_EQ(item.text, QString::fromUtf8(c.text));
    }
}

TEST(ChatPaneRules, PageSizeBadgeAppearsAboveTheCapCountedInCharacters)
{
    EXPECT_FALSE(pageSizeBadge(graphemes(30000)));
    const auto badge = pageSizeBadge(graphemes(30001));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, QStringLiteral("AI sees 30k of 30k"));
    EXPECT_EQ(badge->tooltip, QStringLiteral("Page content (30001 chars) exceeds the 30000 char AI context limit. "
                                             "The AI may not see content at the end of the page."));
    EXPECT_EQ(pageSizeBadge(QString(45678, QLatin1Char('a')))->text, QStringLiteral("AI sees 30k of 45k"));
}

TEST(ChatPaneRules, LinkedPagesBadgeOnlyWithLinkedText)
{
    EXPECT_FALSE(linkedPagesBadge(QString()));
    EXPECT_EQ(linkedPagesBadge(graphemes(1000)), QStringLiteral("+1000"));
    EXPECT_EQ(linkedPagesBadge(graphemes(2500)), QStringLiteral("+2k"));
}

TEST(ChatPaneRules, OnlyStudentMessagesEndTheFirstPhase)
{
    QList<ChatMessage> messages{ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("Hi")),
                                ChatMessage::make(ChatMessage::Role::system, QStringLiteral("Note"))};
    EXPECT_EQ(userMessageCount(messages), 0);
    messages.append(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Q")));
    messages.append(ChatMessage::make(ChatMessage::Role::thinking, QStringLiteral("Thinking...")));
    EXPECT_EQ(userMessageCount(messages), 1);
}

TEST(ChatPaneRules, SuggestionsFollowTheAssignmentKind)
{
    const auto titles = [](const std::optional<CanvasAssignment> &assignment) {
        QStringList list;
        for (const auto &question : suggestions(assignment))
            list.append(question.title);
        return list;
    };
    EXPECT_EQ(titles(std::nullopt), (QStringList{QStringLiteral("Explain what this is asking"),
                                                 QStringLiteral("Break it into steps"),
                                                 QStringLiteral("What materials are relevant?")}));
    CanvasAssignment essay;
    essay.name = QStringLiteral("Argumentative Essay");
    essay.description = QStringLiteral("Write a 1500 word essay with a thesis.");
    EXPECT_EQ(titles(essay).first(), QStringLiteral("Help me start writing"));
    EXPECT_EQ(suggestions(essay).first().message,
              QStringLiteral("Help me get started on writing this essay. What's a good structure?"));
    CanvasAssignment problems;
    problems.name = QStringLiteral("Problem Set 3");
    EXPECT_EQ(titles(problems).at(1), QStringLiteral("Walk me through step-by-step"));
}

TEST(ChatPaneRules, QuickActionsAreTheFourShortcutsInOrder)
{
    QStringList titles;
    for (const auto &action : quickActions())
        titles.append(action.title + QLatin1Char('/') + action.icon);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Explain this/lightbulb"), QStringLiteral("Key concepts/list.bullet"),
                                   QStringLiteral("How to start/play"), QStringLiteral("Summarize page/doc.text")}));
}
