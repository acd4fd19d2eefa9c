// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Google Calendar's sign-in, tokens, refresh, restore and disconnect against the Google stand-in.
#include "GoogleTestSupport.h"

#include "Platform/NotificationCenter.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace googletest;
using namespace std::chrono_literals;

namespace {

// Everything comes from `GoogleFixture`: the fake Google, `options()`, `connected()`, `opened`,
// `clock` and the stores.
class GoogleSignInTest : public GoogleFixture
{
};

TEST_F(GoogleSignInTest, SignInThroughTheConsentPageConnectsAndKeepsTokensOutOfTheSettingsFile)
{
    google.setUserEmail("ada@example.com");
    // Counts every note posted while signing in. Below, only those about connecting to Google are
    // counted, and there must be exactly one.
    QSignalSpy connectedNotes(&NotificationCenter::shared(), &NotificationCenter::posted);
    // A fresh manager built from the fixture's options, whose browser hook records each URL in
    // `opened`.
    manager = std::make_unique<GoogleCalendarManager>(options());
    manager->authorize();
    // Authentication is already under way before the browser round trip ends. That is why the wait
    // below is needed.
    ASSERT_TRUE(manager->isAuthenticating());
    // Waits for both the connection and the e-mail address. The address comes from Google's
    // answer, so it can arrive after the connection is made.
    ASSERT_TRUE(waitUntil([&] { return manager->isConnected() && !manager->userEmail().isEmpty(); }))
        << manager->errorMessage().toStdString();

    ASSERT_EQ(opened.size(), 1);
    const QUrl url = opened[0];
    EXPECT_EQ(url.path(), QStringLiteral("/o/oauth2/v2/auth"));
    QStringList names;
    for (const auto &item : QUrlQuery(url).queryItems())
        names.append(item.first);
    // QStringList compares in order, so this pins down both the parameter names and their order in
    // the consent URL.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "access_type", "prompt", "state"}));
    const QUrlQuery query(url);
    // Fully decoded, the two scopes read apart with a space. Anything narrower than "calendar"
    // would fail here.
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/userinfo.email");
    EXPECT_EQ(query.queryItemValue("access_type"), "offline");

    EXPECT_FALSE(manager->isAuthenticating());
    EXPECT_EQ(manager->userEmail(), "ada@example.com");
    EXPECT_TRUE(manager->calendarService());
    int didConnect = 0;
    for (const auto &note : connectedNotes)
        didConnect += note[0].toString() == NotificationCenter::googleCalendarDidConnect;
    EXPECT_EQ(didConnect, 1);

    // The exchange carried the same redirect address as the authorization request.
    const auto requests = google.requests();
    // The first call to the token endpoint is the code exchange. It must name the same redirect
    // address as the consent URL, or Google would refuse it.
    const auto exchange = std::find_if(requests.begin(), requests.end(), [](const auto &r) { return r.path == "/token"; });
    ASSERT_NE(exchange, requests.end());
    EXPECT_EQ(exchange->field("redirect_uri"), query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString());

    const auto access = SecretStore::shared().value(GoogleCalendarManager::accessTokenKey);
    const auto refresh = SecretStore::shared().value(GoogleCalendarManager::refreshTokenKey);
    ASSERT_TRUE(access && refresh);
    // Tokens live in SecretStore. The settings file may hold the expiry, but neither token value.
    QFile settings(DefaultsStore::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_FALSE(text.contains(access->toUtf8()));
    EXPECT_FALSE(text.contains(refresh->toUtf8()));
    EXPECT_TRUE(text.contains("google_token_expiry"));
}

TEST_F(GoogleSignInTest, DeniedConsentAndAForgottenBrowserEndTheSignInWithAMessage)
{
    google.setConsent(FakeGoogle::Consent::Deny);
    manager = std::make_unique<GoogleCalendarManager>(options());
    manager->authorize();
    ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticating(); }));
    EXPECT_EQ(manager->errorMessage(),
              "You did not allow Vemparisto to use your Google account. To go on, sign in again and allow access.");
    EXPECT_FALSE(manager->isConnected());

    // The browser still opens, but no one walks the consent page, so no redirect ever arrives. The
    // sign-in can only end through its 50 ms limit.
    walkConsentPage = false;
    auto o = options();
    o.signInTimeout = 50ms;
    manager = std::make_unique<GoogleCalendarManager>(o);
    manager->authorize();
    manager->authorize(); // ignored: one sign-in at a time
    // Two URLs in all: one from the denied sign-in above and one from this manager. The second
    // call added none.
    EXPECT_EQ(opened.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticating(); }));
    EXPECT_EQ(manager->errorMessage(), "The sign-in was not finished in the browser in time. Try again.");
}

