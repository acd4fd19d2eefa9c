// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/SignInBrowserController.h"
#include "CanvasAuth/SignInPage.h"
#include "CanvasAuth/SignInToken.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "support/Sentinels.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>

#include <gtest/gtest.h>

namespace {

const QString school = QStringLiteral("https://school.example.edu");

// Builds a cookie with its path fixed at "/", so cookies made here differ only by name, value and
// domain.
QNetworkCookie cookie(const char *name, const char *value, const char *domain)
{
    QNetworkCookie c(name, value);
    c.setDomain(QString::fromLatin1(domain));
    c.setPath(QStringLiteral("/"));
    return c;
}

class SignInBrowserTest : public ::testing::Test
{
protected:
    // The base URL is written to the defaults before the shared config is reset, so the rebuilt
    // config reads the school address. A fresh shared NetworkSession gives each test an empty
    // cookie jar, which the jar checks below depend on. The capture delay is lowered to 20 ms
    // through the captureDelayMs property, so captures fire quickly.
    void SetUp() override
    {
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, school);
        AppConfigStore::resetSharedForTesting();
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        controller.setCanvasURL(school);
        controller.setProperty("captureDelayMs", int(captureDelay.count()));
    }
    void TearDown() override
    {
        // Dropping the shared session and resetting the config leaves nothing from this test for
        // the next one's SetUp.
        NetworkSession::setSharedForTesting(nullptr);
        AppConfigStore::resetSharedForTesting();
    }

    void finish(const QString &address)
    {
        // Mimics the web view reporting a successful load, which is the path the controller uses
        // to classify a page and schedule a capture.
        controller.loadingChanged(QUrl(address), QWebEngineLoadingInfo::LoadSucceededStatus,
                                  QWebEngineLoadingInfo::NoErrorDomain, 0, QString());
    }

    // Past the moment a capture set off before now would have run.
    static bool pastACapture() { return waitPastTimersDueWithin(2 * captureDelay); }

    // With this at 20 ms, pastACapture waits out timers due within 40 ms, so a capture scheduled
    // just before the wait has already run.
    static constexpr std::chrono::milliseconds captureDelay{20};
    TestEnvironment environment;
    SignInBrowserController controller;
};

} // namespace

TEST(SignInPageTest, LoginAddressIsTheSchoolAddressFollowedByLogin)
{
    EXPECT_EQ(SignInPage::loginAddress(QStringLiteral("https://school.example.edu")),
              QUrl(QStringLiteral("https://school.example.edu/login")));
    // Joined as text: a trailing slash is kept.
    EXPECT_EQ(SignInPage::loginAddress(QStringLiteral("https://school.example.edu/"))->path(), QStringLiteral("//login"));
    // An empty or unparsable school address yields no login address; start() then requests no
    // load.
    EXPECT_FALSE(SignInPage::loginAddress(QString()).has_value());
    EXPECT_FALSE(SignInPage::loginAddress(QStringLiteral("not an address")).has_value());
}

TEST(SignInPageTest, ClassifiesFinishedPages)
{
    using Kind = SignInPage::Kind;
    // Pages on any other host are SingleSignOn, including one whose host only begins with the
    // school's host. School paths naming a login, SAML, CAS, logout or auth step are SignInStep,
    // even deep under a course. Query strings are not looked at, and "/LOGIN" counts as signed in,
    // so the path match is case-sensitive.
    const struct {
        const char *page;
        Kind expected;
    } cases[] = {
        {"https://idp.example.org/cas/login?service=x", Kind::SingleSignOn},
        {"https://idp.example.org/", Kind::SingleSignOn},
        {"https://school.example.edu.evil.example/", Kind::SingleSignOn},
        {"https://school.example.edu/login/canvas", Kind::SignInStep},
        {"https://school.example.edu/login/saml", Kind::SignInStep},
        {"https://school.example.edu/saml_consume", Kind::SignInStep},
        {"https://school.example.edu/cas/ticket", Kind::SignInStep},
        {"https://school.example.edu/logout", Kind::SignInStep},
        {"https://school.example.edu/login/openid_connect", Kind::SignInStep},
        {"https://school.example.edu/auth/callback", Kind::SignInStep},
        {"https://school.example.edu/courses/5/pages/login-help", Kind::SignInStep},
        {"https://school.example.edu/", Kind::SignedIn},
        {"https://school.example.edu/courses?ticket=abc", Kind::SignedIn},
        {"https://school.example.edu/?login_success=1", Kind::SignedIn},
        {"https://school.example.edu/LOGIN", Kind::SignedIn},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInPage::classify(QUrl(QString::fromLatin1(c.page)), school), c.expected) << c.page;
    // With no school address, even the school's root page is treated as SingleSignOn rather than
    // signed in.
    EXPECT_EQ(SignInPage::classify(QUrl(QStringLiteral("https://school.example.edu/")), QString()), Kind::SingleSignOn);
}

