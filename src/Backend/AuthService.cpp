// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AuthService.h"

#include "Backend/AuthServiceLog.h"
#include "Backend/BackendSettings.h"
#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/OpenProblem.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QJSEngine>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcAuthService, "com.vemparisto.canvas", "AuthService")

using nlohmann::json;

// ---- AuthError ----

AuthError AuthError::server(QString message, std::optional<QString> code, int status)
{
    AuthError error;
    error.kind = Kind::Server;
    error.message = std::move(message);
    error.code = std::move(code);
    error.status = status;
    return error;
}

AuthError AuthError::network(QString description, bool timedOut)
{
    AuthError error;
    error.kind = Kind::Network;
    error.message = std::move(description);
    error.timedOut = timedOut;
    return error;
}

AuthError AuthError::noToken()
{
    AuthError error;
    error.kind = Kind::NoToken;
    return error;
}

AuthError AuthError::storage(StorageError cause)
{
    AuthError error;
    error.kind = Kind::Storage;
    // The message is the store's own cause text, so callers can show it unchanged, as isShownAsIs
    // allows.
    error.message = storageErrorMessage(cause);
    return error;
}

bool AuthError::isDefinitiveRefusal() const
{
    // Only backend answers can be refusals: 401 gives true, 500 gives false, and a Network error
    // gives false whatever its status.
    if (kind != Kind::Server)
        return false;
    if (status == 400 || status == 401 || status == 403)
        return true;
    // A successful status whose reply carries "error": the backend refused in words.
    return status == 0 && code.has_value();
}

// ---- Shared instance ----

namespace {

std::unique_ptr<AuthService> &sharedSlot()
{
    // A function-local static, so the slot exists on first use; the unique_ptr owns the instance
    // until it is replaced or the program ends.
    static std::unique_ptr<AuthService> instance;
    return instance;
}

std::optional<QString> textMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

AuthService &AuthService::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AuthService>(nullptr);
    return *slot;
}

void AuthService::setSharedForTesting(std::unique_ptr<AuthService> service)
{
    // Assigning destroys the previous instance, so QPointers to it held elsewhere, such as the
    // view model's, turn null.
    sharedSlot() = std::move(service);
}

AuthService *AuthService::create(QQmlEngine *, QJSEngine *)
{
    AuthService *service = &shared();
    // Without C++ ownership the QML engine could delete the instance that sharedSlot still owns.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

AuthService::AuthService(QObject *parent) : AuthService(Options{}, parent) {}

AuthService::AuthService(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.openBrowser)
        m_options.openBrowser = [](const QUrl &url) { OpenProblem::shared().openUrl(url); };
    // Restoring from the constructor may start a renewal coroutine before the caller holds the
    // object.
    if (m_options.restoreAtCreation)
        restoreSession();
}

AuthService::~AuthService()
{
    // Stops the Google sign-in listener so it cannot outlive the service that handles its result.
    stopGoogleSignInServer();
}

