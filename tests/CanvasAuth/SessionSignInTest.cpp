// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SessionTestFixture.h"
#include "support/HangTimeout.h"

namespace {

using ProfileCheck = CanvasAuthManager::ProfileCheck;

TEST_F(SessionTest, SignInWithTheCapturedSessionCookieStoresAndVerifiesTheSession)
{
    // An empty session cookie means the school sign-in stopped early, since signInThroughSchool()
    // returns an empty result when no ticket or session cookie turns up.
    const WebSignIn web = signInThroughSchool();
    ASSERT_FALSE(web.sessionCookie.isEmpty());
    CanvasAuthManager manager;
    LogCapture log;
    // Two changes of isLoading: true when the sign-in starts and false when its check ends.
    QSignalSpy loading(&manager, &CanvasAuthManager::isLoadingChanged);

    ASSERT_TRUE(loginWith(manager, web.sessionCookie));

    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_FALSE(manager.isLoading());
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(manager.errorMessage().has_value());
    EXPECT_FALSE(manager.sessionExpired());
    ASSERT_TRUE(manager.currentUser().has_value());
    EXPECT_EQ(manager.currentUser()->name.toStdString(), m_school->sample().userName);
    // currentUser is also exposed as a QObject property holding a map with a name entry, matching
    // the struct.
    EXPECT_EQ(manager.property("currentUser").toMap().value(QStringLiteral("name")).toString(), manager.currentUser()->name);

    // The check sent the jar's cookie and the captured value as the CSRF token.
    const auto sent = profileRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().header("X-CSRF-Token"), web.sessionCookie.toStdString());
    // value_or("") makes a missing Cookie header a failed find instead of an access to an empty
    // optional.
    EXPECT_NE(sent.front().header("Cookie").value_or("").find("_demo_canvas_session="), std::string::npos);

    // Stored: mode and expiry in the settings, token and archive as secrets only.
    EXPECT_EQ(entry(manager.authModeKey), QStringLiteral("web_session"));
    EXPECT_EQ(entry(manager.accessTokenKey), web.sessionCookie);
    // The expiry is stored as decimal text of seconds since the epoch.
    const auto expiry = DefaultsStore::parseDecimal(entry(manager.tokenExpiryKey).value_or(QString()));
    ASSERT_TRUE(expiry.has_value());
    // 3,153,000,000 seconds is just under 100 years (100 × 31,536,000 = 3,153,600,000), so a web
    // session is stored with a far-off expiry rather than a short lifetime.
    EXPECT_GT(*expiry, QDateTime::currentSecsSinceEpoch() + 3'153'000'000.0);
    // The archive is the base64-like text CookieArchive::decode reads back; it holds only the
    // school's session cookie, with its HttpOnly flag kept.
    const auto archive = CookieArchive::decode(entry(manager.cookieArchiveKey).value_or(QString()));
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->cookies.size(), 1);
    EXPECT_EQ(archive->cookies.front().name(), QByteArray("_demo_canvas_session"));
    EXPECT_TRUE(archive->cookies.front().isHttpOnly());
    // Reads the settings file raw: neither the token value nor even the archive's key name may
    // appear there, since both belong in the secret store.
    QFile settings(DefaultsStore::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsText = settings.readAll();
    EXPECT_FALSE(settingsText.contains(web.sessionCookie.toLatin1()));
    EXPECT_FALSE(settingsText.contains("canvas_cookie_archive"));

    // The token is logged only by its length.
    EXPECT_EQ(log.linesContaining(QStringLiteral("token: len=%1").arg(web.sessionCookie.size())).size(), 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(web.sessionCookie)) << line.toStdString();
}

TEST_F(SessionTest, AFailedCheckIsNeverReadAsSuccessBecauseOfAnEarlierProfile)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));
    ASSERT_TRUE(manager.currentUser().has_value());
    // Saved by hand so the test can show a failed sign-in leaves the refresh token in place.
    KeychainHelper::save(QStringLiteral("refresh"), manager.refreshTokenKey);

    // Canvas forgot the session; the same manager signs in again.
    m_school->endAllWebSessions();
    // The same manager still holds the profile from the first sign-in; the new check must fail on
    // its own reply rather than fall back on that profile.
    EXPECT_FALSE(loginWith(manager, web.sessionCookie));

    EXPECT_FALSE(manager.isAuthenticated());
    EXPECT_FALSE(manager.isLoading());
    EXPECT_EQ(manager.errorMessage(), QStringLiteral("Couldn't verify your Canvas session. Please try again."));
    // Exactly mode, token and archive are gone; the refresh token, expiry and cookies stay.
    EXPECT_FALSE(entry(manager.authModeKey).has_value());
    EXPECT_FALSE(entry(manager.accessTokenKey).has_value());
    EXPECT_FALSE(entry(manager.cookieArchiveKey).has_value());
    EXPECT_EQ(entry(manager.refreshTokenKey), QStringLiteral("refresh"));
    EXPECT_TRUE(entry(manager.tokenExpiryKey).has_value());
    // The jar keeps the school's cookie; only the three stored entries are removed.
    EXPECT_EQ(canvasCookies().size(), 1);
}

