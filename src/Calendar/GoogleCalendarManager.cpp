// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarManager.h"

#include "Calendar/OAuthLoopbackServer.h"
#include "Calendar/Pkce.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Workspace.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcGoogleCal, "com.vemparisto.canvas", "GoogleCal")

namespace {

// Space-separated, the form of the OAuth scope parameter; the same text is stored as the granted
// scope and compared in restoreSession.
QString requiredScopeText()
{
    return GoogleCalendarSettings::requiredScopes.join(QLatin1Char(' '));
}

// The prefixed keys of the defaults store (the two tokens live in SecretStore).
QStringList storedDefaultsKeys()
{
    // forget removes exactly these keys, so the service's map of written events goes together with
    // the sign-in data.
    return {GoogleCalendarManager::tokenExpiryKey,   GoogleCalendarManager::userEmailKey,
            GoogleCalendarManager::calendarIdKey,    GoogleCalendarService::eventMapKey,
            GoogleCalendarManager::grantedScopeKey,  GoogleCalendarManager::syncedCountKey,
            GoogleCalendarManager::lastSyncDateKey};
}

// A token answer of the wrong shape: the student reads that it could not be read, the log says how.
GoogleCalendarError unreadableTokenAnswer(const QString &problem)
{
    // The problem goes only into the log and into text; description() shows the student the fixed
    // unreadable sentence.
    qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] The token answer could not be read:" << problem;
    return GoogleCalendarError::invalidResponse(problem);
}

} // namespace

GoogleCalendarManager &GoogleCalendarManager::shared()
{
    // Created on first use and never deleted, so the shared manager lives until the process ends
    // and its destructor never runs.
    static GoogleCalendarManager *instance = new GoogleCalendarManager;
    return *instance;
}

GoogleCalendarManager::GoogleCalendarManager(QObject *parent) : GoogleCalendarManager(Options{}, parent) {}

// Missing hooks get defaults: openBrowser succeeds when Workspace opens the address, and now gives
// wall-clock seconds, so 1500 ms since the epoch becomes 1.5.
GoogleCalendarManager::GoogleCalendarManager(Options options, QObject *parent)
    : CalendarManagerState(parent), m_options(std::move(options))
{
    if (!m_options.openBrowser)
        m_options.openBrowser = [](const QUrl &url) { return Workspace::shared().openUrl(url).has_value(); };
    if (!m_options.now)
        m_options.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    // A stored sign-in is restored here, so state is already current when the first caller reads
    // it.
    restoreSession();
}

GoogleCalendarManager::~GoogleCalendarManager()
{
    // Cancels whatever the service is still doing before the manager goes away.
    if (m_service)
        m_service->cancel();
}

double GoogleCalendarManager::now() const
{
    // Seconds since the epoch, the same unit as the stored token expiry.
    return m_options.now();
}

bool GoogleCalendarManager::isClientIDPlaceholder()
{
    return GoogleCalendarSettings::isPlaceholder(GoogleCalendarSettings::current().clientId);
}

// Only values are percent-encoded; keys are fixed ASCII names. ("scope", "a b") gives
// "scope=a%20b", and callers join the parts with &.
QStringList GoogleCalendarManager::formEncode(const QList<std::pair<QString, QString>> &fields)
{
    QStringList out;
    for (const auto &[key, value] : fields)
        out.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return out;
}

// Sign-in