TEST(SignInTokenTest, ChoosesSessionCookieThenCsrfTokenThenMarker)
{
    using Source = SignInToken::Source;
    const QNetworkCookie other = cookie("log_session_id", "first-value", "school.example.edu");
    const QNetworkCookie canvas = cookie("canvas_session", "canvas-value", "school.example.edu");
    const QNetworkCookie plain = cookie("_csrf_token", "x", "school.example.edu");

    // A session cookie beats the CSRF token, and the cookie's own name is reported alongside its
    // value.
    auto choice = SignInToken::choose({plain, canvas}, QStringLiteral("csrf"));
    EXPECT_EQ(choice.token, QStringLiteral("canvas-value"));
    EXPECT_EQ(choice.source, Source::SessionCookie);
    EXPECT_EQ(choice.cookieName, QStringLiteral("canvas_session"));

    // The first cookie whose name contains "session" wins, whatever its full name.
    EXPECT_EQ(SignInToken::choose({other, canvas}, std::nullopt).token, QStringLiteral("first-value"));

    // With no session cookie, an empty CSRF string still selects the CsrfToken source, with an
    // empty token.
    choice = SignInToken::choose({plain}, QString(""));
    EXPECT_EQ(choice.source, Source::CsrfToken);
    EXPECT_EQ(choice.token, QString());

    // "Session" with a capital S does not match, and with no CSRF value the choice falls back to
    // the cookie-only marker.
    choice = SignInToken::choose({cookie("Session", "x", "school.example.edu")}, std::nullopt);
    EXPECT_EQ(choice.source, Source::CookieOnly);
    EXPECT_EQ(choice.token, CanvasAuthManager::cookieOnlyMarker);
}

TEST(CanvasWebProfileTest, KeepsCookiesInArrivalOrderAndFollowsRemovals)
{
    // Cookies keep the order of their first arrival. Re-adding a name on the same domain replaces
    // the value in place. Removal matches by name and domain, since the removed cookie here
    // carries an empty value.
    CanvasWebProfile profile;
    profile.recordCookieAdded(cookie("a", "1", "school.example.edu"));
    profile.recordCookieAdded(cookie("b", "2", "idp.example.org"));
    profile.recordCookieAdded(cookie("a", "3", "school.example.edu")); // re-set: replaced in place
    ASSERT_EQ(profile.cookies().size(), 2);
    EXPECT_EQ(profile.cookies().at(0).value(), QByteArray("3"));
    profile.recordCookieRemoved(cookie("a", "", "school.example.edu"));
    ASSERT_EQ(profile.cookies().size(), 1);
    EXPECT_EQ(profile.cookies().at(0).name(), QByteArray("b"));
}

TEST(CanvasWebProfileTest, UserAgentIsTheEnginesDesktopChromeIdentity)
{
    const QString engine = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                          "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36");
    // The result is the engine string with only its "QtWebEngine/..." token removed, leaving the
    // Chrome and Safari tokens in place.
    const QString agent = CanvasWebProfile::desktopUserAgent(engine);
    EXPECT_EQ(agent, QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                    "Chrome/102.0.5005.177 Safari/537.36"));
    EXPECT_FALSE(agent.contains(QStringLiteral("Version/")));
}