TEST_F(SessionTest, OnlyUnauthorisedRepliesMeanTheSessionIsGone)
{
    const WebSignIn web = signInThroughSchool();
    // Stores the school's session value under the access-token key before any check runs.
    KeychainHelper::save(web.sessionCookie, QStringLiteral("canvas_access_token"));
    const std::string path = "/api/v1/users/self/profile";
    struct Case
    {
        const char *label;
        demoschool::Fault fault;
        ProfileCheck expected;
    };
    // Only 401 and 403 count as Unauthorized; every other status, a body that is not JSON or not a
    // user, and a time-out all give Failed.
    const Case cases[] = {
        {"200 with a profile", {}, ProfileCheck::Verified},
        {"401", {.status = 401}, ProfileCheck::Unauthorized},
        {"403", {.status = 403}, ProfileCheck::Unauthorized},
        {"500", {.status = 500}, ProfileCheck::Failed},
        {"503", {.status = 503}, ProfileCheck::Failed},
        {"404", {.status = 404}, ProfileCheck::Failed},
        {"200 that is not JSON", {.badJson = true}, ProfileCheck::Failed},
        {"200 that is not a user", {.status = 200, .body = R"({"id":"x"})"}, ProfileCheck::Failed},
        // The school holds this one until it stops; only the check's time-out ends it.
        {"no answer in time", {.delay = std::chrono::milliseconds(hangTimeoutMs)}, ProfileCheck::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new manager per case, so a profile from an earlier Verified case cannot make a later
        // one look verified; only the hanging case gets a short time-out.
        CanvasAuthManager manager;
        // Short only where the time-out is what is checked: the others answer however busy the machine.
        if (c.fault.delay.count())
            manager.requestTimeout = std::chrono::milliseconds(300);
        // Clears the previous case's fault, then injects at most one fault that answers a single
        // request (times = 1).
        m_school->clearFaults();
        demoschool::Fault fault = c.fault;
        fault.times = 1;
        // The first case's default Fault sets no field, so nothing is injected and the school
        // answers normally; the 200-with-body case passes through its non-empty body.
        if (fault.status || fault.badJson || fault.delay.count() || !fault.body.empty())
            m_school->injectFault(path, fault);
        EXPECT_EQ(QCoro::waitFor(manager.fetchProfileWithCookies()), c.expected);
        EXPECT_EQ(manager.currentUser().has_value(), c.expected == ProfileCheck::Verified);
        // The check only reports; it never signs in or out, whatever the reply.
        EXPECT_FALSE(manager.isAuthenticated()) << "the check itself never signs in or out";
    }
}

TEST_F(SessionTest, TheCookieOnlyMarkerDropsAnOlderTokenAndArchive)
{
    // An earlier school's session is still stored.
    KeychainHelper::save(QStringLiteral("other-school-session"), QStringLiteral("canvas_access_token"));
    // A cookie for another domain, archived as an earlier sign-in would have left it;
    // encode(...).text is the stored form.
    QNetworkCookie old("_old_session", "other-school-session");
    old.setDomain(QStringLiteral("old.school.example"));
    KeychainHelper::save(CookieArchive::encode({old}).text, QStringLiteral("canvas_cookie_archive"));

    CanvasAuthManager manager;
    LogCapture log;
    // The jar holds no Canvas cookie and no CSRF token goes out, so this sign-in fails.
    EXPECT_FALSE(loginWith(manager, QStringLiteral("COOKIE_AUTH")));

    const auto sent = profileRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The marker is never sent as a CSRF token.
    EXPECT_FALSE(sent.front().header("X-CSRF-Token").has_value());
    EXPECT_FALSE(entry(manager.accessTokenKey).has_value());
    EXPECT_FALSE(entry(manager.cookieArchiveKey).has_value());
    // The marker is logged by name, unlike a real token, which is logged only by its length.
    EXPECT_EQ(log.linesContaining(QStringLiteral("token: COOKIE_AUTH")).size(), 1);
}

TEST_F(SessionTest, TheCookieOnlyMarkerWithCanvasCookiesArchivesOnlyTheNewOnes)
{
    const WebSignIn web = signInThroughSchool();
    QNetworkCookie old("_old_session", "other-school-session");
    old.setDomain(QStringLiteral("old.school.example"));
    KeychainHelper::save(CookieArchive::encode({old}).text, QStringLiteral("canvas_cookie_archive"));
    KeychainHelper::save(QStringLiteral("other-school-session"), QStringLiteral("canvas_access_token"));

    CanvasAuthManager manager;
    QSignalSpy finished(&manager, &CanvasAuthManager::loginFinished);
    // Not waited on: the entries read next are what the sign-in stored before its check could
    // answer.
    manager.loginWithSession(QStringLiteral("COOKIE_AUTH"));
    // What the sign-in stored before its check (the demo school wants a CSRF token, so the check
    // itself fails later).
    const auto archive = CookieArchive::decode(entry(manager.cookieArchiveKey).value_or(QString()));
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->cookies.size(), 1);
    // Only the school's new session cookie is archived; the old-domain cookie is dropped.
    EXPECT_EQ(archive->cookies.front().value(), web.sessionCookie.toLatin1());
    EXPECT_FALSE(entry(manager.accessTokenKey).has_value());
    // Waits for the check to finish so it does not outlive the test.
    EXPECT_TRUE(finished.wait(hangTimeoutMs));
}

