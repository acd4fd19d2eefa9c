// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Token mode against the demo school's OAuth endpoint: an access token Canvas calls expired is
// renewed once and the request repeated; only a refused renewal ends the session.
#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"

namespace {

// Switches the fixture's session to oauth mode, with a token the school issued and a stored
// refresh token, so renewals go through the school's /login/oauth2/token endpoint.
class ApiTokenRenewalTest : public ApiTestFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the school, the stores and the base session exist before
        // they are replaced here.
        ApiTestFixture::SetUp();
        // A token handed out earlier; locally it still looks good for hours.
        m_token = QString::fromStdString(m_school.issueAccessToken());
        storeSession(QStringLiteral("oauth"), m_token, expiryIn(3 * 3600));
        KeychainHelper::save(QString::fromStdString(m_school.options().refreshToken),
                             QStringLiteral("canvas_refresh_token"));
    }

    // Each renewal is one request to the token endpoint, so the number of recorded requests there
    // is the number of renewals.
    size_t renewals() const { return requestsTo("/login/oauth2/token").size(); }
    static std::optional<QString> storedToken() { return KeychainHelper::read(QStringLiteral("canvas_access_token")); }

    QString m_token;
};

TEST_F(ApiTokenRenewalTest, AnExpiredTokenIsRenewedOnceAndTheRequestRepeated)
{
    // The expiry is set on the school side only; nothing stored locally changes.
    m_school.expireAccessTokens();
    LogCapture log;
    const auto courses = QCoro::waitFor(m_api->fetchCourses(true));
    ASSERT_TRUE(courses.has_value()) << courses.error().message().toStdString();
    EXPECT_FALSE(courses->isEmpty());

    EXPECT_EQ(renewals(), 1u);
    const auto favourites = requestsTo("/api/v1/users/self/favorites/courses");
    // There are two favourites requests: the first carries the original token and is refused, and
    // the second repeats it with the renewed token that was stored.
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[0].header("Authorization"), "Bearer " + m_token.toStdString());
    ASSERT_TRUE(storedToken().has_value());
    EXPECT_NE(*storedToken(), m_token);
    EXPECT_EQ(favourites[1].header("Authorization"), "Bearer " + storedToken()->toStdString());
    EXPECT_FALSE(m_auth->sessionExpired());
    // Neither the old token nor the new one may appear in any captured log line.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(m_token));
        EXPECT_FALSE(line.contains(*storedToken()));
    }

    // The new token is used from now on without renewing again.
    ASSERT_TRUE(QCoro::waitFor(m_api->fetchAssignments(101, false)).has_value());
    EXPECT_EQ(renewals(), 1u);
}

TEST_F(ApiTokenRenewalTest, RequestsThatMeetTheExpiryTogetherShareOneRenewal)
{
    m_school.expireAccessTokens();
    // All three requests are started before any is awaited, so they meet the expiry together, and
    // the single recorded renewal shows they shared it.
    auto first = m_api->fetchAssignments(101, false);
    auto second = m_api->fetchAssignments(102, false);
    auto third = m_api->fetchSubmissions(103);
    EXPECT_TRUE(QCoro::waitFor(first).has_value());
    EXPECT_TRUE(QCoro::waitFor(second).has_value());
    EXPECT_TRUE(QCoro::waitFor(third).has_value());
    EXPECT_EQ(renewals(), 1u);
}

TEST_F(ApiTokenRenewalTest, ARefusedRenewalEndsTheSessionOnce)
{
    m_school.refuseRefreshToken();
    m_school.expireAccessTokens();
    const auto courses = QCoro::waitFor(m_api->fetchCourses(true));
    ASSERT_FALSE(courses.has_value());
    EXPECT_TRUE(courses.error().isUnauthorized());
    EXPECT_TRUE(m_auth->sessionExpired());
    // The favourites and the fallback both met the expiry; the refused refresh token was offered once.
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(KeychainHelper::read(QStringLiteral("canvas_access_token")), m_token) << "nothing stored changes";
}

TEST_F(ApiTokenRenewalTest, ARenewalThatCannotBeAskedForNowIsNoSignOut)
{
    // A 503 from the token endpoint surfaces as a transport error rather than as unauthorized, so
    // the session is kept and the stored token is left untouched.
    m_school.injectFault("/login/oauth2/token", demoschool::Fault{.status = 503});
    m_school.expireAccessTokens();
    const auto reply = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/users/self/profile")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_FALSE(reply.error().isUnauthorized());
    EXPECT_NE(reply.error().transportError(), nullptr);
    EXPECT_FALSE(m_auth->sessionExpired());
    EXPECT_EQ(storedToken(), m_token);
}

TEST_F(ApiTokenRenewalTest, ARevokedTokenIsNotRenewedButRefusedAtOnce)
{
    // The expiry an hour ahead keeps the token locally valid, so the refusal comes from the
    // school, and it is not treated as an expiry: the token endpoint is never asked.
    storeSession(QStringLiteral("oauth"), QStringLiteral("1~revoked"), expiryIn(3600));
    const auto reply = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/users/self/profile")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().isUnauthorized());
    EXPECT_EQ(renewals(), 0u);
}

} // namespace
