// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account's Google sign-in: PKCE, the one-shot loopback listener, the browser, the code
// exchange at Google's token endpoint and the backend's "/auth/oauth".
#include "Backend/AuthService.h"

#include "Backend/AuthServiceLog.h"
#include "Backend/BackendSettings.h"
#include "Backend/GoogleSignInSettings.h"
#include "Calendar/Pkce.h"
#include "Platform/NetworkSession.h"

#include <QCoro/QCoroSignal>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

// Shared between the sign-in coroutine and the listener and timer callbacks; the first result
// written wins and later writers leave it alone.
struct AuthService::GoogleSignInWait
{
    std::optional<OAuthLoopbackServer::Result> result;
};

namespace {

const QString failedSentence = QStringLiteral("Google Sign-In failed. Please try again.");
const QString unavailableSentence = QStringLiteral("Google Sign-In is not available on this server.");

} // namespace

void AuthService::stopGoogleSignInServer()
{
    if (!m_googleSignInServer)
        return;
    // The member is cleared before stop() and deleteLater(), so a second call returns at the check
    // above.
    OAuthLoopbackServer *server = m_googleSignInServer;
    m_googleSignInServer = nullptr;
    server->stop();
    server->deleteLater();
    Q_EMIT isGoogleSignInRunningChanged();
}

void AuthService::cancelGoogleSignIn()
{
    // Fills only a wait that has no result yet, with a Cancelled error, which the waiting
    // coroutine treats as silent.
    if (m_googleWait && !m_googleWait->result) {
        m_googleWait->result = std::unexpected(OAuthLoopbackError::cancelled());
        Q_EMIT googleSignInResult();
    }
}

QCoro::Task<void> AuthService::signInWithGoogle()
{
    // Guards every resume: after each await the coroutine ends quietly if the service was
    // destroyed.
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    const GoogleSignInSettings settings = GoogleSignInSettings::current();
    if (settings.clientId.isEmpty()) {
        setErrorMessage(QStringLiteral("Google Sign-In is not configured."));
        setIsLoading(false);
        co_return;
    }
    // Asked before the browser opens: a backend without Google sign-in would refuse the ID token
    // only after the student has gone through Google's consent.
    const std::optional<QString> refusal = co_await googleSignInRefusal();
    if (!self)
        co_return;
    if (refusal) {
        setErrorMessage(refusal);
        setIsLoading(false);
        co_return;
    }

    // A new sign-in replaces one still waiting in the browser.
    cancelGoogleSignIn();
    stopGoogleSignInServer();

    const QString verifier = Pkce::makeCodeVerifier();
    const QString state = Pkce::makeState();
    // Held by shared pointer so the callbacks can still write to it after m_googleWait is reset or
    // replaced.
    auto wait = std::make_shared<GoogleSignInWait>();
    m_googleWait = wait;
    auto *server = new OAuthLoopbackServer(state, this);
    m_googleSignInServer = server;
    Q_EMIT isGoogleSignInRunningChanged();

    server->start([self, wait](const OAuthLoopbackServer::Result &result) {
        if (wait->result)
            return;
        wait->result = result;
        if (self)
            Q_EMIT self->googleSignInResult();
    });
    // With no listening port neither the timeout nor the browser is set up, so only the listener
    // callback or cancelGoogleSignIn can end the wait below.
    if (server->port() > 0) {
        // The timer's context is the server, so once the server is destroyed the timeout never
        // fires.
        QTimer::singleShot(m_options.googleSignInTimeout, server, [self, wait] {
            if (wait->result || !self)
                return;
            wait->result = std::unexpected(OAuthLoopbackError::timedOut());
            Q_EMIT self->googleSignInResult();
        });
        const QUrl authorization =
            settings.authorizationUrl(server->redirectUri(), Pkce::codeChallenge(verifier), state);
        if (authorization.isValid())
            m_options.openBrowser(authorization);
    }

    // googleSignInResult is shared by every sign-in, so a signal meant for another wait just loops
    // back to check this wait's own result.
    while (!wait->result) {
        co_await qCoro(this, &AuthService::googleSignInResult);
        if (!self)
            co_return;
    }

    const bool stillCurrent = m_googleWait == wait;
    std::optional<QString> message;
    // A listener error or timeout is logged, reported and shown as the generic sentence; a
    // cancellation sets no message.
    if (!*wait->result) {
        const OAuthLoopbackError &error = wait->result->error();
        if (error.kind != OAuthLoopbackError::Kind::Cancelled) {
            qCWarning(lcAuthService).noquote() << "❌ [AuthService] Google Sign-In failed:" << error.description();
            reportToCrashReporter(QStringLiteral("Google Sign-In failed: ") + error.description());
            message = failedSentence;
        }
    } else {
        // The redirect address is read before the server is stopped, because the token request has
        // to send the same address.
        const QString redirectUri = server->redirectUri();
        if (m_googleSignInServer == server)
            stopGoogleSignInServer();
        const auto idToken = co_await exchangeGoogleCode(**wait->result, settings.clientId, redirectUri, verifier);
        if (!self)
            co_return;
        // A failed token exchange carries its error straight into reply, so the backend is only
        // called with an ID token in hand.
        AuthResult<BackendReply> reply = idToken ? AuthResult<BackendReply>{} : std::unexpected(idToken.error());
        if (idToken) {
            const QJsonObject request{{QStringLiteral("provider"), QStringLiteral("google")},
                                       {QStringLiteral("idToken"), idToken->value}};
            reply = co_await postJSON(QStringLiteral("/auth/oauth"), request);
            if (!self)
                co_return;
        }
        const auto outcome = reply ? handleAuthResponse(reply->body) : AuthResult<void>(std::unexpected(reply.error()));
        if (!outcome) {
            const AuthError &error = outcome.error();
            // Errors meant for display are shown unchanged; others are logged, reported and
            // replaced by the generic sentence, except messages containing "cancel", which leave
            // no message.
            if (error.isShownAsIs()) {
                message = error.message;
            } else if (!error.message.contains(QStringLiteral("cancel"))) {
                qCWarning(lcAuthService).noquote() << "❌ [AuthService] Google Sign-In failed:" << error.message;
                reportToCrashReporter(QStringLiteral("Google Sign-In failed: ") + error.message);
                message = failedSentence;
            }
        }
    }

    if (m_googleSignInServer == server)
        stopGoogleSignInServer();
    if (!stillCurrent)
        co_return; // a newer sign-in owns the published state now
    // Only the current sign-in clears the wait and publishes its message and the end of loading.
    m_googleWait.reset();
    if (message)
        setErrorMessage(message);
    setIsLoading(false);
}

