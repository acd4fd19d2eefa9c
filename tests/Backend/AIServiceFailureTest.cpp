// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the AI client turns each failure of the backend into the sentence the student sees, how
// often it tries, how long it backs off, and the token renewal after a 401.
#include "AIServiceTestSupport.h"

using namespace std::chrono_literals;
using backend::Fault;

namespace {

const QList<AIChatMessage> question{{QStringLiteral("user"), QStringLiteral("What is due this week?")}};

QString allFailed(const QString &lastError, int attempts)
{
    return lastError + QStringLiteral("\n\nAll ") + QString::number(attempts) + QStringLiteral(" attempts failed.");
}

} // namespace

using AIServiceFailures = AIServiceFixture;

TEST_F(AIServiceFailures, EachBackendStatusBecomesItsSentence)
{
    struct Case
    {
        const char *name;
        Fault fault;
        std::int64_t maxRetries;
        QString expected;
        std::size_t requests;
        std::vector<std::chrono::milliseconds> waits;
        bool failureEvent;
    };
    const QString serverError = QStringLiteral("Server error (500). Retrying...");
    const QString rateLimit = QStringLiteral("Rate limit reached. Please wait a moment.");
    const Case cases[] = {
        {"500 every time", Fault::withStatus(500), 3, allFailed(serverError, 3), 3, {1s, 2s, 4s}, true},
        {"502 every time", Fault::withStatus(502), 1, allFailed(QStringLiteral("Server error (502). Retrying..."), 1),
         1, {1s}, true},
        {"429 with HTML", Fault::withHtml(429), 2, allFailed(rateLimit, 2), 2, {1s, 2s}, true},
        {"503 message shown as text",
         Fault::withStatus(503, R"({"error":"provider_unavailable","message":"Down <script>x</script>"})"), 3,
         QStringLiteral("AI service is temporarily unavailable. Down &lt;script&gt;x&lt;/script&gt;"), 1, {}, false},
        {"504", Fault::withStatus(504), 3,
         QStringLiteral("The AI took too long to respond. Try selecting fewer files."), 1, {}, false},
        {"404 message escaped", Fault::withStatus(404, R"({"error":"nope","message":"<b>Gone</b> & more"})"), 3,
         QStringLiteral("AI error: &lt;b&gt;Gone&lt;/b&gt; &amp; more"), 1, {}, false},
        {"400 without JSON", Fault::withHtml(400), 3, QStringLiteral("AI error: Request failed."), 1, {}, false},
        {"201 is not an answer", Fault::withStatus(201, R"({"message":"Created"})"), 3,
         QStringLiteral("AI error: Created"), 1, {}, false},
        {"no attempts at all", Fault::withStatus(500), 0, allFailed(QStringLiteral("Unknown error"), 0), 0, {}, true},
        {"500 once, then the answer", Fault::withStatus(500).limitedTo(1), 3, QString(), 2, {1s}, false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.server().clearFaults();
        env.server().clearRequests();
        events.clear();
        waits.clear();
        env.server().injectFault("/v1/ai/chat", c.fault);

        const QString text = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, c.maxRetries));

        if (c.expected.isEmpty()) {
            env.server().clearFaults();
            const auto sent = requestsTo("/ai/chat");
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(text.toStdString(), directAnswer("/ai/chat", nlohmann::json::parse(sent.back().body)));
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(countTo("/ai/chat") - (c.expected.isEmpty() ? 1 : 0), c.requests);
        EXPECT_EQ(waits, c.waits);

        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().name, QStringLiteral("ai_question_asked"));
        const bool failed = events.back().name == QStringLiteral("ai_question_failed");
        EXPECT_EQ(failed, c.failureEvent);
        EXPECT_EQ(events.size(), c.failureEvent ? 2u : 1u);
        if (failed) {
            // The event carries the last error alone, without the attempts line.
            EXPECT_TRUE(c.expected.startsWith(events.back().properties.value(QStringLiteral("error")).toString()
                                              + QStringLiteral("\n\nAll ")));
        }
    }
}

TEST_F(AIServiceFailures, UnreadableAnswersShowAnExcerptThatCannotRenderAsMarkup)
{
    struct Case
    {
        const char *name;
        Fault fault;
        QString excerpt;
    };
    const QString longBody = QString(600, u'x');
    const Case cases[] = {
        {"HTML", Fault::withHtml(200), QStringLiteral("<html><body><h1>Service Unavailable</h1></body></html>")},
        {"empty object", Fault::withStatus(200, "{}"), QStringLiteral("{}")},
        {"content not text", Fault::withStatus(200, R"({"content":5})"), QStringLiteral(R"({"content":5})")},
        {"backticks inside", Fault::withStatus(200, "```</pre><img src=x>"), QStringLiteral("```</pre><img src=x>")},
        {"not UTF-8", Fault::withStatus(200, "\xff\xfe\xfd"), QStringLiteral("<non-utf8>")},
        {"long body", Fault::withStatus(200, longBody.toStdString()), QString(500, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.server().clearRequests();
        env.server().injectFault("/v1/ai/chat", c.fault.limitedTo(1));
        const QString text = chat(QStringLiteral("S"), question, testConfig());

        const QString head = QStringLiteral("Unexpected response from AI service.\n\n**Debug:** \n");
        ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
        // The excerpt sits alone inside a code fence longer than any backtick run it holds.
        const QString block = text.mid(head.size());
        const qsizetype fenceLength = block.indexOf(u'\n');
        const QString fence = block.left(fenceLength);
        EXPECT_GE(fence.size(), 3);
        EXPECT_EQ(fence, QString(fence.size(), u'`'));
        EXPECT_EQ(block, fence + u'\n' + c.excerpt + u'\n' + fence);
        EXPECT_FALSE(c.excerpt.contains(fence));
        EXPECT_EQ(countTo("/ai/chat"), 1u) << "no retry";
    }
    EXPECT_EQ(service->sessionRequestCount(), 0);
}

TEST_F(AIServiceFailures, DroppedConnectionsAreRetriedWithBackOffBetweenAttempts)
{
    env.server().injectFault("/v1/ai/chat", Fault::dropped());
    const QString text = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 3));

    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to connect to AI service: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nAll 3 attempts failed."))) << text.toStdString();
    EXPECT_EQ(countTo("/ai/chat"), 3u);
    // No wait after the last attempt of a transfer failure.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].name, QStringLiteral("ai_question_failed"));
}