void GoogleCalendarManager::authorize()
{
    // A second call while the browser flow is open would replace the listener and the PKCE
    // verifier, so it is dropped.
    if (m_isAuthenticating) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] authorize() called while already authenticating — ignoring";
        return;
    }
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    // Nothing is started without a real client ID: no listener and no browser.
    if (GoogleCalendarSettings::isPlaceholder(settings.clientId)) {
        failSignIn(QStringLiteral("Google Calendar is not configured yet. Set VEMPARISTO_GOOGLE_CLIENT_ID in .env."));
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Client ID is placeholder — aborting authorize()";
        Q_EMIT stateChanged();
        return;
    }
    m_isAuthenticating = true;
    m_errorMessage.clear();
    Q_EMIT stateChanged();

    // The verifier stays in m_codeVerifier until the code exchange sends it; only its S256
    // challenge goes into the browser address.
    m_codeVerifier = Pkce::makeCodeVerifier();
    const QString challenge = Pkce::codeChallenge(m_codeVerifier);
    const QString state = Pkce::makeState();
    // An older listener is stopped first; its late result is then ignored because
    // handleSignInResult compares the server pointer.
    stopSignInServer();
    auto *server = new OAuthLoopbackServer(state, this);
    m_signInServer = server;
    // Both pointers are guarded because the listener's callback and the timer can fire after the
    // manager or the listener is gone.
    QPointer<GoogleCalendarManager> self(this);
    QPointer<OAuthLoopbackServer> guardedServer(server);
    server->start([self, guardedServer](const OAuthLoopbackServer::Result &result) {
        // The listener may answer from its own context: hand the result to the manager's thread.
        if (!self)
            return;
        // Queued so that handleSignInResult always runs in the manager's thread, after start() has
        // returned.
        QMetaObject::invokeMethod(self.data(), [self, guardedServer, result] {
            if (self && guardedServer)
                self->handleSignInResult(guardedServer.data(), result);
        }, Qt::QueuedConnection);
    });
    // A port of zero or below means the listener could not bind, so there is no redirect address
    // to give Google.
    if (server->port() <= 0) {
        failSignIn(QStringLiteral("Failed to start OAuth callback server."));
        m_isAuthenticating = false;
        stopSignInServer();
        Q_EMIT stateChanged();
        return;
    }
    // The exchange must send this same redirect address, so handleSignInResult reads it back from
    // the listener.
    const QString redirectUri = server->redirectUri();
    QUrlQuery query;
    // access_type offline together with prompt consent asks Google for a refresh token; state is
    // the same value the listener was built with.
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), requiredScopeText()},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), state},
    };
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl url = settings.authUrl;
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // A configured auth address without a host cannot be opened, so the flow stops here and the
    // listener is stopped.
    if (!url.isValid() || url.host().isEmpty()) {
        failSignIn(QStringLiteral("Failed to build authorization URL."));
        m_isAuthenticating = false;
        stopSignInServer();
        Q_EMIT stateChanged();
        return;
    }
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("🔐 [GoogleCal] Starting OAuth flow (loopback on port %1)").arg(server->port());
    // Only the first 20 characters of the client ID go to the log; the full address is logged
    // through Log::redactUrl.
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Client ID:" << settings.clientId.left(20) + QStringLiteral("…");
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Redirect URI:" << redirectUri;
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Scopes:" << requiredScopeText();
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Auth URL:" << Log::redactUrl(url);

    // A sign-in left in the browser ends on its own.
    QTimer::singleShot(m_options.signInTimeout, server, [self, guardedServer] {
        // The timer is parented to the listener, so it dies with it; it acts only while that
        // listener is still the current one and has not finished, and then feeds a timedOut error
        // through the usual result path.
        if (self && guardedServer && self->m_signInServer == guardedServer && !guardedServer->hasCompleted())
            self->handleSignInResult(guardedServer.data(),
                                     std::unexpected(OAuthLoopbackError::timedOut()));
    });
    // If no browser opens, the listener is stopped so it does not wait for a callback that cannot
    // come.
    if (!m_options.openBrowser(url)) {
        failSignIn(QStringLiteral("Could not open the browser for the Google sign-in."));
        m_isAuthenticating = false;
        stopSignInServer();
        Q_EMIT stateChanged();
    }
}

void GoogleCalendarManager::failSignIn(const QString &message)
{
    // The message lands both in the general error and in m_signInFailure, which a later sync,
    // unlike m_errorMessage, does not clear.
    m_errorMessage = message;
    m_signInFailure = message;
}

void GoogleCalendarManager::stopSignInServer()
{
    if (!m_signInServer)
        return;
    // The member is cleared before stop(), so anything the listener reports while stopping fails
    // the pointer check in handleSignInResult; deleteLater is needed because this can run inside
    // the listener's own timer.
    OAuthLoopbackServer *server = m_signInServer;
    m_signInServer = nullptr;
    server->stop();
    server->deleteLater();
}

void GoogleCalendarManager::handleSignInResult(OAuthLoopbackServer *server,
                                               const std::expected<QString, OAuthLoopbackError> &result)
{
    // A listener replaced by a newer sign-in, or already stopped, no longer matches
    // m_signInServer.
    if (server != m_signInServer)
        return; // a listener that a newer sign-in replaced
    // Read before stopSignInServer hands the listener to deleteLater.
    const QString redirectUri = server->redirectUri();
    m_isAuthenticating = false;
    stopSignInServer();
    if (!result) {
        // A cancelled sign-in leaves no error message; any other listener error becomes the
        // student's message.
        if (result.error().kind == OAuthLoopbackError::Kind::Cancelled) {
            qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] User cancelled login";
        } else {
            failSignIn(result.error().description());
            qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Auth error:" << m_errorMessage;
        }
        Q_EMIT stateChanged();
        return;
    }
    Q_EMIT stateChanged();
    qCInfo(lcGoogleCal).noquote() << "✅ [GoogleCal] Got auth code via loopback, exchanging for tokens…";
    // The exchange task is not awaited; it goes on after this returns and reports through
    // stateChanged.
    exchangeCodeForTokens(*result, redirectUri);
}

