// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/DefaultsStore.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Session/TutorPrompt.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class StudySessionTest : public ::testing::Test
{
protected:
    void SetUp() override { DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true); }

    static CanvasAssignment assignment()
    {
        CanvasAssignment a;
        a.id = 5;
        a.courseId = 3;
        a.name = QStringLiteral("Essay 1");
        a.htmlUrl = QStringLiteral("https://school.example/courses/3/assignments/5");
        return a;
    }

    static PageLink link(const char *id, std::optional<QString> content = std::nullopt,
                         std::optional<QString> error = std::nullopt)
    {
        const QString name = QString::fromLatin1(id);
        return PageLink{name, QStringLiteral("Link ") + name, QStringLiteral("https://school.example/") + name, false,
                        std::move(content), std::move(error)};
    }

    TestEnvironment environment;
};

} // namespace

TEST_F(StudySessionTest, GreetingLines)
{
    const QString closing = QStringLiteral("\n\nI can see the assignment page and will help you understand what's being "
                                           "asked. Ask me anything — I'll guide you without giving away the answers.");
    const struct
    {
        const char *name;
        std::optional<double> points;
        std::optional<QList<QString>> types;
        std::optional<QString> due;
        QString middle; // between the first line and the closing
        bool dueLine;
    } cases[] = {
        {"points as Canvas gives them", 12.5, std::nullopt, std::nullopt, QStringLiteral("\n\n📝 **12.5 points**"), false},
        {"zero points", 0.0, std::nullopt, std::nullopt, {}, false},
        {"types without points", std::nullopt, QList<QString>{QStringLiteral("online_upload")}, std::nullopt,
         QStringLiteral(" · Online Upload"), false},
        {"points and types", 10.0, QList<QString>{QStringLiteral("online_text_entry"), QStringLiteral("media_recording")},
         std::nullopt, QStringLiteral("\n\n📝 **10 points** · Online Text Entry, Media Recording"), false},
        {"unreadable due", std::nullopt, QList<QString>{}, QStringLiteral("next Friday"), {}, false},
        {"due", std::nullopt, std::nullopt, QStringLiteral("2026-03-05T23:59:00Z"), {}, true},
    };
    for (const auto &c : cases) {
        CanvasAssignment a = assignment();
        a.pointsPossible = c.points;
        a.submissionTypes = c.types;
        a.dueAt = c.due;
        const QString greeting = StudySessionViewModel::greetingMessage(a, QStringLiteral("Biology"));
        const QString first = QStringLiteral("👋 I'm your study assistant for **Essay 1** in *Biology*.");
        ASSERT_TRUE(greeting.startsWith(first + c.middle)) << c.name << ": " << greeting.toStdString();
        ASSERT_TRUE(greeting.endsWith(closing)) << c.name;
        const QString rest = greeting.mid(first.size() + c.middle.size()).chopped(closing.size());
        EXPECT_EQ(rest.startsWith(QStringLiteral("\n📅 Due: ")), c.dueLine) << c.name;
        EXPECT_EQ(rest.isEmpty(), !c.dueLine) << c.name;
    }
}

TEST_F(StudySessionTest, BeginSessionSetsGreetingAddressAndContextList)
{
    StudySessionViewModel session;
    CanvasAssignment a = assignment();
    session.beginSession(a, QStringLiteral("Biology"), QStringLiteral("Lecture 1 notes"));
    ASSERT_EQ(session.messages().size(), 1);
    EXPECT_EQ(session.messages().front().role, ChatMessage::Role::assistant);
    EXPECT_EQ(session.currentURL(), QUrl(*a.htmlUrl));
    EXPECT_EQ(session.currentCourseId, 3);
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Essay 1")); // the window's title until the page reports
    const auto &sources = session.contextManager()->loadedSources();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].title, QStringLiteral("Assignment Instructions"));
    EXPECT_EQ(sources[1].title, QStringLiteral("Lecture Materials"));

    StudySessionViewModel unparsable;
    a.htmlUrl = QStringLiteral("not a url");
    unparsable.beginSession(a, QStringLiteral("Biology"), {});
    EXPECT_EQ(unparsable.currentURL(), std::nullopt);
}

TEST_F(StudySessionTest, FileTextSurvivesPageReportsUntilNavigation)
{
    const QUrl page(QStringLiteral("https://school.example/courses/3/pages/week-1"));
    StudySessionViewModel session;
    session.updatePageContent(QStringLiteral("Notes.pdf"), QStringLiteral("[File Content]\nCell biology"), page);
    session.setExtractingContent(true);

    session.updatePageContent(QStringLiteral("Week 1"), QStringLiteral("Page chrome"), page);
    EXPECT_EQ(session.pageContent(), QStringLiteral("[File Content]\nCell biology"));
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Notes.pdf"));
    EXPECT_FALSE(session.isExtractingContent());

    session.updatePageContent(QStringLiteral("Other.pdf"), QStringLiteral("[File Content]\nGenetics"), std::nullopt);
    EXPECT_EQ(session.pageContent(), QStringLiteral("[File Content]\nGenetics"));
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Other.pdf"));
    EXPECT_EQ(session.currentURL(), std::nullopt);

    session.lastFetchedFileURL = QStringLiteral("https://school.example/files/1");
    session.resetPageState();
    EXPECT_EQ(session.pageContent(), QString());
    EXPECT_EQ(session.lastFetchedFileURL, std::nullopt);

    session.updatePageContent(QStringLiteral("Week 2"), QStringLiteral("Plain page"), page);
    session.resetPageState();
    EXPECT_EQ(session.pageContent(), QStringLiteral("Plain page")); // stays until the next page reports
}