TEST_F(SignInBrowserTest, RequestsTheLoginPageOnceAndNothingForAnInvalidAddress)
{
    QSignalSpy loads(&controller, &SignInBrowserController::loadRequested);
    // Only the first start() emits loadRequested; the second is ignored even after the address
    // changes.
    controller.start();
    controller.setCanvasURL(QStringLiteral("https://other.example.edu")); // too late to count
    controller.start();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).at(0).toUrl(), QUrl(school + QStringLiteral("/login")));

    // A separate controller, because "::" gives no login address.
    SignInBrowserController invalid;
    QSignalSpy none(&invalid, &SignInBrowserController::loadRequested);
    invalid.setCanvasURL(QStringLiteral("::"));
    invalid.start();
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(SignInBrowserTest, CapturesOnceAfterTheSsoRoundTripCanvasCookiesFirst)
{
    // Cookies from the identity provider and from the school, one of the school's on a
    // dot-prefixed domain, are all present before any page finishes.
    controller.webProfile().recordCookieAdded(cookie("idp_sid", "idp", "idp.example.org"));
    controller.webProfile().recordCookieAdded(cookie("log_session_id", "canvas-session", "school.example.edu"));
    controller.webProfile().recordCookieAdded(cookie("_csrf_token", "c", ".school.example.edu"));
    QSignalSpy scripts(&controller, &SignInBrowserController::scriptRequested);
    QSignalSpy successes(&controller, &SignInBrowserController::loginSucceeded);

    // An identity provider page and a school sign-in step: neither schedules a capture.
    finish(QStringLiteral("https://idp.example.org/idp/profile/SAML2?SAMLRequest=x"));
    finish(QStringLiteral("https://school.example.edu/login/saml"));
    ASSERT_TRUE(pastACapture());
    EXPECT_TRUE(scripts.isEmpty()) << "no capture before a signed-in page";

    // Two signed-in pages within the delay: one capture.
    finish(QStringLiteral("https://school.example.edu/"));
    // Each signed-in page schedules a capture, but only the first to run does the work.
    finish(QStringLiteral("https://school.example.edu/courses"));
    // The capture asks the page for its CSRF token by script and copies the profile's cookies into
    // the shared jar. It marks the login complete before the script answers.
    ASSERT_TRUE(scripts.wait(hangTimeoutMs));
    EXPECT_TRUE(controller.hasCompletedLogin());

    // The school's cookies come first, in arrival order, with the dot-domain one included,
    // followed by the other host's cookies.
    const QList<QNetworkCookie> jar = NetworkSession::shared().cookieJar().allCookies();
    ASSERT_EQ(jar.size(), 3);
    EXPECT_EQ(jar.at(0).name(), QByteArray("log_session_id"));
    EXPECT_EQ(jar.at(1).name(), QByteArray("_csrf_token"));
    EXPECT_EQ(jar.at(2).name(), QByteArray("idp_sid"));

    // The session cookie's value wins over the page's CSRF answer. Only the first answer emits
    // loginSucceeded.
    controller.csrfScriptAnswered(QStringLiteral("page-csrf"));
    controller.csrfScriptAnswered(QStringLiteral("again")); // a late second answer changes nothing
    ASSERT_TRUE(pastACapture()); // the second signed-in page's capture has come and found it done
    ASSERT_EQ(successes.size(), 1);
    EXPECT_EQ(successes.at(0).at(0).toString(), QStringLiteral("canvas-session"));
    EXPECT_EQ(scripts.size(), 1);

    // Pages after the capture are only logged.
    finish(QStringLiteral("https://school.example.edu/calendar"));
    ASSERT_TRUE(pastACapture());
    EXPECT_EQ(scripts.size(), 1);
}