TEST_F(SessionTest, CookiesCanvasReissuesDuringUseAreArchived)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));

    QNetworkCookie reissued("_demo_canvas_session", "reissued-value");
    reissued.setPath(QStringLiteral("/"));
    // Setting a Canvas cookie in the shared jar rewrites the stored archive at once, with no
    // request sent.
    NetworkSession::shared().cookieJar().setCookiesFromUrl({reissued}, QUrl(m_baseURL + QStringLiteral("/api/v1/courses")));
    const auto archive = CookieArchive::decode(entry(manager.cookieArchiveKey).value_or(QString()));
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->cookies.size(), 1);
    EXPECT_EQ(archive->cookies.front().value(), QByteArray("reissued-value"));

    // After sign-out nothing is archived again.
    manager.logout();
    // The same cookie set after logout() leaves no archive behind.
    NetworkSession::shared().cookieJar().setCookiesFromUrl({reissued}, QUrl(m_baseURL + QStringLiteral("/")));
    EXPECT_FALSE(entry(manager.cookieArchiveKey).has_value());
}

TEST_F(SessionTest, LogoutRemovesTheSessionAndOnlyCanvasCookies)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));
    KeychainHelper::save(QStringLiteral("refresh"), manager.refreshTokenKey);
    // Counts the jar's cookies on the identity provider's host, which is not a Canvas host.
    const auto providerCookies = [] {
        int count = 0;
        for (const QNetworkCookie &cookie : NetworkSession::shared().cookieJar().allCookies())
            count += cookie.domain() == QStringLiteral("127.0.0.2") ? 1 : 0;
        return count;
    };
    ASSERT_EQ(providerCookies(), 1);
    // Counts requests to clear the sign-in browser's web data; logout() must emit it once.
    QSignalSpy webData(&manager, &CanvasAuthManager::webDataClearRequested);

    manager.logout();

    // All five entries go, the refresh token included, unlike the failed sign-in, which keeps some
    // of them.
    for (const QString &name : {manager.accessTokenKey, manager.refreshTokenKey, manager.tokenExpiryKey,
                                manager.authModeKey, manager.cookieArchiveKey})
        EXPECT_FALSE(entry(name).has_value()) << name.toStdString();
    EXPECT_TRUE(canvasCookies().isEmpty());
    EXPECT_EQ(providerCookies(), 1) << "the identity provider's cookie is not Canvas's";
    EXPECT_EQ(webData.count(), 1);
    EXPECT_FALSE(manager.isAuthenticated());
    EXPECT_FALSE(manager.currentUser().has_value());
    // After logout the property is invalid, not an empty map.
    EXPECT_FALSE(manager.property("currentUser").isValid());
}

TEST_F(SessionTest, ClearingAStaleSessionKeepsStoredEntriesAndResetsTheFlags)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    // A failed sign-in, which leaves an error message and removes the stored mode, so the mode is
    // saved again below.
    EXPECT_FALSE(loginWith(manager, QStringLiteral("not-the-session"))); // leaves an error message
    KeychainHelper::save(QStringLiteral("web_session"), manager.authModeKey);
    manager.setSessionExpired(true);

    // Empties the jar's Canvas cookies and clears the error and the expired flag, while leaving
    // the stored entries untouched.
    manager.clearStaleSession();

    EXPECT_TRUE(canvasCookies().isEmpty());
    EXPECT_FALSE(manager.errorMessage().has_value());
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_EQ(entry(manager.authModeKey), QStringLiteral("web_session"));
    EXPECT_TRUE(entry(manager.tokenExpiryKey).has_value());
}

TEST_F(SessionTest, ASessionFoundExpiredDuringUseKeepsTheWindowAndRaisesTheSheet)
{
    const WebSignIn web = signInThroughSchool();
    CanvasAuthManager manager;
    ASSERT_TRUE(loginWith(manager, web.sessionCookie));
    QSignalSpy authenticated(&manager, &CanvasAuthManager::isAuthenticatedChanged);

    manager.reportSessionExpired();

    EXPECT_TRUE(manager.sessionExpired());
    EXPECT_TRUE(manager.isAuthenticated());
    // No isAuthenticatedChanged emission: the signed-in window stays while the flag raises the
    // sign-in sheet.
    EXPECT_EQ(authenticated.count(), 0);

    // A new sign-in through the sheet clears the flag.
    const WebSignIn again = signInThroughSchool();
    // signInThroughSchool() first deletes the old Canvas cookies, so this sign-in uses a genuinely
    // new session.
    ASSERT_TRUE(loginWith(manager, again.sessionCookie));
    EXPECT_FALSE(manager.sessionExpired());
}

} // namespace