TEST_F(AIServiceFailures, TimeOutEndsTheRequestAndCountsTheAttemptsMade)
{
    // The first attempt runs out of time: no retry, no failure event.
    env.server().injectFault("/v1/ai/chat", Fault::delayed(10s).limitedTo(1));
    const QString first = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 3, 0.2));
    EXPECT_EQ(first, allFailed(QStringLiteral("The request timed out. Try selecting fewer files or a shorter section."), 1));
    EXPECT_EQ(countTo("/ai/chat"), 1u);
    EXPECT_TRUE(waits.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("ai_question_asked"));

    // A server error, then a time-out on the second attempt.
    env.server().clearFaults();
    env.server().clearRequests();
    events.clear();
    env.server().injectFault("/v1/ai/chat", Fault::withStatus(500).limitedTo(1));
    onWait = [this] { env.server().injectFault("/v1/ai/chat", Fault::delayed(10s).limitedTo(1)); };
    const QString second = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 5, 0.2));
    EXPECT_EQ(second, allFailed(QStringLiteral("The request timed out. Try selecting fewer files or a shorter section."), 2));
    EXPECT_EQ(countTo("/ai/chat"), 2u);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AIServiceFailures, RejectedTokenIsRenewedOnceAndTheRequestResent)
{
    const QString oldToken = *env.auth().storedAccessToken();
    // Tokens issued within the same second are identical; move on so the renewal is visible.
    env.advanceClock(10s);
    env.server().injectFault("/v1/ai/chat", Fault::withStatus(401).limitedTo(1));

    const QString text = chat(QStringLiteral("S"), question, testConfig());

    const auto sent = requestsTo("/ai/chat");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(countTo("/auth/refresh"), 1u);
    const QString newToken = env.auth().storedAccessToken().value_or(QString());
    EXPECT_NE(newToken, oldToken);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + oldToken.toStdString());
    EXPECT_EQ(sent[1].header("authorization"), "Bearer " + newToken.toStdString());
    EXPECT_EQ(sent[1].body, sent[0].body);

    EXPECT_EQ(text.toStdString(), directAnswer("/ai/chat", nlohmann::json::parse(sent[1].body)));
    // The resend counts as an answered request but adds no token figures.
    EXPECT_EQ(service->sessionRequestCount(), 1);
    EXPECT_EQ(service->sessionInputTokens(), 0);
    EXPECT_EQ(service->sessionOutputTokens(), 0);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AIServiceFailures, SessionExpiredWhenRenewalCannotHelp)
{
    const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::size_t chatRequests;
        std::size_t refreshRequests;
    };
    const Case cases[] = {
        {"the resend is refused too",
         [this] { env.server().injectFault("/v1/ai/chat", Fault::withStatus(401)); }, 2, 1},
        {"the renewal is refused",
         [this] {
             env.server().injectFault("/v1/ai/chat", Fault::withStatus(401));
             env.server().injectFault("/v1/auth/refresh", Fault::withStatus(401));
         },
         1, 1},
        {"401 after a server error: no renewal",
         [this] {
             env.server().injectFault("/v1/ai/chat", Fault::withStatus(500));
             onWait = [this] { env.server().injectFault("/v1/ai/chat", Fault::withStatus(401)); };
         },
         2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!env.auth().storedAccessToken()) {
            ASSERT_TRUE(env.signIn(QStringLiteral("again-%1@example.edu").arg(&c - cases)));
        }
        env.server().clearFaults();
        env.server().clearRequests();
        events.clear();
        onWait = nullptr;
        c.arrange();

        EXPECT_EQ(chat(QStringLiteral("S"), question, testConfig()), expired);
        EXPECT_EQ(countTo("/ai/chat"), c.chatRequests);
        EXPECT_EQ(countTo("/auth/refresh"), c.refreshRequests);
        EXPECT_EQ(events.size(), 1u) << "no failure event for an expired session";
    }
}

TEST_F(AIServiceFailures, TokenIsNotSentToAPlainHttpBackendOffThisMachine)
{
    const QByteArray previous = qgetenv("VEMPARISTO_BACKEND_URL");
    qputenv("VEMPARISTO_BACKEND_URL", "http://backend.invalid/v1");
    const QString text = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 3, 0.2));
    qputenv("VEMPARISTO_BACKEND_URL", previous);

    EXPECT_EQ(text, QStringLiteral("Failed to connect to AI service: the backend address must use https"));
    EXPECT_TRUE(waits.empty()) << "refused before any attempt";
}
