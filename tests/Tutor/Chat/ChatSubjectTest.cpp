// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The chat names what its session is about by what it is: an assignment is "this assignment", a
// video the card opened is "this video", a module item is named by its kind. Nothing but an
// assignment (or work handed in like one) is asked what it "is asking me to do".

#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Session/StudySubject.h"
#include "Tutor/Window/ChatPaneRules.h"
#include "Tutor/Window/ChatPaneState.h"

#include <gtest/gtest.h>

namespace {

QStringList questionTexts(const QVariantList &questions)
{
    QStringList texts;
    for (const QVariant &question : questions)
        texts.append(question.toMap().value(QStringLiteral("message")).toString());
    return texts;
}

} // namespace

TEST(ChatSubject, AModuleItemIsNamedByItsKind)
{
    const std::pair<const char *, const char *> kinds[] = {
        {"Page", "page"},        {"File", "file"},         {"Assignment", "assignment"}, {"Quiz", "quiz"},
        {"Discussion", "discussion"}, {"ExternalUrl", "link"}, {"ExternalTool", "tool"}, {"SubHeader", "page"},
        {"page", "page"},
    };
    for (const auto &[type, word] : kinds)
        EXPECT_EQ(StudySubject::forModuleItem(QString::fromLatin1(type)), QString::fromLatin1(word)) << type;
}

TEST(ChatSubject, ASessionOnAVideoIsNeverCalledAnAssignment)
{
    StudySessionViewModel session;
    session.subjectKind = StudySubject::video;
    ChatPaneState state;
    state.setSession(&session);
    EXPECT_EQ(state.subject(), QStringLiteral("video"));
    const QStringList asked = questionTexts(state.suggestions()) + questionTexts(state.quickActions());
    for (const QString &question : asked) {
        EXPECT_FALSE(question.contains(QStringLiteral("assignment"))) << question.toStdString();
        EXPECT_FALSE(question.contains(QStringLiteral("asking me to do"))) << question.toStdString();
    }
    EXPECT_TRUE(asked.contains(QStringLiteral("Can you explain this video to me?")));
    EXPECT_TRUE(asked.contains(QStringLiteral("What course materials are most relevant to this video?")));
}

TEST(ChatSubject, WorkToHandInIsAskedWhatItAsks)
{
    // A quiz opened from its module: named as a quiz, asked what it asks.
    const auto quiz = ChatPaneRules::suggestions(std::nullopt, StudySubject::quiz);
    EXPECT_EQ(quiz.first().message, QStringLiteral("Can you explain what this quiz is asking me to do?"));
    EXPECT_EQ(ChatPaneRules::quickActions(StudySubject::quiz).at(2).message,
              QStringLiteral("How should I approach starting this quiz?"));

    // A session without a word of its own is on a page.
    StudySessionViewModel unnamed;
    EXPECT_EQ(unnamed.subject(), QStringLiteral("page"));
}