QCoro::Task<void> GoogleCalendarManager::exchangeCodeForTokens(QString code, QString redirectUri)
{
    QPointer<GoogleCalendarManager> self(this);
    // Without a verifier from authorize() the token endpoint cannot accept the code, so the
    // exchange is not attempted.
    if (m_codeVerifier.isEmpty()) {
        failSignIn(QStringLiteral("Missing PKCE verifier."));
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] exchangeCodeForTokens: missing PKCE verifier";
        Q_EMIT stateChanged();
        co_return;
    }
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Exchanging auth code for tokens (redirect:" << redirectUri + QLatin1Char(')');
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    QList<std::pair<QString, QString>> fields{{QStringLiteral("client_id"), settings.clientId},
                                              {QStringLiteral("code"), code},
                                              {QStringLiteral("code_verifier"), m_codeVerifier},
                                              {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                              {QStringLiteral("redirect_uri"), redirectUri}};
    if (!settings.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), settings.clientSecret});
    const auto response = co_await tokenRequest(fields);
    // The manager may have been destroyed while the request ran; self is checked after each await.
    if (!self)
        co_return;
    if (!response) {
        failSignIn(QStringLiteral("Token exchange failed: ") + response.error().description());
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Token exchange failed:" << response.error().description();
        Q_EMIT stateChanged();
        co_return;
    }
    qCInfo(lcGoogleCal).noquote()
        << QStringLiteral("✅ [GoogleCal] Token exchange succeeded — accessToken: %1 chars, refreshToken: %2, expiresIn: %3")
               .arg(response->accessToken.size())
               .arg(response->refreshToken ? QStringLiteral("present") : QStringLiteral("MISSING"))
               .arg(response->expiresIn.value_or(-1));
    // storeTokens has already set the error; the verifier is then kept.
    if (!storeTokens(*response, false))
        co_return;
    // The verifier is single-use: it is cleared once its tokens are stored.
    m_codeVerifier.clear();
    // A failed e-mail lookup only logs; the connection stands either way.
    co_await fetchUserEmail();
    if (!self)
        co_return;
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("✅ [GoogleCal] Auth complete — isConnected: %1, service: %2")
                                         .arg(m_isConnected ? QStringLiteral("true") : QStringLiteral("false"),
                                              m_service ? QStringLiteral("ready") : QStringLiteral("nil"));
    // Posted only if no disconnect happened while the e-mail address was fetched.
    if (m_isConnected)
        NotificationCenter::shared().post(NotificationCenter::googleCalendarDidConnect);
}

