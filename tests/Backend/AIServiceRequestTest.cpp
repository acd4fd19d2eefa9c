// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Chat and study-tool requests against the backend stand-in: the answers, what goes on the wire,
// the events and the signed-out case.
#include "AIServiceTestSupport.h"

#include <QCoreApplication>
#include <set>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

json bodyOf(const backend::RecordedRequest &request)
{
    return json::parse(request.body, nullptr, false);
}

std::set<std::string> keysOf(const json &object)
{
    std::set<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.insert(key);
    return keys;
}

const QString tutorPrompt = QStringLiteral(
    "You are a tutor.\n\n[Page] Week 3 Notes\nPhotosynthesis turns light into chemical energy. Chlorophyll absorbs light.");

} // namespace

using AIServiceRequests = AIServiceFixture;

TEST_F(AIServiceRequests, ChatReturnsTheOfflineAnswerAndSendsTheWireForm)
{
    const RoutingMetadata routing{QStringLiteral("conceptExplanation"), QStringLiteral("reasoning"), 1200, 2, false, 27,
                                  false};
    const QList<AIChatMessage> messages{{QStringLiteral("user"), QStringLiteral("What is photosynthesis?")},
                                        {QStringLiteral("assistant"), QStringLiteral("A process in plants.")},
                                        {QStringLiteral("user"), QStringLiteral("Explain chlorophyll <b>please</b>")}};
    const QString answer = chat(tutorPrompt, messages, testConfig(QStringLiteral("chat"), 0, 3, 60, routing));

    const auto sent = requestsTo("/ai/chat");
    ASSERT_EQ(sent.size(), 1u);
    const json body = bodyOf(sent[0]);
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"systemPrompt", "messages", "config", "routing"}));
    EXPECT_EQ(body["systemPrompt"], tutorPrompt.toStdString());
    EXPECT_EQ(body["config"], "chat");
    EXPECT_EQ(body["routing"], routing.asDictionary());
    ASSERT_EQ(body["messages"].size(), 3u);
    EXPECT_EQ(body["messages"][2], (json{{"role", "user"}, {"content", "Explain chlorophyll <b>please</b>"}}));
    for (const auto &message : body["messages"])
        EXPECT_EQ(keysOf(message), (std::set<std::string>{"role", "content"}));

    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + env.auth().storedAccessToken()->toStdString());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");

    // The answer is exactly the backend's "content", untouched.
    EXPECT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer.toStdString(), directAnswer("/ai/chat", body));
    EXPECT_EQ(service->sessionRequestCount(), 1);
    EXPECT_GT(service->sessionInputTokens(), 0);
    EXPECT_GT(service->sessionOutputTokens(), 0);

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("ai_question_asked"));
    EXPECT_EQ(events[0].properties, (QVariantMap{{QStringLiteral("config"), QStringLiteral("chat")}}));
}

TEST_F(AIServiceRequests, StudyToolSendsUserPromptAndRecordsItsOwnEvent)
{
    const QString userPrompt = QStringLiteral("Create index cards.\n\n[Page] Cells\nThe cell membrane controls entry.");
    const QString answer = studyTool(QStringLiteral("You write index cards."), userPrompt,
                                     testConfig(QStringLiteral("indexCard")));

    const auto sent = requestsTo("/ai/study-tool");
    ASSERT_EQ(sent.size(), 1u);
    const json body = bodyOf(sent[0]);
    EXPECT_EQ(body, (json{{"systemPrompt", "You write index cards."},
                          {"userPrompt", userPrompt.toStdString()},
                          {"config", "indexCard"}}));
    EXPECT_EQ(answer.toStdString(), directAnswer("/ai/study-tool", body));
    EXPECT_FALSE(answer.isEmpty());

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("study_tool_used"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("config")), QStringLiteral("indexCard"));
}

TEST_F(AIServiceRequests, FieldsTheClientDoesNotReadNeverReachTheWire)
{
    AIRequestConfig plain = testConfig(QStringLiteral("studyGuide"));
    AIRequestConfig other = plain;
    other.maxTokens = 12;
    other.temperature = 0.1;
    other.usePromptCaching = true;
    other.jsonMode = true;
    other.provider = AIProviderOverride::claude;
    other.modelTier = ModelTier::reasoning;
    other.staticSystemPrefix = QStringLiteral("PREFIX");
    other.timeout = 7;

    chat(QStringLiteral("S"), {}, plain);
    chat(QStringLiteral("S"), {}, other);
    const auto sent = requestsTo("/ai/chat");
    ASSERT_EQ(sent.size(), 2u);
    // No routing: no "routing" member at all; an empty list: an empty array.
    EXPECT_EQ(bodyOf(sent[0]), (json{{"systemPrompt", "S"}, {"messages", json::array()}, {"config", "studyGuide"}}));
    EXPECT_EQ(bodyOf(sent[0]), bodyOf(sent[1]));
}

TEST_F(AIServiceRequests, SignedOutAsksToSignInWithoutRequestOrEvent)
{
    env.auth().signOut();
    const std::size_t before = env.server().requests().size();
    EXPECT_EQ(chat(QStringLiteral("S"), {{QStringLiteral("user"), QStringLiteral("hi")}}, testConfig()),
              QStringLiteral("Please sign in to use AI features."));
    EXPECT_EQ(studyTool(QStringLiteral("S"), QStringLiteral("U"), testConfig(QStringLiteral("studyGuide"))),
              QStringLiteral("Please sign in to use AI features."));
    EXPECT_EQ(env.server().requests().size(), before);
    EXPECT_TRUE(events.empty());
}

TEST_F(AIServiceRequests, EventsGoThroughTheAccountServiceToTheBackend)
{
    AIService::Collaborators defaults = collaborators();
    defaults.trackEvent = nullptr; // the account service's own sending
    AIService wired(defaults);
    QCoro::waitFor(wired.studyTool(QStringLiteral("S"), QStringLiteral("U"), testConfig(QStringLiteral("studyGuide"))));

    // Events are sent in the background; give them a moment to land.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::vector<backend::StoredEvent> stored;
    while (stored.empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const auto &event : env.server().events()) {
            if (event.name == "study_tool_used")
                stored.push_back(event);
        }
    }
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].properties);
    EXPECT_EQ(json::parse(*stored[0].properties), (json{{"config", "studyGuide"}}));
}
