// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Questions answered end to end: the session talks real HTTP to the backend stand-in, whose
// offline model answers from the material in the tutor prompt.

#include "Backend/BackendTestEnvironment.h"
#include "Backend/AIService.h"
#include "Backend/QuotaService.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "support/HangTimeout.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

QCoro::Task<QList<RetrievalResult>> noPassages(QString, qint64)
{
    co_return QList<RetrievalResult>{};
}

class TutorAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        AIService::setSharedForTesting(nullptr);
        QuotaService::setSharedForTesting(nullptr);
    }

    void TearDown() override
    {
        AIService::setSharedForTesting(nullptr);
        QuotaService::setSharedForTesting(nullptr);
    }

    static CanvasAssignment essay()
    {
        CanvasAssignment a;
        a.id = 5;
        a.courseId = 3;
        a.name = QStringLiteral("Energy Essay");
        a.pointsPossible = 20;
        a.htmlUrl = QStringLiteral("https://school.example/courses/3/assignments/5");
        return a;
    }

    static bool ask(StudySessionViewModel &session, const QString &question)
    {
        QSignalSpy finished(&session, &StudySessionViewModel::answerFinished);
        session.setInputText(question);
        session.sendMessage();
        return finished.wait(hangTimeoutMs);
    }

    std::vector<json> chatBodies()
    {
        std::vector<json> bodies;
        for (const auto &request : env.server().requests())
            if (request.path == "/v1/ai/chat")
                bodies.push_back(json::parse(request.body));
        return bodies;
    }

    BackendTestEnvironment env;
};

} // namespace

TEST_F(TutorAnswerTest, QuestionSendsPromptConversationAndRoutingAndGetsACitedAnswer)
{
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    StudySessionViewModel session;
    QStringList queries;
    session.retrieve = [&queries](QString query, qint64 courseId) -> QCoro::Task<QList<RetrievalResult>> {
        queries.append(query + QStringLiteral(" @") + QString::number(courseId));
        RetrievalResult passage;
        passage.title = QStringLiteral("Week 3 Slides");
        passage.category = ContentCategory::uncategorized;
        passage.chunkText = QStringLiteral("Kinetic energy is $E_k = \\frac{1}{2}mv^2$ for a moving mass. Heat is "
                                           "different.");
        passage.score = 0.9f;
        return [](QList<RetrievalResult> results) -> QCoro::Task<QList<RetrievalResult>> { co_return results; }(
            QList<RetrievalResult>{passage});
    };
    session.beginSession(essay(), QStringLiteral("Physics"), {});
    session.updatePageContent(QStringLiteral("Energy Essay"),
                              QStringLiteral("Write about energy in moving objects. Kinetic energy uses the formula "
                                             "$$K = \\frac{1}{2} m v^2$$ in your essay. Cite two sources."),
                              std::nullopt);
    session.setExtractedLinks({PageLink{QStringLiteral("l1"), QStringLiteral("Energy reading"),
                                        QStringLiteral("https://school.example/courses/3/pages/energy"), false,
                                        QStringLiteral("Potential energy is stored energy. Kinetic energy grows with "
                                                       "the square of speed, so doubling speed gives 4 < 5 times & more."),
                                        std::nullopt}});
    session.toggleLinkSelection(QStringLiteral("l1"));
    const QString greeting = session.messages().front().content;

    ASSERT_TRUE(ask(session, QStringLiteral("  How does kinetic energy depend on speed?  ")));

    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries.front(), QStringLiteral("How does kinetic energy depend on speed? context: ")
                                   + Graphemes::truncated(greeting, 200) + QStringLiteral(" @3"));

    const auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const json &body = bodies.front();
    EXPECT_EQ(body["config"], "chat");
    EXPECT_EQ(QString::fromStdString(body["systemPrompt"].get<std::string>()), session.buildSystemPrompt());
    const json expectedMessages = json::array({{{"role", "assistant"}, {"content", greeting.toStdString()}},
                                               {{"role", "user"}, {"content", "How does kinetic energy depend on speed?"}}});
    EXPECT_EQ(body["messages"], expectedMessages);
    EXPECT_EQ(body["routing"]["intent"], "conceptExplanation");
    EXPECT_EQ(body["routing"]["messageCount"], 3);
    EXPECT_EQ(body["routing"]["userMessageLength"], 40);
    EXPECT_EQ(body["routing"]["contextTokens"], session.courseContextText.size() / 4);
    EXPECT_EQ(body["routing"]["isTrivial"], false);
    EXPECT_FALSE(body["routing"].contains("modelTier"));
    EXPECT_TRUE(session.courseContextText.startsWith(QStringLiteral("RELEVANT COURSE MATERIAL")));

    ASSERT_EQ(session.messages().size(), 3);
    EXPECT_FALSE(session.isGenerating());
    const ChatMessage &answer = session.messages().back();
    EXPECT_EQ(answer.role, ChatMessage::Role::assistant);
    const QString text = answer.content;
    // Quoted with its LaTeX whole, cited inline, listed at the end with the link's address.
    EXPECT_TRUE(text.contains(QStringLiteral("Kinetic energy is $E_k = \\frac{1}{2}mv^2$ for a moving mass. "
                                             "(Source: Week 3 Slides, #1)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("$$K = \\frac{1}{2} m v^2$$"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4 < 5 times & more. (Source: Energy reading, #1)"))) << text.toStdString();
    const qsizetype sources = text.indexOf(QStringLiteral("\nSources:\n"));
    ASSERT_GT(sources, 0);
    const QStringList lines = text.mid(sources + 10).trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(lines, QStringList({QStringLiteral("- [File] Week 3 Slides · Passage 1"),
                                  QStringLiteral("- [Assignment] Energy Essay · Page text"),
                                  QStringLiteral("- [Reading] Energy reading · Linked page → "
                                                 "https://school.example/courses/3/pages/energy")}));

    // The same state asks the same way and gets the same answer.
    session.setMessages(session.messages().mid(0, 1));
    ASSERT_TRUE(ask(session, QStringLiteral("How does kinetic energy depend on speed?")));
    EXPECT_EQ(session.messages().back().content, text);
}