double AuthService::now() const
{
    if (m_options.now)
        return m_options.now();
    // Milliseconds become fractional seconds to match the JWT "exp" claim: 1500 ms gives 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// ---- Published state ----

void AuthService::setIsAuthenticated(bool value)
{
    // Each setter compares before assigning, so its signal fires only on a real change; the view
    // model's screen tracking and QML bindings rely on that.
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
}

void AuthService::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void AuthService::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void AuthService::setCurrentUser(std::optional<AppUser> value)
{
    if (m_currentUser == value)
        return;
    m_currentUser = std::move(value);
    Q_EMIT currentUserChanged();
}

void AuthService::setNeedsEmailVerification(bool value)
{
    if (m_needsEmailVerification == value)
        return;
    m_needsEmailVerification = value;
    Q_EMIT needsEmailVerificationChanged();
}

void AuthService::setPendingVerificationEmail(std::optional<QString> value)
{
    if (m_pendingVerificationEmail == value)
        return;
    m_pendingVerificationEmail = std::move(value);
    Q_EMIT pendingVerificationEmailChanged();
}

QVariant AuthService::currentUserValue() const
{
    // An invalid QVariant when nobody is signed in; otherwise the AppUser gadget, whose properties
    // QML reads.
    if (!m_currentUser)
        return {};
    return QVariant::fromValue(*m_currentUser);
}

// ---- Stored credentials ----

std::optional<QString> AuthService::storedAccessToken() const
{
    return SecretStore::shared().value(accessTokenKey);
}

std::optional<QString> AuthService::storedRefreshToken() const
{
    return SecretStore::shared().value(refreshTokenKey);
}

// ---- Token expiry ----

std::optional<double> AuthService::tokenExpiration(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // A JWT is header.payload.signature; any other dot count is unreadable.
    if (parts.size() != 3)
        return std::nullopt;
    QString payload = parts.at(1);
    // Base64url becomes standard Base64 before decoding: '-' to '+', '_' to '/', then '=' padding
    // to a multiple of 4, so a 10-character payload gains two '='.
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    // Aborting on errors turns a corrupt payload into no expiry instead of partially decoded
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Parsing without exceptions yields a discarded value on malformed JSON, which the is_object
    // check rejects.
    const json claims = json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number())
        return std::nullopt;
    return exp->get<double>();
}

bool AuthService::isTokenExpired(const QString &token) const
{
    const auto expiry = tokenExpiration(token);
    // An unreadable token counts as expired; with exp 1000 and now 1000 it is already expired,
    // since the test is <=.
    return !expiry || *expiry <= now();
}

bool AuthService::isTokenExpiring(const QString &token, double withinSeconds) const
{
    const auto expiry = tokenExpiration(token);
    // With a margin of 300, exp = now + 299 is expiring and exp = now + 301 is not.
    return !expiry || *expiry <= now() + withinSeconds;
}

// ---- Session ----

void AuthService::restoreSession()
{
    const auto accessToken = storedAccessToken();
    // A live access token restores the user from settings without any network call; if the id or
    // email is missing the method returns with nobody signed in and no renewal started.
    if (accessToken && !isTokenExpired(*accessToken)) {
        DefaultsStore &defaults = DefaultsStore::standard();
        const auto id = defaults.string(userIdKey);
        if (!id)
            return;
        const auto email = defaults.string(userEmailKey);
        if (!email)
            return;
        AppUser user;
        user.id = *id;
        user.email = *email;
        user.name = defaults.string(userNameKey);
        user.tier = defaults.string(userTierKey).value_or(QStringLiteral("free"));
        setCurrentUser(user);
        setIsAuthenticated(true);
        return;
    }
    // An expired or unreadable access token, or a refresh token alone, starts a renewal; with
    // neither stored the service stays signed out.
    if (accessToken || storedRefreshToken())
        refreshSession(); // runs on by itself; nothing here waits for the network
}

void AuthService::signOut()
{
    // Bumping first makes a renewal in flight discard its reply when it resumes, as runRenewal
    // compares generations.
    ++m_sessionGeneration;
    const StorageResult tokens = SecretStore::shared().removeAll({accessTokenKey, refreshTokenKey});
    // Both removals run even when the first fails; the results are checked only after the
    // published state is cleared.
    const StorageResult user = DefaultsStore::standard().removeAll({userIdKey, userEmailKey, userNameKey, userTierKey});
    setIsAuthenticated(false);
    setCurrentUser(std::nullopt);
    setNeedsEmailVerification(false);
    setPendingVerificationEmail(std::nullopt);
    setErrorMessage(std::nullopt);
    // The window signs out either way; the student learns that the next launch may find the
    // session still stored.
    if (!tokens || !user) {
        // When both removals fail, the token store's cause is the one reported.
        const StorageError cause = !tokens ? tokens.error() : user.error();
        qCWarning(lcAuthService).noquote() << "⚠️ [AuthService] Stored session not removed:" << storageErrorMessage(cause);
        // This follows the earlier clearing, so the storage message replaces whatever error was
        // shown before.
        setErrorMessage(storageErrorMessage(cause));
    }
}