TEST_F(GoogleSignInTest, ASignInRefusedWhileConnectedSaysWhyInWordsAndKeepsTheConnection)
{
    // The account is connected first, so the failed sign-in below must leave that connection in
    // place.
    connected();
    // A browser that asks for one scope Google does not know: Google sends the refusal back
    // to the redirect address, its lists of scopes in the description.
    auto o = options();
    o.openBrowser = [this](const QUrl &url) {
        opened.append(url);
        QString query = url.query(QUrl::FullyEncoded);
        // Adds an unknown scope, encoded as "not-a-scope%20", in front of the real scopes.
        // Google's answer then lists it as invalid.
        query.replace(QStringLiteral("scope="), QStringLiteral("scope=not-a-scope%20"));
        QUrl changed = url;
        // StrictMode rejects a malformed query. Checking validity makes sure the changed URL is
        // still a real request.
        changed.setQuery(query, QUrl::StrictMode);
        EXPECT_TRUE(changed.isValid());
        browse(changed);
        return true;
    };
    manager = std::make_unique<GoogleCalendarManager>(o);
    // The new manager picks up the stored tokens, so it starts connected before `authorize()`.
    ASSERT_TRUE(manager->isConnected());
    manager->authorize();
    ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticating(); }));
    EXPECT_EQ(manager->errorMessage(),
              "Google did not accept the access Vemparisto asked for. Google said: “Some requested scopes were invalid.” "
              "Try again. If it happens again, check the Google client Vemparisto is set up with "
              "(VEMPARISTO_GOOGLE_CLIENT_ID).");
    EXPECT_TRUE(manager->isConnected());
    // The failed sign-in is remembered as its own state. The next export clears it, as the check
    // after the sync shows.
    EXPECT_TRUE(manager->signInFailed());

    // An export speaks for itself afterwards.
    QCoro::waitFor(manager->syncAssignments({}, {}));
    EXPECT_FALSE(manager->signInFailed());
}

TEST_F(GoogleSignInTest, WithoutAClientIdNothingStartsAndTheMessageNamesTheVariable)
{
    // With this value, the client id counts as unset.
    ScopedEnvironment noClient{"VEMPARISTO_GOOGLE_CLIENT_ID", "YOUR_GOOGLE_CLIENT_ID"};
    EXPECT_TRUE(GoogleCalendarManager::isClientIDPlaceholder());
    manager = std::make_unique<GoogleCalendarManager>(options());
    manager->authorize();
    // Nothing opens in the browser and nothing is under way. Only the message asks for the
    // variable to be set.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(manager->isAuthenticating());
    EXPECT_EQ(manager->errorMessage(), "Google Calendar is not configured yet. Set VEMPARISTO_GOOGLE_CLIENT_ID in .env.");
}

TEST_F(GoogleSignInTest, FormValuesArriveUnchanged)
{
    // Each pair becomes "name=value". &, =, + and / become %26, %3D, %2B and %2F, a space becomes
    // %20 rather than +, and ~ . _ - are left alone.
    EXPECT_EQ(GoogleCalendarManager::formEncode({{"client_secret", "a&b=c+d/e f~._-"}}),
              QStringList{"client_secret=a%26b%3Dc%2Bd%2Fe%20f~._-"});

    // Over the wire: a secret full of reserved characters still matches at the token endpoint.
    const QByteArray secret = "s&=+/ x";
    ScopedEnvironment withSecret{"VEMPARISTO_GOOGLE_CLIENT_SECRET", secret};
    // The fake's token endpoint accepts only this id and secret. A connection proves the secret
    // arrived byte for byte after encoding.
    google.expectClient("test-client.apps.googleusercontent.com", secret.toStdString());
    manager = std::make_unique<GoogleCalendarManager>(options());
    manager->authorize();
    ASSERT_TRUE(waitUntil([&] { return manager->isConnected() && !manager->userEmail().isEmpty(); }))
        << manager->errorMessage().toStdString();
    // One POST to /token: the code exchange, with no second attempt.
    EXPECT_EQ(google.count("POST", "/token"), 1);
}

