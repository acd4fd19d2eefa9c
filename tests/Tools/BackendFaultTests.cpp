// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Planned misbehaviour of the backend stand-in, which the app's error handling is tested against,
// and the record of requests it keeps for those tests.
#include "BackendTestSupport.h"
#include "support/RawHttpExchange.h"

using namespace backend;
using namespace backend::testing;
using namespace std::chrono_literals;

namespace {

class BackendFaults : public BackendFixture
{
protected:
    void SetUp() override
    {
        options.recordRequests = true;
        startServer();
        session = registerAndSignIn("faults@example.com");
    }
    httplib::Result usage() { return get("/ai/usage", session.token); }

    Session session;
};

} // namespace

TEST_F(BackendFaults, StatusFaultsApplyToTheirPathForTheirCount)
{
    server->injectFault("/v1/ai/usage", Fault::withStatus(500).limitedTo(2));
    for (int i = 0; i < 2; ++i) {
        const auto failed = usage();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, 500);
        // The default body has the backend's error shape.
        EXPECT_TRUE(body(failed)["message"].is_string());
    }
    EXPECT_EQ(usage()->status, 200);

    // Other paths are untouched; a fault without a count lasts until cleared.
    server->injectFault("/v1/auth/login", Fault::withStatus(503, R"({"message":"Down for maintenance"})"));
    EXPECT_EQ(usage()->status, 200);
    for (int i = 0; i < 3; ++i) {
        const auto login = post("/auth/login", {{"email", "faults@example.com"}, {"password", "correct horse"}});
        EXPECT_EQ(login->status, 503);
        EXPECT_EQ(body(login)["message"], "Down for maintenance");
    }
    server->clearFaults();
    EXPECT_EQ(post("/auth/login", {{"email", "faults@example.com"}, {"password", "correct horse"}})->status, 200);
}

TEST_F(BackendFaults, NonJsonBodies)
{
    struct Case
    {
        int status;
        int expectedStatus;
    };
    for (const auto c : {Case{503, 503}, Case{0, 200}, Case{429, 429}}) {
        server->injectFault("/v1/ai/chat", Fault::withHtml(c.status).limitedTo(1));
        const auto result = post("/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "chat"}},
                                 session.token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.expectedStatus);
        EXPECT_TRUE(json::parse(result->body, nullptr, false).is_discarded()) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
    }
}

TEST_F(BackendFaults, DelayPastTheClientTimeOut)
{
    server->injectFault("/v1/ai/usage", Fault::delayed(60s).limitedTo(1));
    client->set_read_timeout(0, 200'000);
    const auto timedOut = usage();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), httplib::Error::Read);

    // A delay on its own still answers normally once it has passed.
    server->injectFault("/v1/ai/usage", Fault::delayed(50ms).limitedTo(1));
    waitOnlyForHangs(*client);
    const auto started = std::chrono::steady_clock::now();
    const auto late = usage();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    // Stopping the server (in the fixture) must not wait out the 60-second delay still pending.
}

TEST_F(BackendFaults, DroppedConnection)
{
    server->injectFault("/v1/auth/refresh", Fault::dropped().limitedTo(1));
    const auto dropped = post("/auth/refresh", {{"refreshToken", session.refreshToken}});
    EXPECT_FALSE(dropped);
    // The request never reached the handler: the refresh token is still unused.
    const auto retried = post("/auth/refresh", {{"refreshToken", session.refreshToken}});
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->status, 200);
}

// On the wire, byte for byte: a dropped answer is a status line and headers that promise a body,
// part of that body, and the end of the connection, every time; never a complete answer.
TEST_F(BackendFaults, ADroppedAnswerStopsMidBodyAndClosesTheConnection)
{
    server->injectFault("/v1/ai/chat", Fault::dropped());
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string body = R"({"systemPrompt":"s","messages":[],"config":"chat"})";
        const std::string received = exchangeOnOwnConnection(
            "127.0.0.1", server->port(),
            {"POST /v1/ai/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + session.token
             + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
             + body});
        const auto headersEnd = received.find("\r\n\r\n");
        ASSERT_NE(headersEnd, std::string::npos) << received;
        const std::string headers = received.substr(0, headersEnd);
        ASSERT_TRUE(headers.starts_with("HTTP/1.1 200 ")) << headers;
        ASSERT_NE(headers.find("Content-Length: 1024"), std::string::npos) << headers;
        ASSERT_EQ(headers.find("Transfer-Encoding"), std::string::npos) << headers;
        const std::size_t bodyBytes = received.size() - headersEnd - 4;
        ASSERT_GT(bodyBytes, 0u);
        ASSERT_LT(bodyBytes, 1024u);
    }
}

TEST_F(BackendFaults, RequestsAreRecordedWithHeadersAndBody)
{
    server->clearRequests();
    post("/v1/events", {{"event", "pdf_opened"}}, session.token);
    server->injectFault("/v1/ai/usage", Fault::withStatus(500).limitedTo(1));
    usage();

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/v1/events");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + session.token);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(json::parse(requests[0].body), json({{"event", "pdf_opened"}}));
    // Faulted requests are recorded too.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/v1/ai/usage");
}