TEST_F(SignInBrowserTest, TokenFallsBackToTheCsrfTokenThenTheMarkerWhenThePageHasNone)
{
    QSignalSpy scripts(&controller, &SignInBrowserController::scriptRequested);
    QSignalSpy successes(&controller, &SignInBrowserController::loginSucceeded);
    finish(QStringLiteral("https://school.example.edu/"));
    ASSERT_TRUE(scripts.wait(hangTimeoutMs));
    // A null answer with no session cookie in the profile gives the cookie-only marker.
    controller.csrfScriptAnswered(QVariant::fromValue(nullptr));
    ASSERT_EQ(successes.size(), 1);
    EXPECT_EQ(successes.at(0).at(0).toString(), CanvasAuthManager::cookieOnlyMarker);

    // A second controller with zero delay, fed through pageFinished directly rather than
    // loadingChanged. With no session cookie, its page's CSRF answer "tok" becomes the token.
    SignInBrowserController second;
    second.setCanvasURL(school);
    second.setProperty("captureDelayMs", 0);
    QSignalSpy secondScripts(&second, &SignInBrowserController::scriptRequested);
    QSignalSpy secondSuccess(&second, &SignInBrowserController::loginSucceeded);
    second.pageFinished(QUrl(QStringLiteral("https://school.example.edu/")));
    ASSERT_TRUE(secondScripts.wait(hangTimeoutMs));
    second.csrfScriptAnswered(QStringLiteral("tok"));
    ASSERT_EQ(secondSuccess.size(), 1);
    EXPECT_EQ(secondSuccess.at(0).at(0).toString(), QStringLiteral("tok"));
}

TEST_F(SignInBrowserTest, PageThatNeverAnswersTheScriptStillHandsOverAToken)
{
    // If the page does not answer the CSRF script within 30 ms, the controller goes on without it
    // and hands over the marker.
    controller.csrfTimeoutMs = 30;
    QSignalSpy successes(&controller, &SignInBrowserController::loginSucceeded);
    finish(QStringLiteral("https://school.example.edu/"));
    ASSERT_TRUE(successes.wait(hangTimeoutMs));
    EXPECT_EQ(successes.at(0).at(0).toString(), CanvasAuthManager::cookieOnlyMarker);
}

TEST_F(SignInBrowserTest, ClosingBeforeTheCaptureCopiesNothing)
{
    // Created on the heap so it can be deleted while its 20 ms capture is still pending. The
    // pending capture dies with it, so the shared jar stays empty.
    auto *browser = new SignInBrowserController;
    browser->setCanvasURL(school);
    browser->setProperty("captureDelayMs", int(captureDelay.count()));
    browser->webProfile().recordCookieAdded(cookie("canvas_session", "v", "school.example.edu"));
    browser->pageFinished(QUrl(QStringLiteral("https://school.example.edu/")));
    delete browser;
    ASSERT_TRUE(pastACapture());
    EXPECT_TRUE(NetworkSession::shared().cookieJar().allCookies().isEmpty());
}

TEST_F(SignInBrowserTest, FailedLoadsAreReportedButAbortedRedirectsAreNot)
{
    QSignalSpy failures(&controller, &SignInBrowserController::loginFailed);
    // An aborted load (net::ERR_ABORTED, code -3) and a stopped load, as seen during redirects,
    // are not reported.
    controller.loadingChanged(QUrl(QStringLiteral("https://idp.example.org/")), QWebEngineLoadingInfo::LoadFailedStatus,
                              QWebEngineLoadingInfo::InternalErrorDomain, -3, QStringLiteral("net::ERR_ABORTED"));
    controller.loadingChanged(QUrl(QStringLiteral("https://idp.example.org/")), QWebEngineLoadingInfo::LoadStoppedStatus,
                              QWebEngineLoadingInfo::NoErrorDomain, 0, QString());
    EXPECT_TRUE(failures.isEmpty());

    // A real connection failure is reported once, as "Navigation failed: " followed by the
    // engine's error text.
    controller.loadingChanged(QUrl(QStringLiteral("https://school.example.edu/login")),
                              QWebEngineLoadingInfo::LoadFailedStatus, QWebEngineLoadingInfo::ConnectionErrorDomain,
                              -102, QStringLiteral("Connection refused"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("Navigation failed: Connection refused"));
}