TEST_F(GoogleSignInTest, TokenIsRenewedWithSixtySecondsLeftButNotWithSixtyOne)
{
    // The same check on both sides of the limit. With 60 seconds left the token is renewed, and
    // with 61 the stored token is used as it is.
    for (const int left : {60, 61}) {
        // The fake clock is fixed, so the expiry sits at exactly 60 or 61 seconds ahead. Each
        // round reconnects and starts from the same state.
        clock = 1'900'000'000.0;
        GoogleCalendarManager &m = connected();
        DefaultsStore::standard().setString(GoogleCalendarManager::tokenExpiryKey,
                                            DefaultsStore::formatDecimal(*clock + left));
        google.clearRequests();
        const auto token = QCoro::waitFor(m.validAccessToken());
        ASSERT_TRUE(token) << left;
        EXPECT_EQ(google.count("POST", "/token"), left == 60 ? 1 : 0) << left;
        // A renewal gives a token other than the fixture's `accessToken`.
        EXPECT_EQ(*token == accessToken, left == 61) << left;
    }
}

TEST_F(GoogleSignInTest, OnlyADefinitiveRefusalOfTheRefreshDisconnects)
{
    struct Case
    {
        const char *name;
        std::optional<FakeGoogle::Reply> reply; // none: the refresh token is unknown to Google
        bool offline;
        bool staysConnected;
    };
    // Only invalid_grant and 401 count as definitive. A 503, any other 400 and an unreachable
    // endpoint leave the connection and the refresh token as they were.
    const Case cases[] = {
        {"invalid_grant", std::nullopt, false, false},
        {"401", FakeGoogle::Reply{401, R"({"error":"invalid_client"})", {}}, false, false},
        {"503", FakeGoogle::Reply{503, "Service Unavailable", {}}, false, true},
        {"400 other", FakeGoogle::Reply{400, R"({"error":"invalid_request"})", {}}, false, true},
        {"offline", std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        GoogleCalendarManager &m = connected();
        DefaultsStore::standard().remove(GoogleCalendarManager::tokenExpiryKey); // forces a renewal
        std::optional<ScopedEnvironment> unreachable;
        if (c.offline) {
            // A loopback address on port 1, where the renewal is expected to get no answer from
            // Google at all.
            unreachable.emplace("VEMPARISTO_GOOGLE_TOKEN_URL", "http://127.0.0.1:1/token");
        } else if (c.reply) {
            google.queueReply(*c.reply);
        } else {
            // A refresh token the fake does not know. The case is named for the invalid_grant the
            // fake answers with.
            SecretStore::shared().setValue(GoogleCalendarManager::refreshTokenKey, "1//unknown");
        }
        const auto token = QCoro::waitFor(m.validAccessToken());
        EXPECT_FALSE(token) << c.name;
        EXPECT_EQ(m.isConnected(), c.staysConnected) << c.name;
        // The refresh token is dropped together with the connection, and kept whenever the
        // connection stays.
        EXPECT_EQ(SecretStore::shared().contains(GoogleCalendarManager::refreshTokenKey), c.staysConnected) << c.name;
        EXPECT_EQ(m.errorMessage(),
                  c.staysConnected ? QString() : QStringLiteral("Session expired. Please reconnect Google Calendar."))
            << c.name;
    }
}

TEST_F(GoogleSignInTest, RestoreHonoursTheStoredScopeAndSummary)
{
    struct Case
    {
        const char *scope;
        bool connected;
        const char *message;
    };
    // An empty scope or the narrower calendar.events scope forces a reconnect, each with its own
    // message. Only the full "calendar" scope restores the connection.
    const Case cases[] = {
        {"", false, "Google Calendar needs to be reconnected to enable full calendar sync."},
        {"https://www.googleapis.com/auth/calendar.events https://www.googleapis.com/auth/userinfo.email", false,
         "Google Calendar permissions have been updated. Please reconnect to enable full sync."},
        {"https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/userinfo.email", true, ""},
    };
    for (const Case &c : cases) {
        SecretStore::shared().setValues({{GoogleCalendarManager::accessTokenKey, "ya29.stored"},
                                         {GoogleCalendarManager::refreshTokenKey, "1//stored"}});
        // The stored count and last sync date come back only when the restore connects.
        DefaultsStore::standard().setStrings({{GoogleCalendarManager::grantedScopeKey, c.scope},
                                              {GoogleCalendarManager::syncedCountKey, "12"},
                                              {GoogleCalendarManager::lastSyncDateKey, "2025-03-01T10:00:00.000Z"}});
        GoogleCalendarManager m(options());
        EXPECT_EQ(m.isConnected(), c.connected) << c.scope;
        EXPECT_EQ(m.errorMessage(), QString::fromUtf8(c.message)) << c.scope;
        EXPECT_EQ(m.syncedEventCount(), c.connected ? 12 : 0) << c.scope;
        EXPECT_EQ(m.lastSyncDate().isValid(), c.connected) << c.scope;
        if (!c.connected) { // the forced reconnect revoked the stored grant
            EXPECT_TRUE(waitUntil([&] { return google.count("POST", "/revoke") > 0; })) << c.scope;
        }
        // Cleared so that the revoke seen in one case cannot satisfy the next.
        google.clearRequests();
    }

    // The scope from the last case is still stored, so the manager connects. It shows 0 for a
    // count it cannot parse rather than failing.
    DefaultsStore::standard().setString(GoogleCalendarManager::syncedCountKey, "twelve");
    GoogleCalendarManager unreadable(options());
    EXPECT_TRUE(unreadable.isConnected());
    EXPECT_EQ(unreadable.syncedEventCount(), 0);
}

TEST_F(GoogleSignInTest, DisconnectRevokesWithTheTokenInTheBodyAndForgetsEverything)
{
    GoogleCalendarManager &m = connected();
    // A stored event map and calendar id, so the check below can see the disconnect remove them.
    DefaultsStore::standard().setString(GoogleCalendarService::eventMapKey, R"({"1":"e1"})");
    DefaultsStore::standard().setString(GoogleCalendarManager::calendarIdKey, "old");
    const QString refresh = *SecretStore::shared().value(GoogleCalendarManager::refreshTokenKey);
    EXPECT_TRUE(QCoro::waitFor(m.disconnectAndRemoveEvents()));
    EXPECT_FALSE(m.isConnected());
    EXPECT_FALSE(m.calendarService());
    ASSERT_TRUE(waitUntil([&] { return google.count("POST", "/revoke") == 1; }));
    // The revoke is the last request the fake saw. The token goes in the form body, and the query
    // stays empty.
    const auto revoke = google.requests().back();
    EXPECT_TRUE(revoke.query.empty());
    EXPECT_EQ(revoke.field("token"), refresh.toStdString());
    EXPECT_TRUE(google.isRevoked(refresh.toStdString()));
    // Every setting tied to the account is removed, not only the tokens.
    for (const QString &key : {GoogleCalendarManager::tokenExpiryKey, GoogleCalendarManager::grantedScopeKey,
                               GoogleCalendarService::eventMapKey, GoogleCalendarManager::calendarIdKey})
        EXPECT_FALSE(DefaultsStore::standard().contains(key)) << key.toStdString();
    EXPECT_FALSE(SecretStore::shared().contains(GoogleCalendarManager::accessTokenKey));
    EXPECT_FALSE(SecretStore::shared().contains(GoogleCalendarManager::refreshTokenKey));
}

TEST_F(GoogleSignInTest, ARefreshAnsweredAfterADisconnectDoesNotConnectAgain)
{
    GoogleCalendarManager &m = connected();
    DefaultsStore::standard().remove(GoogleCalendarManager::tokenExpiryKey);
    // The refresh is asked for; its answer can only come through the event loop, after this.
    auto pending = m.validAccessToken();
    // The connection ends while the renewal is still waiting for its answer.
    m.endConnection();
    const auto token = QCoro::waitFor(std::move(pending));
    // The late answer neither hands out a token nor brings back the connection or a stored access
    // token.
    EXPECT_FALSE(token);
    EXPECT_FALSE(m.isConnected());
    EXPECT_FALSE(SecretStore::shared().contains(GoogleCalendarManager::accessTokenKey));
}

} // namespace