TEST_F(TutorAnswerTest, FailureSentenceReplacesThePlaceholderLikeAnAnswer)
{
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    env.server().injectFault("/v1/ai/chat", backend::Fault::withHtml(400));
    StudySessionViewModel session;
    session.setMessages({ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("Hi"))});
    QSignalSpy generating(&session, &StudySessionViewModel::isGeneratingChanged);
    ASSERT_TRUE(ask(session, QStringLiteral("What is on the page?")));
    ASSERT_EQ(session.messages().size(), 3);
    EXPECT_EQ(session.messages()[1].role, ChatMessage::Role::user);
    EXPECT_EQ(session.messages()[2].role, ChatMessage::Role::assistant);
    EXPECT_EQ(session.messages()[2].content, QStringLiteral("AI error: Request failed."));
    EXPECT_FALSE(session.isGenerating());
    EXPECT_EQ(generating.size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([this] { return env.requestsTo("/v1/ai/usage") == 1; }, hangTimeoutMs)); // quota refreshed
}

TEST_F(TutorAnswerTest, ASecondSendWhileAnsweringIsIgnored)
{
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    backend::Fault slow;
    slow.delay = std::chrono::milliseconds(300);
    env.server().injectFault("/v1/ai/chat", slow);
    StudySessionViewModel session;
    QSignalSpy finished(&session, &StudySessionViewModel::answerFinished);
    session.setInputText(QStringLiteral("First question?"));
    session.sendMessage();
    session.setInputText(QStringLiteral("Second question?"));
    session.sendMessage();
    EXPECT_EQ(session.inputText(), QStringLiteral("Second question?"));
    ASSERT_EQ(session.messages().size(), 2);
    EXPECT_EQ(session.messages().back().role, ChatMessage::Role::thinking);
    EXPECT_EQ(session.messages().back().content, QStringLiteral("Thinking..."));
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    EXPECT_EQ(chatBodies().size(), 1u);
}