QCoro::Task<std::optional<QString>> AuthService::googleSignInRefusal()
{
    // Without an ID token the request signs nobody in: a backend that takes Google sign-ins
    // refuses it as incomplete, one that has none answers 501 Not Implemented.
    const QJsonObject probe{{QStringLiteral("provider"), QStringLiteral("google")}};
    const AuthResult<BackendReply> reply = co_await postJSON(QStringLiteral("/auth/oauth"), probe);
    // Any success, transport failure or server status other than 501 counts as no refusal, so only
    // a definite 501 stops the sign-in before the browser opens.
    if (reply || !reply.error().isServer() || reply.error().status != 501)
        co_return std::nullopt;
    qCInfo(lcAuthService).noquote() << "🚫 [AuthService] The backend has no Google Sign-In";
    // A 501 carrying an error code keeps the server's own message; otherwise the fixed unavailable
    // sentence is used.
    co_return reply.error().code ? reply.error().message : unavailableSentence;
}

QCoro::Task<AuthResult<GoogleIdToken>> AuthService::exchangeGoogleCode(QString code, QString clientId, QString redirectUri,
                                                                 QString codeVerifier)
{
    const GoogleSignInSettings settings = GoogleSignInSettings::current();
    const QUrl url = settings.tokenUrl;
    // The token address is refused before any request when mayCarryCredentials rejects it, since
    // the body carries the code and any client secret.
    if (!NetworkSession::mayCarryCredentials(url))
        co_return std::unexpected(AuthError::network(QStringLiteral("The Google token address is not secure.")));

    // Form fields are percent-encoded: codes may hold "/" or "+", which a raw body would garble.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(clientId)));
    form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(QUrl::toPercentEncoding(codeVerifier)));
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    // The client secret is sent only when one is configured.
    if (!settings.clientSecret.isEmpty()) {
        form.addQueryItem(QStringLiteral("client_secret"),
                          QString::fromLatin1(QUrl::toPercentEncoding(settings.clientSecret)));
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    HttpRequestOptions options;
    options.method = "POST";
    options.body = form.query(QUrl::FullyEncoded).toUtf8();
    options.timeout = m_options.googleTokenTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    // The request is bounded by googleTokenTimeout, and a timeout comes back as a network error
    // flagged as timed out.
    if (response.isTransportFailure()) {
        co_return std::unexpected(AuthError::network(
            response.timedOut ? QStringLiteral("The request timed out.") : response.errorString, response.timedOut));
    }
    if (response.status != 200) {
        // At most the first 2000 bytes of the reply body go to the log.
        qCWarning(lcAuthService).noquote() << "❌ [AuthService] Google token exchange failed:"
                                           << QString::fromUtf8(response.body.left(2000));
        co_return std::unexpected(AuthError::server(QStringLiteral("Failed to exchange Google authorization code."),
                                                    std::nullopt, response.status));
    }
    // Parsed without exceptions: malformed JSON, a non-object, or a missing or non-string id_token
    // all end in the same "No ID token" error.
    const auto object = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
    if (object.is_object()) {
        const auto idToken = object.find("id_token");
        if (idToken != object.end() && idToken->is_string())
            co_return GoogleIdToken{QString::fromStdString(idToken->get<std::string>())};
    }
    co_return std::unexpected(AuthError::server(QStringLiteral("No ID token in Google response.")));
}
