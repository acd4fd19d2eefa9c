// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIService.h"
#include "SessionTestFixture.h"

namespace {

using ProfileCheck = CanvasAuthManager::ProfileCheck;

// Fixture whose helper leaves a signed-in web session in the stored entries, so each test can then
// start a manager as a new launch would.
class SessionRestoreTest : public SessionTest
{
protected:
    // A signed-in web session stored by an earlier run.
    WebSignIn storeSignedInSession()
    {
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; the manager is destroyed on return, so only the stored entries and the jar's
        // cookies outlive it.
        const WebSignIn web = signInThroughSchool();
        CanvasAuthManager first;
        EXPECT_TRUE(loginWith(first, web.sessionCookie));
        return web;
    }
};

TEST_F(SessionRestoreTest, AStoredWebSessionSignsInAtOnceAndIsVerifiedBehind)
{
    storeSignedInSession();
    relaunch();
    // Forgets the sign-in's own requests so the profile-request count at the end sees only the
    // restore's check.
    m_school->clearRequests();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    // Read straight after construction, before the event loop has run, so the signed-in state can
    // only come from the stored entries.
    EXPECT_TRUE(manager.isAuthenticated()) << "signed in before any reply";
    // relaunch() left the jar empty, so this one cookie can only have come from the stored cookie
    // archive.
    EXPECT_EQ(canvasCookies().size(), 1) << "the archive is back in the jar";

    ASSERT_TRUE(waitForCheck(manager, checked));
    // front().front() is the first argument of the first sessionCheckFinished emission.
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Verified);
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_TRUE(manager.currentUser().has_value());
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_FALSE(manager.isRecheckPending());
    EXPECT_EQ(profileRequests().size(), 1u);
}

TEST_F(SessionRestoreTest, AnUnauthorisedRestoreWithdrawsTheSignInThenMarksItExpired)
{
    storeSignedInSession();
    relaunch();
    // The stored cookie still goes out, but the school no longer knows it, so the restore's check
    // is refused.
    m_school->endAllWebSessions();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QStringList order;
    // Each handler appends its flag as it changes; arg() gets the bool as a number, so true shows
    // as 1 and false as 0.
    QObject::connect(&manager, &CanvasAuthManager::isAuthenticatedChanged, [&] {
        order << QStringLiteral("authenticated=%1").arg(manager.isAuthenticated());
    });
    QObject::connect(&manager, &CanvasAuthManager::sessionExpiredChanged, [&] {
        order << QStringLiteral("expired=%1").arg(manager.sessionExpired());
    });
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));

    EXPECT_EQ(order, (QStringList{QStringLiteral("authenticated=0"), QStringLiteral("expired=1")}));
    // Nothing stored is deleted; the next launch tries again.
    for (const QString &name : {manager.authModeKey, manager.accessTokenKey, manager.tokenExpiryKey,
                                manager.cookieArchiveKey})
        EXPECT_TRUE(entry(name).has_value()) << name.toStdString();
}

TEST_F(SessionRestoreTest, OfflineOrServerFaultsAtLaunchKeepTheStudentSignedInAndCheckAgain)
{
    // Both cases share one fixture run, so each pass stores a fresh session and relaunches first,
    // and SCOPED_TRACE names the failing pass.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "server error");
        storeSignedInSession();
        relaunch();
        // Kept so the school can come back on the same port and the stored base URL still reaches
        // it.
        const int port = m_school->port();
        // Offline stops the school so the connection fails; otherwise a single 503 (times = 1)
        // fails only the launch check, and the recheck gets a normal answer.
        if (offline)
            m_school->stop();
        else
            m_school->injectFault("/api/v1/users/self/profile", {.status = 503, .times = 1});

        CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
        QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
        ASSERT_TRUE(waitForCheck(manager, checked));
        // Failed rather than Unauthorized: the student stays signed in, nothing is marked expired,
        // and a recheck is left pending.
        EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Failed);
        EXPECT_TRUE(manager.isAuthenticated());
        EXPECT_FALSE(manager.sessionExpired());
        EXPECT_TRUE(manager.isRecheckPending());

        if (offline) {
            ASSERT_EQ(m_school->start("127.0.0.1", port), port);
        }
        // recheckIfPending() repeats the profile check; with the school answering it verifies,
        // clears the pending flag and fills currentUser.
        EXPECT_EQ(QCoro::waitFor(manager.recheckIfPending()), ProfileCheck::Verified);
        EXPECT_FALSE(manager.isRecheckPending());
        EXPECT_TRUE(manager.currentUser().has_value());

    }
}