QCoro::Task<GoogleResult<GoogleCalendarManager::TokenResponse>>
GoogleCalendarManager::tokenRequest(QList<std::pair<QString, QString>> fields)
{
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    // A token address that may not carry credentials is refused before anything is sent, with an
    // error that names an insecure address.
    if (!NetworkSession::mayCarryCredentials(settings.tokenUrl))
        co_return std::unexpected(GoogleCalendarError::insecureAddress(QStringLiteral("The Google token address is not secure.")));
    // Looks a field up for the log only; "?" marks a field that is not there. The code, the
    // verifier and the tokens are never logged.
    const auto value = [&](const QString &name) {
        for (const auto &[key, text] : fields) {
            if (key == name)
                return text;
        }
        return QStringLiteral("?");
    };
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("🔐 [GoogleCal] Token request — grant_type: %1, redirect_uri: %2")
                                         .arg(value(QStringLiteral("grant_type")), value(QStringLiteral("redirect_uri")));
    QNetworkRequest request(settings.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    HttpRequestOptions options;
    options.method = "POST";
    options.body = formEncode(fields).join(QLatin1Char('&')).toUtf8();
    options.timeout = m_options.requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    if (response.isTransportFailure()) {
        // A time-out gets its own sentence; other transport failures pass on the network layer's
        // text.
        const QString why = response.timedOut ? QStringLiteral("The request timed out.") : response.errorString;
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Token request got no answer:" << why;
        co_return std::unexpected(GoogleCalendarError::networkError(why));
    }
    // Parsing with exceptions off gives a discarded value for a body that is not JSON, which then
    // fails every is_object check below.
    const auto document = nlohmann::json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    // Only 200 is success; any other status, including other 2xx codes, is a refusal.
    if (response.status != 200) {
        // A refusal's body names the problem, never a token.
        qCWarning(lcGoogleCal).noquote() << QStringLiteral("❌ [GoogleCal] Token request failed (HTTP %1): %2")
                                                .arg(response.status)
                                                .arg(GoogleCalendarError::bodyForLog(response.body));
        QString reason;
        // The top-level error string becomes the reason, so a 400 {"error":"invalid_grant"} is a
        // definitive refusal and maps to accessRevoked.
        if (document.is_object() && document.contains("error") && document["error"].is_string())
            reason = QString::fromStdString(document["error"].get<std::string>());
        co_return std::unexpected(
            GoogleCalendarError::authFailed(GoogleCalendarError::googleMessage(document), response.status, reason));
    }
    qCInfo(lcGoogleCal).noquote() << "✅ [GoogleCal] Token request succeeded (HTTP 200)";
    if (!document.is_object())
        co_return std::unexpected(unreadableTokenAnswer(QStringLiteral("malformed JSON")));
    const auto member = [&](const char *key) -> const nlohmann::json * {
        const auto it = document.find(key);
        // A member set to null counts as absent, so {"refresh_token":null} means no refresh token
        // rather than a wrong type.
        return it == document.end() || it->is_null() ? nullptr : &*it;
    };
    TokenResponse token;
    const auto *access = member("access_token");
    // An empty access token is as unusable as a missing one.
    if (!access || !access->is_string() || access->get<std::string>().empty())
        co_return std::unexpected(unreadableTokenAnswer(QStringLiteral("missing access_token")));
    token.accessToken = QString::fromStdString(access->get<std::string>());
    if (const auto *expires = member("expires_in")) {
        // expires_in must be a JSON integer: 3600 passes, while 3600.0 or "3600" make the whole
        // answer unreadable.
        if (!expires->is_number_integer())
            co_return std::unexpected(unreadableTokenAnswer(QStringLiteral("expires_in is not an integer")));
        token.expiresIn = expires->get<qint64>();
    }
    if (const auto *refresh = member("refresh_token")) {
        if (!refresh->is_string())
            co_return std::unexpected(unreadableTokenAnswer(QStringLiteral("refresh_token is not a string")));
        token.refreshToken = QString::fromStdString(refresh->get<std::string>());
    }
    co_return token;
}

bool GoogleCalendarManager::storeTokens(const TokenResponse &response, bool isRefresh)
{
    std::map<QString, QString> secrets{{accessTokenKey, response.accessToken}};
    // The refresh token is written only when the answer has one, so a refresh answer without it
    // puts no refresh entry in the map; its absence is warned about only on a first sign-in.
    if (response.refreshToken)
        secrets[refreshTokenKey] = *response.refreshToken;
    else if (!isRefresh)
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] No refresh token in response";
    // The required scopes are stored as granted, and restoreSession compares them on the next
    // start.
    QList<std::pair<QString, QString>> values{{grantedScopeKey, requiredScopeText()}};
    // The expiry is stored as an absolute time: now 1000.0 and expires_in 3600 store 4600. Without
    // expires_in the stored expiry is left as it was.
    if (response.expiresIn)
        values.append({tokenExpiryKey, DefaultsStore::formatDecimal(now() + double(*response.expiresIn))});
    auto stored = SecretStore::shared().setValues(secrets);
    // Defaults are written only after the secrets succeeded.
    if (stored)
        stored = DefaultsStore::standard().setStrings(values);
    if (!stored) {
        // Without stored tokens the connection would not survive the next request.
        m_errorMessage = storageErrorMessage(stored.error());
        // A failed renewal sets only the general error; a first sign-in also records it as a
        // sign-in failure.
        if (!isRefresh)
            failSignIn(m_errorMessage);
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Could not store the Google tokens:" << m_errorMessage;
        Q_EMIT stateChanged();
        return false;
    }
    m_isConnected = true;
    // Each successful store replaces the service with a new one built from the current settings.
    m_service = std::make_shared<GoogleCalendarService>(this, GoogleCalendarSettings::current(), m_options.retry);
    Q_EMIT stateChanged();
    return true;
}

QCoro::Task<void> GoogleCalendarManager::fetchUserEmail()
{
    // m_connection is sampled before the await; forget increments it, so a disconnect during the
    // lookup keeps the result from being stored.
    QPointer<GoogleCalendarManager> self(this);
    const quint64 connection = m_connection;
    const auto token = co_await validAccessToken();
    if (!self || !token || connection != m_connection)
        co_return;
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    const QUrl url = settings.api(QStringLiteral("/oauth2/v2/userinfo"));
    // Quietly skipped when the API address may not carry the token.
    if (!NetworkSession::mayCarryCredentials(url))
        co_return;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    HttpRequestOptions options;
    options.timeout = m_options.requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    if (!self || connection != m_connection)
        co_return;
    if (response.isTransportFailure()) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] Could not fetch user email:" << response.errorString;
        co_return;
    }
    const auto document = nlohmann::json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (document.is_discarded()) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] Could not fetch user email: the answer is not JSON";
        co_return;
    }
    // Any status other than 200, or an answer without a string email, leaves the stored address as
    // it was.
    if (response.status == 200 && document.is_object() && document.contains("email") && document["email"].is_string()) {
        m_userEmail = QString::fromStdString(document["email"].get<std::string>());
        // Persisted so that restoreSession can show it on the next start.
        DefaultsStore::standard().setString(userEmailKey, m_userEmail);
        qCInfo(lcGoogleCal).noquote() << "✅ [GoogleCal] User e-mail address received";
        Q_EMIT stateChanged();
    }
}

