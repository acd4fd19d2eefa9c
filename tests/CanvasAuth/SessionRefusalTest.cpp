// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The session against Canvas's refusals: a throttled profile check says nothing about the session,
// the student's name and address stay on screen while Canvas cannot be asked, and in token mode
// an expired token is renewed while only a refused renewal ends the session.
#include "SessionTestFixture.h"

#include "demo-school/CanvasErrorBodies.h"

namespace {

using ProfileCheck = CanvasAuthManager::ProfileCheck;

const std::string profilePath = "/api/v1/users/self/profile";

demoschool::Fault throttled(int times)
{
    demoschool::Fault fault;
    fault.throttle = true;
    fault.times = times;
    return fault;
}

class SessionRefusalTest : public SessionTest
{
protected:
    // A web session signed in by an earlier run, then a new process.
    void signedInEarlier()
    {
        const WebSignIn web = signInThroughSchool();
        CanvasAuthManager first;
        ASSERT_TRUE(loginWith(first, web.sessionCookie));
        relaunch();
        m_school->clearRequests();
    }
};

TEST_F(SessionRefusalTest, SignInShowsTheStudentsNameAndAddress)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));
    ASSERT_TRUE(manager.currentUser().has_value());
    // The profile names the address "primary_email" only, as Canvas's does.
    EXPECT_EQ(manager.currentUser()->email, QStringLiteral("jordan.avery@students.demo.test"));
    EXPECT_EQ(manager.property("currentUser").toMap().value(QStringLiteral("email")).toString(),
              QStringLiteral("jordan.avery@students.demo.test"));
}

TEST_F(SessionRefusalTest, ASignInThatMeetsABriefThrottleStillSucceeds)
{
    const WebSignIn web = signInThroughSchool();
    m_school->injectFault(profilePath, throttled(2));
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_EQ(profileRequests().size(), 3u);
    EXPECT_EQ(m_pauses.size(), 2u);
}

TEST_F(SessionRefusalTest, AThrottledLaunchCheckKeepsTheSessionAndTheLastKnownStudent)
{
    signedInEarlier();
    m_school->injectFault(profilePath, throttled(-1));

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    // The name is there at once, from the last check that succeeded.
    ASSERT_TRUE(manager.currentUser().has_value());
    EXPECT_EQ(manager.currentUser()->name.toStdString(), m_school->sample().userName);
    EXPECT_EQ(manager.currentUser()->email, QStringLiteral("jordan.avery@students.demo.test"));

    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Failed);
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_TRUE(manager.isRecheckPending());
    EXPECT_TRUE(manager.currentUser().has_value()) << "the name stays while Canvas cannot be asked";
    EXPECT_GT(profileRequests().size(), 1u) << "tried again before giving up";

    // Once Canvas answers again the pending check goes through.
    m_school->clearFaults();
    EXPECT_EQ(QCoro::waitFor(manager.recheckIfPending()), ProfileCheck::Verified);
}

TEST_F(SessionRefusalTest, TheLastKnownStudentStaysOfflineAndGoesWithSignOut)
{
    signedInEarlier();
    m_school->stop();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Failed);
    ASSERT_TRUE(manager.currentUser().has_value());
    EXPECT_EQ(manager.currentUser()->name.toStdString(), m_school->sample().userName);

    // The stored profile is settings, not a secret, and holds no credential.
    const auto stored = entry(manager.lastProfileKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(KeychainHelper::isSecretEntry(manager.lastProfileKey));
    EXPECT_FALSE(stored->contains(entry(manager.accessTokenKey).value_or(QStringLiteral("no token"))));

    manager.logout();
    EXPECT_FALSE(manager.currentUser().has_value());
    EXPECT_FALSE(entry(manager.lastProfileKey).has_value());
}

TEST_F(SessionRefusalTest, AProfileCanvasWithholdsSaysNothingAboutTheSession)
{
    signedInEarlier();
    demoschool::Fault withheld;
    withheld.status = 401;
    withheld.body = demoschool::errorbody::notAuthorized;
    m_school->injectFault(profilePath, withheld);
    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Failed);
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_FALSE(manager.sessionExpired());
}

class SessionTokenModeTest : public SessionTest
{
protected:
    void storeTokenSession(const QString &token)
    {
        KeychainHelper::save(QStringLiteral("bearer"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(token, QStringLiteral("canvas_access_token"));
        KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 7200.0),
                             QStringLiteral("canvas_token_expiry"));
        KeychainHelper::save(QString::fromStdString(m_school->options().refreshToken),
                             QStringLiteral("canvas_refresh_token"));
    }
    size_t renewals() const
    {
        size_t count = 0;
        for (const auto &request : m_school->requests())
            count += request.path == "/login/oauth2/token" ? 1 : 0;
        return count;
    }
};

TEST_F(SessionTokenModeTest, TheBearerCheckRenewsAnExpiredTokenOnce)
{
    const QString token = QString::fromStdString(m_school->issueAccessToken());
    storeTokenSession(token);
    m_school->expireAccessTokens();

    CanvasAuthManager manager;
    EXPECT_EQ(QCoro::waitFor(manager.fetchProfileWithToken()), ProfileCheck::Verified);
    EXPECT_EQ(renewals(), 1u);
    EXPECT_NE(entry(manager.accessTokenKey), token);
    EXPECT_TRUE(manager.currentUser().has_value());
}

TEST_F(SessionTokenModeTest, OnlyARefusedRenewalEndsTheSession)
{
    storeTokenSession(QString::fromStdString(m_school->issueAccessToken()));
    m_school->expireAccessTokens();

    // The token endpoint is unwell: no verdict, no sign-out.
    m_school->injectFault("/login/oauth2/token", demoschool::Fault{.status = 503, .times = 1});
    CanvasAuthManager manager;
    EXPECT_EQ(QCoro::waitFor(manager.fetchProfileWithToken()), ProfileCheck::Failed);
    EXPECT_FALSE(manager.sessionExpired());

    // The refresh token is refused: the session is over.
    m_school->refuseRefreshToken();
    EXPECT_EQ(QCoro::waitFor(manager.fetchProfileWithToken()), ProfileCheck::Unauthorized);
    EXPECT_TRUE(manager.sessionExpired());
    EXPECT_EQ(renewals(), 2u);
}

} // namespace