TEST_F(SessionRestoreTest, TheNextCanvasRequestRepeatsAnUnfinishedLaunchCheck)
{
    storeSignedInSession();
    relaunch();
    m_school->injectFault("/api/v1/users/self/profile", {.status = 503, .times = 1});
    // Held in a shared_ptr because it is handed to CanvasAPIService below.
    auto manager = std::make_shared<CanvasAuthManager>(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(manager.get(), &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(*manager, checked));
    ASSERT_TRUE(manager->isRecheckPending());

    // Meanwhile the school ended the session: the first request's recheck finds it expired.
    m_school->endAllWebSessions();
    // fetchCourses() first repeats the pending launch check; the ended session makes it
    // Unauthorized, so the fetch fails, the flag clears and the session is marked expired.
    auto api = std::make_shared<CanvasAPIService>(manager, m_baseURL);
    const auto courses = QCoro::waitFor(api->fetchCourses());
    EXPECT_FALSE(courses.has_value());
    EXPECT_FALSE(manager->isRecheckPending());
    EXPECT_TRUE(manager->sessionExpired());
}

TEST_F(SessionRestoreTest, WithoutCookiesOrTokenTheSessionIsOnlyMarkedExpired)
{
    // save() takes the value first and the key second; only the auth mode is written, with no
    // token or archive behind it.
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    // Lets any work the constructor queued run before the flags are read.
    ASSERT_TRUE(waitForQueuedEvents()); // anything the restore put off has run
    EXPECT_FALSE(manager.isAuthenticated());
    EXPECT_TRUE(manager.sessionExpired());
    // With nothing to send, no profile check reaches the school.
    EXPECT_TRUE(m_school->requests().empty());
}

TEST_F(SessionRestoreTest, UITestingSkipsTheRestoreAndStoredCookiesStayOut)
{
    storeSignedInSession();
    relaunch();
    m_school->clearRequests();
    // Set before the manager is built, as the restore reads it there; TearDown turns it off again.
    LaunchFlags::setUITesting(true);
    // Created after the sign-in, so the only [Auth] line it should see is the restore's skip
    // message.
    LogCapture log;

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    ASSERT_TRUE(waitForQueuedEvents()); // anything the restore put off has run
    EXPECT_FALSE(manager.isAuthenticated());
    EXPECT_TRUE(canvasCookies().isEmpty());
    EXPECT_TRUE(m_school->requests().empty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("[Auth]")),
              (QStringList{QStringLiteral("com.vemparisto.canvas.Auth ℹ️ [Auth] --uitesting: skipping stored session restore")}));
}

TEST_F(SessionRestoreTest, AnUnreadableArchiveFallsBackToTheTokenAndItsCheck)
{
    const WebSignIn web = storeSignedInSession();
    // Overwrites the stored archive with text CookieArchive cannot decode, while the token saved
    // by the sign-in stays.
    KeychainHelper::save(QStringLiteral("not base64 ***"), QStringLiteral("canvas_cookie_archive"));
    relaunch();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    // The token alone is enough to sign in at once, before the check answers.
    EXPECT_TRUE(manager.isAuthenticated());
    ASSERT_TRUE(waitForCheck(manager, checked));
    // No cookie reached the school, so the token alone does not pass.
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Unauthorized);
    EXPECT_FALSE(manager.isAuthenticated());
    EXPECT_TRUE(manager.sessionExpired());
    Q_UNUSED(web);
}

} // namespace
