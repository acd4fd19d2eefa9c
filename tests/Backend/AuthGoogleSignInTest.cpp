// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account's Google sign-in up to the backend: the backend asked first whether it takes Google
// sign-ins at all, PKCE and state in the authorization address, the loopback redirect, the code
// exchange at a fake Google token endpoint, and the stand-in's refusal of "/auth/oauth" (it
// cannot check Google ID tokens offline).
#include "BackendTestEnvironment.h"

#include "Calendar/Pkce.h"
#include "Platform/CrashReporter.h"
#include "fakes/FakeGoogle.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

const QString clientId = QStringLiteral("1234-test.apps.googleusercontent.com");

class AuthGoogleSignInTest : public ::testing::Test
{
protected:
    AuthGoogleSignInTest()
    {
        google.expectClient(clientId.toStdString(), "test-secret");
        google.setIdToken("google.id.token");
        useService(5min);
    }

    void useService(std::chrono::milliseconds signInTimeout)
    {
        AuthService::Options options;
        options.restoreAtCreation = false;
        options.googleSignInTimeout = signInTimeout;
        options.openBrowser = [this](const QUrl &url) { browse(url); };
        AuthService::setSharedForTesting(std::make_unique<AuthService>(options));
    }

    // Plays the browser: after the student "approves", Google redirects to the loopback address.
    void browse(const QUrl &url)
    {
        opened.push_back(url);
        if (cancelInBrowser)
            QTimer::singleShot(0, &auth(), [this] { auth().cancelGoogleSignIn(); });
        if (!redirectQuery)
            return;
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const QByteArray target = redirect.path().toUtf8() + '?' + redirectQuery(state);
        browser.connectToHost(QStringLiteral("127.0.0.1"), redirect.port());
        browser.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    AuthService &auth() { return env.auth(); }

    // The next question before the browser opens gets the answer of a backend that takes Google
    // sign-ins (an incomplete request); the ID token that follows meets the stand-in's refusal.
    void backendTakesGoogleSignIns()
    {
        env.server().injectFault("/v1/auth/oauth",
                                 backend::Fault::withStatus(400, R"({"error":"invalid_request","message":"idToken is required."})")
                                     .limitedTo(1));
    }

    std::vector<backend::RecordedRequest> oauthRequests()
    {
        std::vector<backend::RecordedRequest> oauth;
        for (const auto &request : env.server().requests())
            if (request.path == "/v1/auth/oauth")
                oauth.push_back(request);
        return oauth;
    }

    BackendTestEnvironment env;
    FakeGoogle google;
    ScopedEnvironment authUrl{"VEMPARISTO_GOOGLE_AUTH_URL", QByteArray::fromStdString(google.authUrl())};
    ScopedEnvironment tokenUrl{"VEMPARISTO_GOOGLE_TOKEN_URL", QByteArray::fromStdString(google.tokenUrl())};
    ScopedEnvironment id{"VEMPARISTO_GOOGLE_CLIENT_ID", clientId.toUtf8()};
    ScopedEnvironment secret{"VEMPARISTO_GOOGLE_CLIENT_SECRET", "test-secret"};

    std::function<QByteArray(const QString &state)> redirectQuery = [](const QString &state) {
        return "code=test-code&scope=email&state=" + QUrl::toPercentEncoding(state);
    };
    // The student gives up once the browser is open.
    bool cancelInBrowser = false;
    std::vector<QUrl> opened;
    QTcpSocket browser;
};

} // namespace

TEST_F(AuthGoogleSignInTest, CodeIsExchangedWithPkceAndTheBackendsRefusalIsShown)
{
    backendTakesGoogleSignIns();
    QCoro::waitFor(auth().signInWithGoogle());

    ASSERT_EQ(opened.size(), 1u);
    const QUrlQuery authorization(opened[0]);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("client_id")), clientId);
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("email profile"));
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("state")).size(), 43);
    const QString redirectUri = authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    EXPECT_TRUE(redirectUri.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(redirectUri.endsWith(QStringLiteral("/oauth2callback")));

    const auto tokenRequests = google.requests();
    ASSERT_EQ(tokenRequests.size(), 1u);
    const auto &exchange = tokenRequests[0];
    EXPECT_EQ(exchange.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.field("code"), "test-code");
    EXPECT_EQ(exchange.field("grant_type"), "authorization_code");
    EXPECT_EQ(exchange.field("client_secret"), "test-secret");
    EXPECT_EQ(exchange.field("redirect_uri"), redirectUri.toStdString()) << "the same redirect address both times";
    const QString verifier = QString::fromStdString(exchange.field("code_verifier").value_or(""));
    EXPECT_EQ(Pkce::codeChallenge(verifier), authorization.queryItemValue(QStringLiteral("code_challenge")));

    const auto oauth = oauthRequests();
    ASSERT_EQ(oauth.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(oauth[0].body), nlohmann::json({{"provider", "google"}}));
    EXPECT_EQ(nlohmann::json::parse(oauth[1].body), nlohmann::json({{"provider", "google"}, {"idToken", "google.id.token"}}));

    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Google Sign-In is not available on this server."));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isGoogleSignInRunning()) << "the listener stops on every way out";
}