// Tokens

QCoro::Task<GoogleResult<void>> GoogleCalendarManager::refreshAccessToken()
{
    QPointer<GoogleCalendarManager> self(this);
    // Callers that arrive during a renewal wait for refreshFinished and take m_lastRefresh, which
    // is set just before that signal.
    if (m_refreshing) {
        // One renewal at a time: the others wait for its outcome.
        co_await qCoro(this, &GoogleCalendarManager::refreshFinished);
        if (!self || !m_lastRefresh)
            co_return std::unexpected(GoogleCalendarError::notAuthenticated());
        co_return *m_lastRefresh;
    }
    // Without a refresh token nothing can be renewed, so the connection ends and any stored access
    // token is revoked.
    const auto refreshToken = SecretStore::shared().value(refreshTokenKey);
    if (!refreshToken || refreshToken->isEmpty()) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] No refresh token — disconnecting";
        endConnection();
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    }
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    QList<std::pair<QString, QString>> fields{{QStringLiteral("client_id"), settings.clientId},
                                              {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                              {QStringLiteral("refresh_token"), *refreshToken}};
    if (!settings.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), settings.clientSecret});
    // Set right before the request, so the early returns above never leave it set.
    m_refreshing = true;
    // Sampled so that a disconnect during the request is noticed.
    const quint64 connection = m_connection;
    const auto response = co_await tokenRequest(fields);
    if (!self)
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    // Default-constructed, this holds success; each failure path below replaces it.
    GoogleResult<void> outcome;
    if (connection != m_connection) {
        // Disconnected meanwhile: a late answer must not connect again.
        outcome = std::unexpected(GoogleCalendarError::notAuthenticated());
    } else if (response) {
        if (storeTokens(*response, true))
            qCInfo(lcGoogleCal).noquote() << "✅ [GoogleCal] Token refreshed";
        else
            outcome = std::unexpected(GoogleCalendarError::notAuthenticated());
    } else {
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Token refresh failed:" << response.error().description();
        outcome = std::unexpected(response.error());
        // Only a definitive refusal ends the connection; the message is set after endConnection
        // because forget clears it.
        if (response.error().isDefinitiveRefusal()) {
            endConnection();
            m_errorMessage = QStringLiteral("Session expired. Please reconnect Google Calendar.");
            Q_EMIT stateChanged();
        }
        // Offline, timed out or a server fault: the grant may still be good, so stay connected.
    }
    // Flag, outcome and signal in this order: waiters woken by the signal must find the flag clear
    // and the new outcome stored.
    m_refreshing = false;
    m_lastRefresh = outcome;
    Q_EMIT refreshFinished();
    co_return outcome;
}

QCoro::Task<GoogleResult<QString>> GoogleCalendarManager::validAccessToken(QString refusedToken)
{
    QPointer<GoogleCalendarManager> self(this);
    // Each call reads the token from storage, so a renewal done by any caller is seen at once.
    const auto token = SecretStore::shared().value(accessTokenKey);
    if (!token || token->isEmpty()) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] validAccessToken: no token in storage";
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    }
    // A caller whose token was just refused passes it here: a different stored token means another
    // request already renewed it, and the same one forces a refresh whatever the expiry says.
    if (!refusedToken.isEmpty()) {
        if (*token != refusedToken)
            co_return *token; // renewed by another request meanwhile
    } else {
        // A missing or unreadable expiry is treated as expired.
        const auto expiry = DefaultsStore::parseDecimal(DefaultsStore::standard().string(tokenExpiryKey).value_or(QString()));
        if (!expiry) {
            qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] No expiry timestamp found, attempting refresh";
        } else {
            const double remaining = *expiry - now();
            // Tokens are renewed a minute early: with expiry 4600 and now 4550, 50 seconds remain
            // and a refresh runs.
            if (remaining > 60)
                co_return *token;
            qCInfo(lcGoogleCal).noquote() << QStringLiteral("🔄 [GoogleCal] Access token expired (%1s ago), refreshing…")
                                                 .arg(-remaining, 0, 'f', 0);
        }
    }
    const auto refreshed = co_await refreshAccessToken();
    if (!self)
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    if (!refreshed)
        co_return std::unexpected(refreshed.error());
    // The renewed token is read back from storage, where storeTokens put it.
    const auto fresh = SecretStore::shared().value(accessTokenKey);
    if (!fresh || fresh->isEmpty())
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    co_return *fresh;
}