AuthResult<void> AuthService::handleAuthResponse(const QByteArray &reply)
{
    const json object = json::parse(reply.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::unexpected(AuthError::server(QStringLiteral("Invalid response from server.")));
    // An "error" member wins even if tokens are present; "message" supplies the text, defaulting
    // to a generic sentence.
    if (const auto error = textMember(object, "error")) {
        return std::unexpected(AuthError::server(
            textMember(object, "message").value_or(QStringLiteral("An error occurred.")), *error));
    }
    const auto token = textMember(object, "token");
    const auto refreshToken = textMember(object, "refreshToken");
    const auto userObject = object.find("user");
    // A missing user, or one without text id and email, makes the whole reply invalid.
    const auto user = userObject == object.end() ? std::nullopt : AppUser::fromJson(*userObject);
    if (!token || !refreshToken || !user)
        return std::unexpected(AuthError::server(QStringLiteral("Invalid auth response.")));

    // One write for the pair: a kill between two writes would keep a refresh token the backend
    // has already rotated away, and its next use would end the session as a reuse.
    if (auto stored = SecretStore::shared().setValues({{accessTokenKey, *token}, {refreshTokenKey, *refreshToken}});
        !stored) {
        qCWarning(lcAuthService).noquote() << "❌ [AuthService] Tokens not saved:" << storageErrorMessage(stored.error());
        return std::unexpected(AuthError::storage(stored.error()));
    }
    // Bumped once the new tokens are stored, so a renewal that started before this sign-in drops
    // its reply.
    ++m_sessionGeneration;
    QList<std::pair<QString, QString>> record{{userIdKey, user->id}, {userEmailKey, user->email}};
    if (user->name)
        record.append({userNameKey, *user->name});
    record.append({userTierKey, user->tier});
    if (auto stored = DefaultsStore::standard().setStrings(record); !stored) {
        qCWarning(lcAuthService).noquote() << "❌ [AuthService] User record not saved:" << storageErrorMessage(stored.error());
        return std::unexpected(AuthError::storage(stored.error()));
    }

    setCurrentUser(*user);
    setIsAuthenticated(true);
    // The address is personal data: the log names the tier only.
    qCInfo(lcAuthService).noquote() << "✅ [AuthService] Authenticated (tier:" << user->tier + QLatin1Char(')');

    // The provider defaults to "email" when the reply names none; the access token stored above
    // lets the event be sent.
    trackEvent(QStringLiteral("login"),
               {{QStringLiteral("provider"), textMember(object, "provider").value_or(QStringLiteral("email"))}});
    return {};
}

QCoro::Task<std::optional<QString>> AuthService::getValidToken()
{
    const auto token = storedAccessToken();
    // With no stored token there is no session, so nothing touches the network.
    if (!token)
        co_return std::nullopt;
    // A token with ten minutes left is returned as it is; one with two minutes left is renewed
    // first.
    if (!isTokenExpiring(*token, renewalMarginSeconds))
        co_return token;
    QPointer<AuthService> self(this);
    co_await refreshSession();
    // The service may be destroyed during the await, for example replaced through
    // setSharedForTesting; then no member may be touched.
    if (!self)
        co_return std::nullopt;
    // Re-reads the store: the rotated token after success, the old one after a non-definitive
    // failure, none after a sign-out.
    co_return storedAccessToken();
}

QCoro::Task<void> AuthService::refreshSession()
{
    QPointer<AuthService> self(this);
    if (m_renewalInFlight) {
        // Refresh tokens rotate: a second renewal with the same token would be refused and
        // end the session, so latecomers wait for the one in flight.
        co_await qCoro(this, &AuthService::renewalFinished);
        co_return;
    }
    m_renewalInFlight = true;
    co_await runRenewal();
    if (!self)
        co_return;
    // Cleared before emitting, so a waiter that calls refreshSession again when woken starts a new
    // renewal instead of waiting for a signal already sent.
    m_renewalInFlight = false;
    Q_EMIT renewalFinished();
}

QCoro::Task<void> AuthService::runRenewal()
{
    const auto refreshToken = storedRefreshToken();
    // Without a refresh token nothing can renew, so the session ends even if an expired access
    // token is still stored.
    if (!refreshToken) {
        signOut();
        co_return;
    }
    const quint64 generation = m_sessionGeneration;
    QPointer<AuthService> self(this);
    QJsonObject body{{QStringLiteral("refreshToken"), *refreshToken}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/refresh"), body);
    if (!self)
        co_return;
    if (generation != m_sessionGeneration) {
        // Signed out (or signed in anew) meanwhile: this answer belongs to a session that is gone.
        co_return;
    }
    // Transport and status failures pass the reply's AuthError through; a usable reply is stored
    // by handleAuthResponse, which also rotates both tokens.
    AuthResult<void> outcome = reply ? handleAuthResponse(reply->body) : AuthResult<void>(std::unexpected(reply.error()));
    if (outcome)
        co_return;
    const AuthError &error = outcome.error();
    reportToCrashReporter(QStringLiteral("Token refresh failed: ") + error.message);
    qCWarning(lcAuthService).noquote() << "❌ [AuthService] Token refresh failed:" << error.message;
    // Only a refusal the backend would repeat ends the session; offline, time-outs and 5xx keep
    // both tokens for the next getValidToken.
    if (error.isDefinitiveRefusal()) {
        signOut();
    } else {
        qCInfo(lcAuthService).noquote() << "ℹ️ [AuthService] Keeping the session for a later renewal";
    }
}

void AuthService::reportToCrashReporter(const QString &message)
{
    CrashReporter &reporter = CrashReporter::shared();
    if (reporter.isStarted())
        reporter.captureError(QStringLiteral("AuthService"), message);
}

// ---- Requests ----

QCoro::Task<AuthResult<BackendReply>> AuthService::postJSON(QString path, QJsonObject body)
{
    // Sent without a bearer: the path and the body carry whatever identifies the account.
    return send(std::move(path), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), std::nullopt);
}

QCoro::Task<AuthResult<BackendReply>> AuthService::deleteRequest(QString path)
{
    // Uses the stored access token as it stands, with no renewal; if none is stored the request
    // goes without an Authorization header.
    return send(std::move(path), "DELETE", {}, storedAccessToken());
}

QCoro::Task<AuthResult<BackendReply>> AuthService::send(QString path, QByteArray method, QByteArray body,
                                                      std::optional<QString> bearer)
{
    const QUrl url = BackendSettings::endpoint(path);
    if (!url.isValid())
        co_return std::unexpected(AuthError::network(QStringLiteral("The backend address is not valid.")));
    // Checked for every request, with or without a bearer, since bodies such as the refresh
    // request's carry credentials themselves.
    if (!NetworkSession::mayCarryCredentials(url)) {
        qCWarning(lcAuthService).noquote() << "❌ [AuthService] Refusing to send account data over plain http to"
                                           << Log::redactUrl(url);
        co_return std::unexpected(AuthError::network(QStringLiteral("The backend address is not secure.")));
    }

    QNetworkRequest request(url);
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    HttpRequestOptions options;
    options.method = method;
    options.body = body;
    options.timeout = m_options.requestTimeout;

    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    // A transport failure is a Network error; a time-out gets a fixed sentence instead of the
    // transport's text.
    if (response.isTransportFailure()) {
        co_return std::unexpected(AuthError::network(
            response.timedOut ? QStringLiteral("The request timed out.") : response.errorString, response.timedOut));
    }
    // A failing status with a JSON object body keeps the backend's message and code; any other
    // body gives a generic text, such as "Server error (503)." for status 503.
    if (response.status >= 400) {
        const json object = json::parse(response.body.toStdString(), nullptr, false);
        if (object.is_object()) {
            co_return std::unexpected(
                AuthError::server(textMember(object, "message").value_or(QStringLiteral("Request failed.")),
                                  textMember(object, "error"), response.status));
        }
        co_return std::unexpected(AuthError::server(
            QStringLiteral("Server error (%1).").arg(response.status), std::nullopt, response.status));
    }
    // Statuses below 400 return the raw body; an "error" inside it is left to handleAuthResponse.
    co_return BackendReply{response.body};
}