TEST_F(StudySessionTest, ConversationIsTheQuestionsAndAnswersAmongTheLastTen)
{
    StudySessionViewModel session;
    auto message = [](ChatMessage::Role role, int n) { return ChatMessage::make(role, QString::number(n)); };
    using R = ChatMessage::Role;
    session.setMessages({message(R::assistant, 0), message(R::user, 1), message(R::assistant, 2), message(R::user, 3),
                         message(R::thinking, 4)});
    QList<AIChatMessage> expected = {{QStringLiteral("assistant"), QStringLiteral("0")},
                                     {QStringLiteral("user"), QStringLiteral("1")},
                                     {QStringLiteral("assistant"), QStringLiteral("2")},
                                     {QStringLiteral("user"), QStringLiteral("3")}};
    EXPECT_EQ(session.conversation(), expected);

    QList<ChatMessage> long_;
    for (int i = 0; i < 13; ++i)
        long_.append(message(i == 5 ? R::system : i % 2 ? R::user : R::assistant, i));
    long_.append(message(R::thinking, 13));
    session.setMessages(long_);
    const auto turns = session.conversation();
    QStringList contents;
    for (const auto &turn : turns)
        contents.append(turn.content);
    EXPECT_EQ(contents, QStringList({"4", "6", "7", "8", "9", "10", "11", "12"})); // 4..13, system and placeholder out
}

TEST_F(StudySessionTest, BlankInputOrBusySessionSendsNothing)
{
    StudySessionViewModel session;
    session.setInputText(QStringLiteral("   "));
    session.sendMessage();
    EXPECT_EQ(session.inputText(), QStringLiteral("   "));
    EXPECT_TRUE(session.messages().isEmpty());
    EXPECT_FALSE(session.isGenerating());
}

TEST_F(StudySessionTest, LinksKeepLoadedContentAndDropVanishedSelections)
{
    StudySessionViewModel session;
    session.setExtractedLinks({link("a", QStringLiteral("A text")), link("b", std::nullopt, QStringLiteral("Invalid URL")),
                               link("c", QStringLiteral("C text")), link("gone")});
    session.toggleLinkSelection(QStringLiteral("a"));
    session.toggleLinkSelection(QStringLiteral("b"));
    session.toggleLinkSelection(QStringLiteral("c"));
    session.toggleLinkSelection(QStringLiteral("gone"));
    session.toggleLinkSelection(QStringLiteral("c"));
    session.toggleLinkSelection(QStringLiteral("c")); // twice: as before
    EXPECT_EQ(session.linkedPagesContext(),
              QStringLiteral("--- Content from: Link a (https://school.example/a) ---\nA text\n\n"
                             "--- Content from: Link c (https://school.example/c) ---\nC text"));

    QSignalSpy contextChanged(&session, &StudySessionViewModel::linkedPagesContextChanged);
    session.setExtractedLinks({link("c"), link("b"), link("a"), link("new")});
    ASSERT_EQ(session.extractedLinks().size(), 4);
    EXPECT_EQ(session.extractedLinks()[0].fetchedContent, QStringLiteral("C text")); // loaded link kept
    EXPECT_EQ(session.extractedLinks()[1].fetchError, std::nullopt);                // failed link replaced
    EXPECT_EQ(session.selectedLinkIDs(), QSet<QString>({"a", "b", "c"}));
    EXPECT_EQ(contextChanged.size(), 1);
    EXPECT_TRUE(session.linkedPagesContext().startsWith(QStringLiteral("--- Content from: Link c")));
}

TEST_F(StudySessionTest, RequestConfigFollowsTheQuestion)
{
    StudySessionViewModel session;
    session.courseContextText = QString(4003, QLatin1Char('c'));
    session.setMessages({ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("hi")),
                         ChatMessage::make(ChatMessage::Role::user, QStringLiteral("q")),
                         ChatMessage::make(ChatMessage::Role::thinking, QStringLiteral("Thinking..."))});
    const struct
    {
        const char *question;
        const char *intent;
        ModelTier tier;
    } cases[] = {
        {"Can you explain how photosynthesis works?", "conceptExplanation", ModelTier::reasoning},
        {"When is the essay due?", "dueDates", ModelTier::efficient},
        {"hello there", "generalQuestion", ModelTier::appDefault},
    };
    for (const auto &c : cases) {
        const QString question = QString::fromUtf8(c.question);
        const AIRequestConfig config = session.requestConfig(question);
        EXPECT_EQ(config.modelTier, c.tier) << c.question;
        ASSERT_TRUE(config.routing);
        EXPECT_EQ(config.routing->intent, QString::fromUtf8(c.intent)) << c.question;
        EXPECT_EQ(config.routing->modelTier, ModelTiers::textForm(c.tier));
        EXPECT_EQ(config.routing->contextTokens, 1000);
        EXPECT_EQ(config.routing->messageCount, 3);
        EXPECT_EQ(config.routing->userMessageLength, question.size());
        EXPECT_EQ(config.routing->isTrivial, QueryIntents::isTrivialQuery(question));
        EXPECT_EQ(config.maxTokens, 2048);
        EXPECT_EQ(config.responseCacheTTL, 0);
        EXPECT_EQ(config.backendConfig, QStringLiteral("chat"));
        EXPECT_EQ(config.staticSystemPrefix, TutorPrompt::tutorText());
    }
}