// Disconnect and restore

QCoro::Task<void> GoogleCalendarManager::revoke(QString token)
{
    const GoogleCalendarSettings settings = GoogleCalendarSettings::current();
    // Skipped when the revoke address may not carry credentials; the local sign-in is already gone
    // by then.
    if (!NetworkSession::mayCarryCredentials(settings.revokeUrl))
        co_return;
    // The token goes in the body, never in the address (addresses end up in logs and proxies).
    QNetworkRequest request(settings.revokeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    HttpRequestOptions options;
    options.method = "POST";
    options.body = formEncode({{QStringLiteral("token"), token}}).join(QLatin1Char('&')).toUtf8();
    options.timeout = m_options.requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    // The answer is only logged; nothing depends on whether the revocation succeeded.
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Revocation answered" << response.status;
}

void GoogleCalendarManager::forget()
{
    // Incrementing the counters makes every awaiting task that sampled them drop its result:
    // syncs, e-mail lookups, renewals, removals and imports compare them after their awaits.
    ++m_connection;
    ++m_importRequest;
    if (m_service)
        m_service->cancel();
    m_service.reset();
    // Both tokens and every key of storedDefaultsKeys are removed, so restoreSession finds nothing
    // on the next start.
    SecretStore::shared().removeAll({accessTokenKey, refreshTokenKey});
    DefaultsStore::standard().removeAll(storedDefaultsKeys());
    m_isConnected = false;
    // Cleared here too, so a disconnect overtaken by forget leaves no flag set.
    m_isDisconnecting = false;
    m_disconnectFailed = false;
    m_userEmail.clear();
    m_lastSyncDate = QDateTime();
    m_syncedEventCount = 0;
    m_failedEventCount = 0;
    m_errorMessage.clear();
    forgetImports();
    Q_EMIT stateChanged();
}

void GoogleCalendarManager::endConnection()
{
    // The returned task is not awaited; forget has run by the time this returns, while the
    // revocation may still be on its way.
    endConnectionAndRevoke();
}

// The refresh token is preferred; the access token is used only when no refresh token is stored,
// and an empty string when neither is, which skips the revocation.
QCoro::Task<void> GoogleCalendarManager::endConnectionAndRevoke()
{
    // The refresh token ends the whole grant; the access token does too when it is all we have.
    const auto token = SecretStore::shared().value(refreshTokenKey).value_or(
        SecretStore::shared().value(accessTokenKey).value_or(QString()));
    // The local sign-in is forgotten before the revocation is sent, so it does not depend on
    // Google answering.
    forget();
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Disconnected";
    if (!token.isEmpty())
        co_await revoke(token);
}

void GoogleCalendarManager::disconnect()
{
    disconnectAndRemoveEvents();
}

QCoro::Task<bool> GoogleCalendarManager::disconnectAndRemoveEvents()
{
    QPointer<GoogleCalendarManager> self(this);
    // A second disconnect while one runs returns false at once.
    if (m_isDisconnecting)
        co_return false;
    // A disconnect ends once Google has answered the revocation: it ends the whole grant, so one
    // still on its way could end a connection the student makes right after.
    if (!m_service) {
        // With no service there are no synced events to remove, so only the sign-in ends.
        co_await endConnectionAndRevoke();
        co_return true;
    }
    m_isDisconnecting = true;
    m_disconnectFailed = false;
    m_errorMessage.clear();
    // Drops the result of any import still running.
    ++m_importRequest;
    Q_EMIT stateChanged();
    qCInfo(lcGoogleCal).noquote() << "🔐 [GoogleCal] Disconnecting — removing the synced events";
    // A running export stops first, so that nothing it writes lands after the removal.
    m_service->cancel();
    // After the cancel, the loop wakes on each stateChanged until syncAssignments clears
    // m_isSyncing.
    while (self && m_isSyncing)
        co_await qCoro(this, &CalendarManagerState::stateChanged);
    if (!self)
        co_return false;
    const quint64 connection = m_connection;
    // The old service was cancelled above, so the removal uses a new one.
    auto service = std::make_shared<GoogleCalendarService>(this, GoogleCalendarSettings::current(), m_options.retry);
    m_service = service;
    const auto removed = co_await service->removeWrittenEvents();
    if (!self)
        co_return false;
    // If the connection ended during the removal, the result is whether it is now disconnected.
    if (connection != m_connection)
        co_return !m_isConnected; // ended meanwhile (a refused token refresh)
    m_isDisconnecting = false;
    // A sign-in that vanished from storage meanwhile counts as signed out, and the disconnect then
    // completes even though the removal failed.
    const bool signedOut = !SecretStore::shared().contains(accessTokenKey) && !SecretStore::shared().contains(refreshTokenKey);
    // A failed removal keeps the connection, so the student can retry while the events can still
    // be reached.
    if (!removed && !signedOut) {
        m_disconnectFailed = true;
        m_errorMessage = QStringLiteral("Could not remove the synced events from Google Calendar, so it is still connected. ")
                         + removed.error().description();
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Disconnect: could not remove the synced events:"
                                         << removed.error().description();
        Q_EMIT stateChanged();
        co_return false;
    }
    // Without a sign-in (another part of the app wiped it meanwhile) nothing more can be removed.
    co_await endConnectionAndRevoke();
    co_return true;
}

void GoogleCalendarManager::restoreSession()
{
    // A session is restored only when both tokens are stored and non-empty; otherwise the manager
    // stays disconnected without touching storage.
    const auto access = SecretStore::shared().value(accessTokenKey);
    const auto refresh = SecretStore::shared().value(refreshTokenKey);
    if (!access || !refresh || access->isEmpty() || refresh->isEmpty())
        return;
    const QString required = requiredScopeText();
    const QString granted = DefaultsStore::standard().string(grantedScopeKey).value_or(QString());
    // Tokens stored without a granted scope are revoked and forgotten; the message is set after
    // endConnection so that forget's clearing does not erase it.
    if (granted.isEmpty()) {
        qCWarning(lcGoogleCal).noquote() << "⚠️ [GoogleCal] No stored scope — pre-migration session. Forcing re-auth.";
        endConnection();
        m_errorMessage = QStringLiteral("Google Calendar needs to be reconnected to enable full calendar sync.");
        Q_EMIT stateChanged();
        return;
    }
    // Tokens granted with calendar.events while the required scopes no longer name it are replaced
    // through a new sign-in.
    if (!required.contains(QStringLiteral("calendar.events")) && granted.contains(QStringLiteral("calendar.events"))) {
        qCWarning(lcGoogleCal).noquote() << QStringLiteral("⚠️ [GoogleCal] Scope migration needed: stored '%1' → required '%2'. Forcing re-auth.")
                                                .arg(granted, required);
        endConnection();
        m_errorMessage = QStringLiteral("Google Calendar permissions have been updated. Please reconnect to enable full sync.");
        Q_EMIT stateChanged();
        return;
    }
    m_isConnected = true;
    m_userEmail = DefaultsStore::standard().string(userEmailKey).value_or(QString());
    m_service = std::make_shared<GoogleCalendarService>(this, GoogleCalendarSettings::current(), m_options.retry);
    // The count must be digits with an optional sign, and toInt must fit it into an int: "12" is
    // restored, while "1e3" or "99999999999" leave the count at zero.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString count = DefaultsStore::standard().string(syncedCountKey).value_or(QString());
    bool ok = false;
    const int value = count.toInt(&ok);
    if (decimal.match(count).hasMatch() && ok)
        m_syncedEventCount = value;
    // Read in the ISODateWithMs form that syncAssignments writes; an invalid date leaves
    // m_lastSyncDate unset.
    const QDateTime last =
        QDateTime::fromString(DefaultsStore::standard().string(lastSyncDateKey).value_or(QString()), Qt::ISODateWithMs);
    if (last.isValid())
        m_lastSyncDate = last;
    qCInfo(lcGoogleCal).noquote() << "✅ [GoogleCal] Restored session";
    Q_EMIT stateChanged();
}

// Calendar operations

QCoro::Task<void> GoogleCalendarManager::syncAssignments(QList<CanvasAssignment> assignments,
                                                         QHash<qint64, QString> courseNames)
{
    QPointer<GoogleCalendarManager> self(this);
    // A local copy keeps this service alive even if a disconnect replaces m_service meanwhile.
    const std::shared_ptr<GoogleCalendarService> service = m_service;
    if (!service) {
        m_errorMessage = QStringLiteral("Not connected to Google Calendar.");
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] syncAssignments: calendarService is nil — not connected";
        Q_EMIT stateChanged();
        co_return;
    }
    // A sync during a disconnect could write events that the disconnect has just removed.
    if (m_isSyncing || m_isDisconnecting) {
        qCInfo(lcGoogleCal).noquote() << "⚠️ [GoogleCal] syncAssignments: already syncing — skipping";
        co_return;
    }
    m_isSyncing = true;
    m_errorMessage.clear();
    m_disconnectFailed = false;
    m_failedEventCount = 0;
    Q_EMIT stateChanged();
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("🔄 [GoogleCal] Starting sync — total assignments: %1, courses: %2")
                                         .arg(assignments.size())
                                         .arg(courseNames.size());
    QList<CanvasAssignment> dated;
    for (const CanvasAssignment &assignment : assignments) {
        // Only assignments for which DueDateCache::date gives a value are sent.
        if (assignment.dueAt && DueDateCache::shared().date(*assignment.dueAt))
            dated.append(assignment);
    }
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("🔄 [GoogleCal] Assignments with due dates: %1 (filtered from %2)")
                                         .arg(dated.size())
                                         .arg(assignments.size());
    // An empty list is still sent, so the service removes the events it wrote before.
    if (dated.isEmpty()) {
        // The events written for work that is now submitted (or has lost its date) still go.
        qCInfo(lcGoogleCal).noquote() << "⚠️ [GoogleCal] No assignments with due dates to sync — removing the old events";
    }
    const quint64 connection = m_connection;
    const auto result = co_await service->syncAssignments(dated, courseNames);
    if (!self)
        co_return;
    // Cleared before the checks below, so a disconnect waiting on stateChanged always wakes to a
    // cleared flag.
    m_isSyncing = false;
    // A disconnect during the run changes m_connection or cancels the service; then counts, date
    // and error are left untouched.
    if (connection != m_connection || service->isCancelled()) {
        Q_EMIT stateChanged(); // disconnected meanwhile: the run's outcome is not the student's any more
        co_return;
    }
    if (result) {
        m_syncedEventCount = result->synced;
        m_failedEventCount = result->failedEvents();
        m_lastSyncDate = QDateTime::currentDateTimeUtc();
        // Persisted in the forms restoreSession reads back.
        DefaultsStore::standard().setStrings({{syncedCountKey, QString::number(result->synced)},
                                              {lastSyncDateKey, m_lastSyncDate.toString(Qt::ISODateWithMs)}});
        // A run that succeeded overall can still carry a problem, such as writes or removals that
        // failed.
        m_errorMessage = result->problem();
        if (!m_errorMessage.isEmpty()) {
            qCWarning(lcGoogleCal).noquote() << QStringLiteral("⚠️ [GoogleCal] Sync incomplete — %1 events synced, %2 not written, "
                                                               "%3 not removed, extra calendar left: %4")
                                                    .arg(result->synced)
                                                    .arg(result->failedWrites)
                                                    .arg(result->failedRemovals)
                                                    .arg(result->extraCalendarLeft ? QStringLiteral("yes") : QStringLiteral("no"));
        } else {
            qCInfo(lcGoogleCal).noquote()
                << QStringLiteral("✅ [GoogleCal] Sync complete — %1 events synced to Google Calendar").arg(result->synced);
        }
    } else {
        // On failure the synced count and last date keep their earlier values, and the failed
        // count stays at zero.
        m_errorMessage = QStringLiteral("Sync failed: ") + result.error().description();
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Sync failed:" << result.error().description();
    }
    Q_EMIT stateChanged();
}

