// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Token renewal and account deletion against the backend stand-in. The stand-in issues access
// tokens that live 200 seconds, so every token is within the 300-second renewal margin.
#include "BackendTestEnvironment.h"

#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"

#include <QTest>

namespace {

using backend::Fault;
using namespace std::chrono_literals;

// QCoro tasks start running when they are created, so the second getValidToken begins while the
// first renewal is still waiting. Awaiting the two tasks in order then collects both results.
QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> twoCallers(AuthService &service)
{
    auto first = service.getValidToken();
    auto second = service.getValidToken();
    auto firstToken = co_await first;
    auto secondToken = co_await second;
    co_return std::make_pair(firstToken, secondToken);
}

class AuthRenewalTest : public ::testing::Test
{
protected:
    AuthService &auth() { return env.auth(); }
    // Both helpers read SecretStore directly, so the tests see what was actually stored rather
    // than what the service reports.
    std::optional<QString> accessToken() const { return SecretStore::shared().value(AuthService::accessTokenKey); }
    std::optional<QString> refreshToken() const { return SecretStore::shared().value(AuthService::refreshTokenKey); }

    std::vector<backend::RecordedRequest> requestsTo(const std::string &path)
    {
        std::vector<backend::RecordedRequest> matching;
        for (const auto &request : env.server().requests())
            if (request.path == path)
                matching.push_back(request);
        return matching;
    }

    // This helper gives the next loop case a fresh session. An ASSERT inside a void helper ends
    // only the helper, not the calling test.
    void logInAgain()
    {
        QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
        ASSERT_TRUE(auth().isAuthenticated());
    }

    // With a lifetime above the 300-second margin, getValidToken would return the stored token
    // without renewing, and the refresh-request counts below would drop to zero.
    BackendTestEnvironment env{[](backend::Options &options) { options.accessTokenLifetime = 200s; }};
};

} // namespace

TEST_F(AuthRenewalTest, ExpiringTokenIsRenewedAndTheRefreshTokenRotates)
{
    ASSERT_TRUE(env.signIn());
    const auto oldRefresh = refreshToken();
    // Clearing the log here means only requests made by getValidToken are counted.
    env.server().clearRequests();

    const auto token = QCoro::waitFor(auth().getValidToken());
    ASSERT_TRUE(token);
    EXPECT_EQ(token, accessToken());
    EXPECT_NE(refreshToken(), oldRefresh);
    EXPECT_TRUE(auth().isAuthenticated());
    const auto renewals = requestsTo("/v1/auth/refresh");
    ASSERT_EQ(renewals.size(), 1u);
    // The renewal body carries the refresh token stored at sign-in; the stored token has been
    // rotated afterwards.
    EXPECT_EQ(nlohmann::json::parse(renewals[0].body).value("refreshToken", ""), oldRefresh->toStdString());

    // The renewed refresh token works in turn.
    EXPECT_TRUE(QCoro::waitFor(auth().getValidToken()));
    EXPECT_TRUE(auth().isAuthenticated());
}

TEST_F(AuthRenewalTest, ConcurrentCallersShareOneRenewal)
{
    ASSERT_TRUE(env.signIn());
    env.server().clearRequests();

    const auto [first, second] = QCoro::waitFor(twoCallers(auth()));
    // Both callers must receive the same token from a single refresh. A second refresh would send
    // a token already rotated, which the backend refuses, as the reuse test below shows.
    EXPECT_EQ(requestsTo("/v1/auth/refresh").size(), 1u) << "a second renewal would reuse a rotated token";
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(auth().isAuthenticated());
}

TEST_F(AuthRenewalTest, OfflineAndServerTroubleKeepTheSession)
{
    ASSERT_TRUE(env.signIn());
    struct Case
    {
        const char *what;
        Fault fault;
    };
    const std::vector<Case> cases = {
        {"connection dropped", Fault::dropped()},
        {"503 page", Fault::withHtml(503)},
        {"500 with JSON", Fault::withStatus(500)},
        {"502 with an error code", Fault::withStatus(502, R"({"error":"bad_gateway","message":"Upstream down"})")},
        {"429", Fault::withStatus(429)},
    };
    // Each fault is limited to one use, so it hits only this case's renewal, and the call after
    // the loop reaches the working endpoint. Short-lived failures (dropped connection, 5xx
    // responses, 429) hand out the stored token and keep both tokens and the signed-in state.
    for (const Case &c : cases) {
        const auto access = accessToken();
        const auto refresh = refreshToken();
        env.server().injectFault("/v1/auth/refresh", c.fault.limitedTo(1));
        const auto token = QCoro::waitFor(auth().getValidToken());
        EXPECT_EQ(token, access) << c.what << ": the stored token is handed out as it is";
        EXPECT_TRUE(auth().isAuthenticated()) << c.what;
        EXPECT_EQ(accessToken(), access) << c.what;
        EXPECT_EQ(refreshToken(), refresh) << c.what;
    }
    // The kept refresh token still renews once the backend is back.
    const auto before = refreshToken();
    EXPECT_TRUE(QCoro::waitFor(auth().getValidToken()));
    EXPECT_NE(refreshToken(), before);
    EXPECT_TRUE(auth().isAuthenticated());
}

