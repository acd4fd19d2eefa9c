// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The response cache as the AI client uses it: hits skip the backend, only accepted answers are
// kept, the key tells endpoints and backend configurations apart, and entries expire.
#include "AIServiceTestSupport.h"

using namespace std::chrono_literals;
using backend::Fault;

namespace {

const QString tutorSystem = QStringLiteral("You are a tutor for Biology 101.");
const QList<AIChatMessage> question{{QStringLiteral("user"), QStringLiteral("Summarise chapter 2.")}};

} // namespace

using AIServiceCache = AIServiceFixture;

TEST_F(AIServiceCache, HitNeedsNoNetworkTokenOrEvent)
{
    const QString first = chat(tutorSystem, question, testConfig(QStringLiteral("chat"), 600));
    ASSERT_EQ(countTo("/ai/chat"), 1u);
    ASSERT_EQ(service->sessionRequestCount(), 1);

    // Signed out and with the backend failing, the cached answer still comes back at once.
    env.auth().signOut();
    env.server().injectFault("/v1/ai/chat", Fault::withStatus(500));
    advanceClock(599s);
    EXPECT_EQ(chat(tutorSystem, question, testConfig(QStringLiteral("chat"), 600)), first);
    EXPECT_EQ(countTo("/ai/chat"), 1u);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(service->sessionRequestCount(), 1);
}

// Who wrote an answer travels with it, from the backend and from the cache alike; a reply that
// names no model leaves it empty.
TEST_F(AIServiceCache, TheModelThatWroteAnAnswerComesWithItAlsoFromTheCache)
{
    const AIRequestConfig config = testConfig(QStringLiteral("chat"), 600);
    const auto fresh = QCoro::waitFor(service->studyToolOutcome(tutorSystem, QStringLiteral("Notes, please."), config));
    ASSERT_TRUE(fresh.accepted);
    EXPECT_EQ(fresh.model, QStringLiteral("offline-standard"));
    const auto cached = QCoro::waitFor(service->studyToolOutcome(tutorSystem, QStringLiteral("Notes, please."), config));
    EXPECT_EQ(countTo("/ai/study-tool"), 1u);
    EXPECT_EQ(cached.model, QStringLiteral("offline-standard"));

    env.server().injectFault("/v1/ai/study-tool", Fault::withStatus(200, R"({"content":"An answer."})"));
    const auto unnamed = QCoro::waitFor(service->studyToolOutcome(tutorSystem, QStringLiteral("Other notes."), config));
    EXPECT_TRUE(unnamed.accepted);
    EXPECT_EQ(unnamed.model, QString());
}

TEST_F(AIServiceCache, FailureSentencesAreNeverCached)
{
    struct Case
    {
        const char *name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
    };
    const Case cases[] = {
        {"signed out", [this] { env.auth().signOut(); },
         [this] { ASSERT_TRUE(env.signIn(QStringLiteral("back@example.edu"))); }},
        {"server error", [this] { env.server().injectFault("/v1/ai/chat", Fault::withStatus(500)); },
         [this] { env.server().clearFaults(); }},
        {"unavailable", [this] { env.server().injectFault("/v1/ai/chat", Fault::withStatus(503)); },
         [this] { env.server().clearFaults(); }},
        {"unreadable answer", [this] { env.server().injectFault("/v1/ai/chat", Fault::withHtml(200)); },
         [this] { env.server().clearFaults(); }},
        {"time-out", [this] { env.server().injectFault("/v1/ai/chat", Fault::delayed(10s)); },
         [this] { env.server().clearFaults(); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A prompt of its own per case, so earlier answers play no part.
        const QString prompt = tutorSystem + QString::number(++round);
        const AIRequestConfig config = testConfig(QStringLiteral("chat"), 600, 1, 0.3);

        c.breakIt();
        const QString failure = chat(prompt, question, config);
        EXPECT_EQ(service->responseCache().size(), round - 1) << failure.toStdString();

        c.mendIt();
        env.server().clearRequests();
        const QString answer = chat(prompt, question, config);
        EXPECT_NE(answer, failure);
        EXPECT_EQ(countTo("/ai/chat"), 1u) << "the failure must not answer from the cache";

        // The accepted answer is kept.
        EXPECT_EQ(chat(prompt, question, config), answer);
        EXPECT_EQ(countTo("/ai/chat"), 1u);
    }
}

TEST_F(AIServiceCache, KeyTellsEndpointsAndConfigurationsApart)
{
    const QString prompt = QStringLiteral("Make a study guide about cells.");
    chat(tutorSystem, {{QStringLiteral("user"), prompt}}, testConfig(QStringLiteral("chat"), 600));
    chat(tutorSystem, {{QStringLiteral("user"), prompt}}, testConfig(QStringLiteral("studyGuide"), 600));
    studyTool(tutorSystem, prompt, testConfig(QStringLiteral("studyGuide"), 600));
    studyTool(tutorSystem, prompt, testConfig(QStringLiteral("indexCard"), 600));
    EXPECT_EQ(countTo("/ai/chat"), 2u);
    EXPECT_EQ(countTo("/ai/study-tool"), 2u);

    // Fields outside the key (routing, temperature) do not split entries.
    AIRequestConfig tweaked = testConfig(QStringLiteral("indexCard"), 600);
    tweaked.temperature = 0.1;
    tweaked.routing = RoutingMetadata{QStringLiteral("generalQuestion"), QStringLiteral("efficient"), 1, 1, false, 1, true};
    studyTool(tutorSystem, prompt, tweaked);
    EXPECT_EQ(countTo("/ai/study-tool"), 2u);

    EXPECT_NE(AIService::cacheKey(AIService::chatPath, QStringLiteral("chat"), tutorSystem, {}),
              AIService::cacheKey(AIService::studyToolPath, QStringLiteral("chat"), tutorSystem, {}));
    EXPECT_NE(AIService::cacheKey(AIService::chatPath, QStringLiteral("chat"), tutorSystem, {}),
              AIService::cacheKey(AIService::chatPath, QStringLiteral("chatx"), tutorSystem, {}));
}

TEST_F(AIServiceCache, ZeroOrNegativeLifetimeKeepsTheRequestOutOfTheCache)
{
    for (const double ttl : {0.0, -5.0}) {
        chat(tutorSystem, question, testConfig(QStringLiteral("chat"), ttl));
        chat(tutorSystem, question, testConfig(QStringLiteral("chat"), ttl));
    }
    EXPECT_EQ(countTo("/ai/chat"), 4u);
    EXPECT_EQ(service->responseCache().size(), 0);
}

TEST_F(AIServiceCache, EntryExpiresAfterTheLifetimeItWasStoredWith)
{
    const AIRequestConfig longLived = testConfig(QStringLiteral("chat"), 600);
    const AIRequestConfig shortLived = testConfig(QStringLiteral("chat"), 300);

    chat(tutorSystem, question, longLived);
    // The stored entry's own 600 s count, not the asking request's 300 s.
    advanceClock(500s);
    chat(tutorSystem, question, shortLived);
    advanceClock(100s);
    chat(tutorSystem, question, shortLived);
    EXPECT_EQ(countTo("/ai/chat"), 1u) << "age 600 s equals the lifetime: still live";

    advanceClock(1s);
    chat(tutorSystem, question, shortLived);
    EXPECT_EQ(countTo("/ai/chat"), 2u);

    // The new entry carries the 300 s of the request that stored it.
    advanceClock(301s);
    chat(tutorSystem, question, longLived);
    EXPECT_EQ(countTo("/ai/chat"), 3u);
}