TEST_F(TutorAnswerTest, ClosingTheSessionMidQuestionIsHarmless)
{
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    backend::Fault slow;
    slow.delay = std::chrono::milliseconds(300);
    env.server().injectFault("/v1/ai/chat", slow);
    auto *session = new StudySessionViewModel;
    session->retrieve = &noPassages;
    session->currentCourseId = 3;
    QPointer<StudySessionViewModel> watched(session);
    session->setInputText(QStringLiteral("Explain the essay prompt"));
    session->sendMessage();
    session->deleteLater(); // as the hub does when the window closes
    EXPECT_TRUE(QTest::qWaitFor([&watched] { return watched.isNull(); }, hangTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([this] { return env.requestsTo("/v1/ai/chat") == 1; }, hangTimeoutMs));
    // The reply arrives (the service counts it) and finds no session: what the session would do
    // with it runs on at once, before the count is seen here.
    ASSERT_TRUE(QTest::qWaitFor([] { return AIService::shared().sessionRequestCount() == 1; }, hangTimeoutMs));
    // A quota refresh of this test's own follows the same way a refresh of the gone session's
    // would have: had that one been sent, it would have come first.
    QuotaService::shared().requestRefresh();
    ASSERT_TRUE(QTest::qWaitFor([this] { return env.requestsTo("/v1/ai/usage") >= 1; }, hangTimeoutMs));
    EXPECT_EQ(env.requestsTo("/v1/ai/usage"), 1);
}

// The hub opens every session before any material is known: the overview then asks for no
// materials and lists none, whatever the model writes under "MATERIALS:".
TEST_F(TutorAnswerTest, OverviewWithoutMaterialTextListsNoMaterials)
{
    StudySessionViewModel session;
    QSignalSpy finished(&session, &StudySessionViewModel::assignmentAnalysisFinished);
    session.beginSession(essay(), QStringLiteral("Physics"), QString());
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    ASSERT_TRUE(session.assignmentAnalysis());
    EXPECT_TRUE(session.assignmentAnalysis()->relevantMaterials.isEmpty());
    ASSERT_EQ(env.requestsTo("/v1/ai/study-tool"), 1);
    for (const auto &request : env.server().requests()) {
        if (request.path != "/v1/ai/study-tool")
            continue;
        const auto user = json::parse(request.body)["userPrompt"].get<std::string>();
        EXPECT_EQ(user.find("MATERIALS:"), std::string::npos) << user;
        EXPECT_EQ(user.find("Course materials context"), std::string::npos) << user;
    }
}

TEST_F(TutorAnswerTest, AutomaticOverviewRunsOnceUnlessTurnedOff)
{
    StudySessionViewModel session;
    QSignalSpy finished(&session, &StudySessionViewModel::assignmentAnalysisFinished);
    session.beginSession(essay(), QStringLiteral("Physics"), QStringLiteral("Lecture notes"));
    session.updatePageContent(QStringLiteral("Energy Essay"), QStringLiteral("Page text seen by the overview"),
                              std::nullopt);
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    ASSERT_TRUE(session.assignmentAnalysis());
    EXPECT_EQ(session.assignmentAnalysis()->summary, QStringLiteral("Complete Energy Essay as described on its page."));
    EXPECT_EQ(session.assignmentAnalysis()->estimatedTime, QStringLiteral("2-3 hours"));
    EXPECT_EQ(session.assignmentAnalysis()->relevantMaterials,
              QStringList({QStringLiteral("The assignment page"), QStringLiteral("Your course notes")}));
    int studyToolRequests = 0;
    for (const auto &request : env.server().requests()) {
        if (request.path != "/v1/ai/study-tool")
            continue;
        ++studyToolRequests;
        const auto body = json::parse(request.body);
        const auto user = body["userPrompt"].get<std::string>();
        EXPECT_NE(user.find("Page content (first 3000 chars):\nPage text seen by the overview"), std::string::npos);
        EXPECT_NE(user.find("Course materials context (first 3000 chars):\nLecture notes"), std::string::npos);
        EXPECT_EQ(body["config"], "chat");
        EXPECT_FALSE(body.contains("routing"));
    }
    EXPECT_EQ(studyToolRequests, 1);
    session.dismissAssignmentAnalysis();
    EXPECT_FALSE(session.assignmentAnalysis());

    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    StudySessionViewModel quiet;
    quiet.beginSession(essay(), QStringLiteral("Physics"), {});
    // A session opened after it with the overview on again: its overview follows the one the
    // quiet session would have started, which would have asked first.
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, false);
    StudySessionViewModel later;
    QSignalSpy laterFinished(&later, &StudySessionViewModel::assignmentAnalysisFinished);
    later.beginSession(essay(), QStringLiteral("Physics"), {});
    ASSERT_TRUE(laterFinished.wait(hangTimeoutMs));
    EXPECT_EQ(env.requestsTo("/v1/ai/study-tool"), 2);
    EXPECT_FALSE(quiet.assignmentAnalysis());
}