TEST_F(AuthRenewalTest, TimedOutRenewalKeepsTheSession)
{
    ASSERT_TRUE(env.signIn());
    const auto refresh = refreshToken();
    // Short only for the renewal, whose time-out is what is checked: the sign-in above answers
    // however busy the machine. The new service takes up the session just stored.
    AuthService::Options options;
    options.requestTimeout = 150ms;
    // auth() now returns the replacement service, as the check after this line shows. The
    // replacement reads the stored session, so the sign-in is carried over.
    AuthService::setSharedForTesting(std::make_unique<AuthService>(options));
    ASSERT_TRUE(auth().isAuthenticated());

    // The renewal never answers while the test runs (the stand-in lets it go when it stops).
    env.server().injectFault("/v1/auth/refresh", Fault::delayed(std::chrono::milliseconds(hangTimeoutMs)).limitedTo(1));
    // A renewal that times out is handled like one that failed offline: a token is still returned
    // and the refresh token stays as it was.
    EXPECT_TRUE(QCoro::waitFor(auth().getValidToken()));
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(refreshToken(), refresh);
}

TEST_F(AuthRenewalTest, DefinitiveRefusalSignsOut)
{
    ASSERT_TRUE(env.signIn());
    struct Case
    {
        const char *what;
        Fault fault;
    };
    const std::vector<Case> cases = {
        {"401", Fault::withStatus(401, R"({"error":"invalid_refresh_token","message":"Session expired."})")},
        {"400", Fault::withStatus(400)},
        {"403", Fault::withStatus(403)},
        {"200 carrying an error", Fault::withStatus(200, R"({"error":"refresh_token_reused","message":"No."})")},
    };
    // Unlike the cases in the offline test, these replies count as definite refusals. The token is
    // none, both tokens and the user id are removed, and no message is set. logInAgain then starts
    // each case from a new session.
    for (const Case &c : cases) {
        env.server().injectFault("/v1/auth/refresh", c.fault.limitedTo(1));
        EXPECT_EQ(QCoro::waitFor(auth().getValidToken()), std::nullopt) << c.what;
        EXPECT_FALSE(auth().isAuthenticated()) << c.what;
        EXPECT_FALSE(accessToken()) << c.what;
        EXPECT_FALSE(refreshToken()) << c.what;
        EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::userIdKey)) << c.what;
        EXPECT_FALSE(auth().errorMessage()) << c.what << ": a renewal publishes no message";
        logInAgain();
    }
}

TEST_F(AuthRenewalTest, ReusedRefreshTokenIsRefusedByTheBackendAndEndsTheSession)
{
    ASSERT_TRUE(env.signIn());
    const auto stale = refreshToken();
    ASSERT_TRUE(QCoro::waitFor(auth().getValidToken()));
    // Another copy of the app renewed with the same token: the backend refuses it.
    SecretStore::shared().setValue(AuthService::refreshTokenKey, *stale);
    EXPECT_EQ(QCoro::waitFor(auth().getValidToken()), std::nullopt);
    EXPECT_FALSE(auth().isAuthenticated());
}

TEST_F(AuthRenewalTest, SignOutDuringARenewalIsNotUndoneByItsAnswer)
{
    ASSERT_TRUE(env.signIn());
    // The task starts at once and is waiting on the network when signOut runs. Its reply must then
    // neither return a token nor store one back.
    auto pending = auth().getValidToken();
    auth().signOut();
    EXPECT_EQ(QCoro::waitFor(std::move(pending)), std::nullopt);
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(accessToken());
}

TEST_F(AuthRenewalTest, DeletionRenewsTheTokenFirstAndSignsOut)
{
    ASSERT_TRUE(env.signIn());
    env.server().clearRequests();

    EXPECT_TRUE(QCoro::waitFor(auth().deleteAccount()));
    std::vector<backend::RecordedRequest> requests;
    // A prefix test keeps only /v1/auth/ requests. Deletion must first refresh, then send DELETE,
    // with exactly one of each.
    for (const auto &request : env.server().requests())
        if (request.path.rfind("/v1/auth/", 0) == 0)
            requests.push_back(request);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/auth/refresh");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].path, "/v1/auth/account");
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(accessToken());

    // With the account deleted, the same credentials no longer sign in.
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_FALSE(auth().isAuthenticated()) << "the account is gone";
}

TEST_F(AuthRenewalTest, RefusedDeletionKeepsTheSessionAndShowsTheBackendsMessage)
{
    ASSERT_TRUE(env.signIn());
    // Unlike an HTML page, a JSON error with a message is shown word for word. A failed deletion
    // keeps the session.
    env.server().injectFault("/v1/auth/account",
                             Fault::withStatus(500, R"({"error":"internal","message":"Try again later."})"));
    EXPECT_FALSE(QCoro::waitFor(auth().deleteAccount()));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Try again later."));
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_TRUE(accessToken());
    EXPECT_FALSE(auth().isLoading());
}

TEST_F(AuthRenewalTest, RestoreWithAnExpiredTokenRenewsInTheBackground)
{
    ASSERT_TRUE(env.signIn());
    const auto refresh = refreshToken();
    AuthService::Options options;
    // The clock runs 1000 seconds ahead, so the 200-second token just stored looks expired.
    // Construction with this clock starts a restore that renews in the background.
    options.now = [] { return static_cast<double>(QDateTime::currentSecsSinceEpoch()) + 1000.0; };
    AuthService restored(options);
    EXPECT_FALSE(restored.isAuthenticated()) << "nothing is published before the renewal answers";
    // Polls until the renewal is published, up to hangTimeoutMs. A successful restore rotates the
    // refresh token and brings back the stored user.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.isAuthenticated(); }, hangTimeoutMs));
    EXPECT_NE(refreshToken(), refresh);
    ASSERT_TRUE(restored.currentUser());
    EXPECT_EQ(restored.currentUser()->email, BackendTestEnvironment::defaultEmail);
}
