// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The token mode's refresh against a tiny OAuth token endpoint on loopback.
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "common/StandInServer.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Fixture with a small HTTP server on loopback serving only the OAuth token path; answer() sets
// its reply, and every request's body and form fields are recorded.
class SessionTokenRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        // Idle keep-alive connections are held for at most a second, so stopping the server is not
        // held up by them.
        m_server.set_keep_alive_timeout(1);
        // Runs on the server thread, so the mutex guards the recorded bodies and params and the
        // reply the test sets.
        m_server.Post("/login/oauth2/token", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(request.body);
            m_params.push_back(request.params);
            response.status = m_status;
            response.set_content(m_reply, "application/json");
        });
        // Returns the chosen port, or a negative value if binding failed.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        // The serving thread is joined in TearDown after stop().
        m_thread = standin::startServing(m_server);
        ASSERT_TRUE(m_server.is_running());
        // Points the manager's refresh at this server.
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey,
                                            QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    }

    void TearDown() override
    {
        // stop() must come first; otherwise join() would wait on a thread that never ends.
        m_server.stop();
        m_thread.join();
        NetworkSession::setSharedForTesting(nullptr);
    }

    // Sets the status and body that all later token requests get.
    void answer(int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reply = std::move(body);
    }

    TestEnvironment m_environment;
    // Declared after m_environment, so it is built inside the fresh environment and destroyed
    // before it.
    CanvasAuthManager m_manager;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_reply;
    std::vector<std::string> m_bodies;
    std::vector<httplib::Params> m_params;
};

TEST_F(SessionTokenRefreshTest, WithoutARefreshTokenNothingIsSent)
{
    // No refresh token is stored, so the refresh fails before any request is made.
    const auto result = QCoro::waitFor(m_manager.refreshAccessToken());
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().authError(), nullptr);
    EXPECT_EQ(*result.error().authError(), CanvasAuthError::noRefreshToken);
    EXPECT_EQ(result.error().message(), QStringLiteral("No refresh token. Please login again."));
    EXPECT_TRUE(m_bodies.empty());
}

TEST_F(SessionTokenRefreshTest, ARefusedRefreshChangesNothingStored)
{
    KeychainHelper::save(QStringLiteral("old-access"), m_manager.accessTokenKey);
    KeychainHelper::save(QStringLiteral("old-refresh"), m_manager.refreshTokenKey);
    // Expiry text for a moment long past; a refused refresh must leave all three values as they
    // are.
    KeychainHelper::save(QStringLiteral("1700000000.0"), m_manager.tokenExpiryKey);
    answer(400, R"({"error":"invalid_grant"})");

    const auto result = QCoro::waitFor(m_manager.refreshAccessToken());
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().authError(), nullptr);
    EXPECT_EQ(*result.error().authError(), CanvasAuthError::tokenRefreshFailed);
    EXPECT_EQ(KeychainHelper::read(m_manager.accessTokenKey), QStringLiteral("old-access"));
    EXPECT_EQ(KeychainHelper::read(m_manager.refreshTokenKey), QStringLiteral("old-refresh"));
    EXPECT_EQ(KeychainHelper::read(m_manager.tokenExpiryKey), QStringLiteral("1700000000.0"));
}

TEST_F(SessionTokenRefreshTest, TheFormArrivesIntactAndTheReplyIsStored)
{
    // Contains &, =, +, a space and %, so any form-encoding slip would change the value the server
    // parses.
    KeychainHelper::save(QStringLiteral("r&e=f+r e%sh"), m_manager.refreshTokenKey);
    answer(200, R"({"access_token":"new-access","token_type":"Bearer"})");
    // Without expires_in, the expiry is set one hour ahead; for example, with before = 1000 the
    // stored expiry must fall between 4600 and 4605.
    const double before = QDateTime::currentSecsSinceEpoch();

    const auto result = QCoro::waitFor(m_manager.refreshAccessToken());
    ASSERT_TRUE(result.has_value()) << result.error().message().toStdString();

    ASSERT_EQ(m_params.size(), 1u);
    const auto value = [&](const char *name) {
        const auto found = m_params.front().find(name);
        return found == m_params.front().end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(value("grant_type"), "refresh_token");
    EXPECT_EQ(value("refresh_token"), "r&e=f+r e%sh");
    EXPECT_EQ(value("client_id"), m_manager.clientID.toStdString());
    EXPECT_EQ(value("client_secret"), m_manager.clientSecret.toStdString());

    EXPECT_EQ(KeychainHelper::read(m_manager.accessTokenKey), QStringLiteral("new-access"));
    // A reply without a refresh token keeps the stored one.
    EXPECT_EQ(KeychainHelper::read(m_manager.refreshTokenKey), QStringLiteral("r&e=f+r e%sh")) << "kept without a new one";
    const auto expiry = DefaultsStore::parseDecimal(KeychainHelper::read(m_manager.tokenExpiryKey).value_or(QString()));
    ASSERT_TRUE(expiry.has_value());
    EXPECT_GE(*expiry, before + 3600.0);
    EXPECT_LE(*expiry, before + 3600.0 + 5.0);

    // A reply with a lifetime and a new refresh token replaces both.
    answer(200, R"({"access_token":"newer","token_type":"Bearer","refresh_token":"next","expires_in":7200})");
    ASSERT_TRUE(QCoro::waitFor(m_manager.refreshAccessToken()).has_value());
    EXPECT_EQ(KeychainHelper::read(m_manager.refreshTokenKey), QStringLiteral("next"));
    // validAccessToken() returns the newly stored token.
    EXPECT_EQ(m_manager.validAccessToken(), QStringLiteral("newer"));
}

TEST_F(SessionTokenRefreshTest, AReplyThatIsNoTokenFailsAsADecodingError)
{
    KeychainHelper::save(QStringLiteral("refresh"), m_manager.refreshTokenKey);
    // A 200 reply with no access_token: the refresh fails with a plain error that carries no
    // CanvasAuthError, and no access token is stored.
    answer(200, R"({"token_type":"Bearer"})");
    const auto result = QCoro::waitFor(m_manager.refreshAccessToken());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().authError(), nullptr);
    EXPECT_FALSE(KeychainHelper::read(m_manager.accessTokenKey).has_value());
}

} // namespace