// A backend without Google sign-in says so before the student goes through Google's consent.
TEST_F(AuthGoogleSignInTest, UnavailableOnTheBackendItSaysSoBeforeOpeningTheBrowser)
{
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Google Sign-In is not available on this server."));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(google.requests().empty());
    const auto oauth = oauthRequests();
    ASSERT_EQ(oauth.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(oauth[0].body), nlohmann::json({{"provider", "google"}})) << "no token to sign in with";
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isGoogleSignInRunning());
    EXPECT_FALSE(auth().isAuthenticated());

    // Other answers to the question say nothing of the kind: the sign-in goes on to Google.
    const struct
    {
        const char *what;
        backend::Fault answer;
    } others[] = {
        {"a server fault", backend::Fault::withStatus(500, R"({"error":"db","message":"Database unavailable"})")},
        {"no answer at all", backend::Fault::dropped()},
    };
    for (const auto &other : others) {
        SCOPED_TRACE(other.what);
        opened.clear();
        cancelInBrowser = true;
        env.server().injectFault("/v1/auth/oauth", other.answer.limitedTo(1));
        QCoro::waitFor(auth().signInWithGoogle());
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_FALSE(auth().errorMessage());
    }
}

TEST_F(AuthGoogleSignInTest, WithoutClientIdItSaysSoAndOpensNothing)
{
    ScopedEnvironment noClient{"VEMPARISTO_GOOGLE_CLIENT_ID", {}};
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Google Sign-In is not configured."));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isGoogleSignInRunning());
}

TEST_F(AuthGoogleSignInTest, FailuresAlongTheWayShowTheirSentence)
{
    struct Case
    {
        const char *what;
        std::optional<FakeGoogle::Reply> tokenReply;
        std::function<QByteArray(const QString &)> redirect;
        QString message;
    };
    const auto approved = redirectQuery;
    const std::vector<Case> cases = {
        {"token endpoint refuses", FakeGoogle::Reply{400, R"({"error":"invalid_grant"})"}, approved,
         QStringLiteral("Failed to exchange Google authorization code.")},
        {"no id_token", FakeGoogle::Reply{200, R"({"access_token":"ya29.x","expires_in":3599})"}, approved,
         QStringLiteral("No ID token in Google response.")},
        {"student denied access", std::nullopt,
         [](const QString &state) { return "error=access_denied&state=" + QUrl::toPercentEncoding(state); },
         QStringLiteral("Google Sign-In failed. Please try again.")},
    };
    for (const Case &c : cases) {
        backendTakesGoogleSignIns();
        if (c.tokenReply)
            google.queueReply(*c.tokenReply);
        redirectQuery = c.redirect;
        QCoro::waitFor(auth().signInWithGoogle());
        EXPECT_EQ(auth().errorMessage(), c.message) << c.what;
        EXPECT_FALSE(auth().isLoading()) << c.what;
        EXPECT_FALSE(auth().isGoogleSignInRunning()) << c.what;
        EXPECT_FALSE(auth().isAuthenticated()) << c.what;
        browser.abort();
    }
}

TEST_F(AuthGoogleSignInTest, CancelEndsTheWaitWithoutAMessage)
{
    backendTakesGoogleSignIns();
    redirectQuery = nullptr; // the student never comes back from the browser
    cancelInBrowser = true;
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(auth().errorMessage());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isGoogleSignInRunning());
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(AuthGoogleSignInTest, SignInThatNeverReturnsEndsAfterItsTimeLimit)
{
    useService(100ms);
    backendTakesGoogleSignIns();
    redirectQuery = nullptr;
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Google Sign-In failed. Please try again."));
    EXPECT_FALSE(auth().isLoading());
    EXPECT_FALSE(auth().isGoogleSignInRunning());
}

// A failed Google sign-in goes to the crash reporter; a cancelled one does not.
TEST_F(AuthGoogleSignInTest, FailuresButNotCancelsReachTheCrashReporter)
{
    CrashReporter::shared().start(CrashReporterSettings{});
    const auto reports = [] {
        return QDir(CrashReporter::reportsFolder()).entryList({QStringLiteral("error-*.json")}, QDir::Files);
    };
    for (const QString &name : reports())
        QFile::remove(CrashReporter::reportsFolder() + name);

    backendTakesGoogleSignIns();
    redirectQuery = nullptr;
    cancelInBrowser = true;
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_TRUE(reports().isEmpty()) << "a cancelled sign-in was reported";
    browser.abort();

    backendTakesGoogleSignIns();
    cancelInBrowser = false;
    redirectQuery = [](const QString &state) { return "error=access_denied&state=" + QUrl::toPercentEncoding(state); };
    QCoro::waitFor(auth().signInWithGoogle());
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Google Sign-In failed. Please try again."));
    EXPECT_EQ(reports().size(), 1);
}