QCoro::Task<void> GoogleCalendarManager::importPersonalEvents(QDateTime referenceDate)
{
    QPointer<GoogleCalendarManager> self(this);
    const std::shared_ptr<GoogleCalendarService> service = m_service;
    if (!service || !m_isConnected) {
        qCInfo(lcGoogleCal).noquote() << QStringLiteral("⚠️ [GoogleCal] importPersonalEvents: not connected (service: %1, connected: %2)")
                                             .arg(service ? QStringLiteral("yes") : QStringLiteral("nil"),
                                                  m_isConnected ? QStringLiteral("yes") : QStringLiteral("no"));
        co_return;
    }
    // The window is built from the local calendar day of the reference date.
    const QDate day = referenceDate.toLocalTime().date();
    if (!day.isValid())
        co_return;
    // From a month before to two months after, at local midnight: a reference of 15 March gives 15
    // February 00:00 to 15 May 00:00.
    const QDateTime start = day.addMonths(-1).startOfDay();
    const QDateTime end = day.addMonths(2).startOfDay();
    if (!start.isValid() || !end.isValid())
        co_return;
    qCInfo(lcGoogleCal).noquote() << "📅 [GoogleCal] Importing personal events from" << start.toString(Qt::ISODate) << "to"
                                  << end.toString(Qt::ISODate);
    // Each import takes a new number, so a later import or a disconnect makes this one's result
    // stale.
    const quint64 request = ++m_importRequest;
    const quint64 connection = m_connection;
    const auto calendars = co_await service->fetchPersonalEvents(start, end);
    // Only the latest import of the current connection is shown.
    if (!self || request != m_importRequest || connection != m_connection)
        co_return;
    if (!calendars) {
        qCWarning(lcGoogleCal).noquote() << "❌ [GoogleCal] Failed to import personal events:" << calendars.error().description();
        // failImport receives only the student's sentence.
        failImport(calendars.error().description());
        co_return;
    }
    publishImport(*calendars);
    qCInfo(lcGoogleCal).noquote() << QStringLiteral("📅 [GoogleCal] Imported %1 personal events").arg(importedEvents().size());
}
