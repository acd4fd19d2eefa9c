// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AppUser.h"
#include "Calendar/OAuthLoopbackServer.h"
#include "Platform/StorageError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The account service's error. `Server` and `Storage` are shown to the student with their own
// text; for every other kind the caller shows a fixed sentence of its own.
struct AuthError
{
    enum class Kind {
        Server,  // the backend answered (error status, "error" reply, unusable reply)
        Network, // no complete answer: no connection, time-out, cut short
        NoToken,
        Storage, // the backend's answer was good but the credentials could not be saved
    };

    Kind kind = Kind::Server;
    QString message;             // Server, Storage: the student-facing text; Network: the transport's description
    std::optional<QString> code; // Server: the backend's machine-readable code ("email_not_verified")
    int status = 0;              // the HTTP status when the backend answered; 0 otherwise
    bool timedOut = false;       // Network: the request ran out of time

    static AuthError server(QString message, std::optional<QString> code = std::nullopt, int status = 0);
    static AuthError network(QString description, bool timedOut = false);
    static AuthError noToken();
    static AuthError storage(StorageError error);

    bool isServer() const { return kind == Kind::Server; }
    // The message is meant for the student as it stands.
    bool isShownAsIs() const { return kind == Kind::Server || kind == Kind::Storage; }
    // A refusal the backend will repeat: 400/401/403, or an "error" in the reply. Renewal ends
    // the session only on these; offline, time-outs and 5xx keep the tokens for a later try.
    bool isDefinitiveRefusal() const;
};

template <typename T>
using AuthResult = std::expected<T, AuthError>;

// A reply body as the account requests return it. (Wrapped rather than a bare QByteArray:
// QCoro's awaiter compares its handle with nullptr, which GCC 12 cannot resolve against an
// expected whose value converts from nullptr.)
struct BackendReply
{
    QByteArray body;
};

// The ID token from Google's token endpoint (wrapped for the same reason).
struct GoogleIdToken
{
    QString value;
};

// The application's one account session with the product backend: who is signed in, the two
// account tokens (secrets) and the user record (settings), the valid-token operation every
// backend caller awaits, the account operations, the Google sign-in and the analytics events.
// Lives on the main thread.
class AuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    Q_PROPERTY(bool needsEmailVerification READ needsEmailVerification NOTIFY needsEmailVerificationChanged)
    Q_PROPERTY(QString pendingVerificationEmail READ pendingVerificationEmailText NOTIFY pendingVerificationEmailChanged)
    Q_PROPERTY(bool isGoogleSignInRunning READ isGoogleSignInRunning NOTIFY isGoogleSignInRunningChanged)

public:
    // Stored credentials: the tokens in SecretStore, the user fields in DefaultsStore.
    static inline const QString accessTokenKey = QStringLiteral("com.vemparisto.canvas.auth_access_token");
    static inline const QString refreshTokenKey = QStringLiteral("com.vemparisto.canvas.auth_refresh_token");
    static inline const QString userIdKey = QStringLiteral("com.vemparisto.canvas.auth_user_id");
    static inline const QString userEmailKey = QStringLiteral("com.vemparisto.canvas.auth_user_email");
    static inline const QString userNameKey = QStringLiteral("com.vemparisto.canvas.auth_user_name");
    static inline const QString userTierKey = QStringLiteral("com.vemparisto.canvas.auth_user_tier");

    // getValidToken renews a token that expires within this many seconds.
    static constexpr double renewalMarginSeconds = 300.0;

    struct Options
    {
        bool restoreAtCreation = true;
        std::chrono::milliseconds requestTimeout{30'000};
        std::chrono::milliseconds eventTimeout{10'000};
        std::chrono::milliseconds googleTokenTimeout{60'000};
        // A Google sign-in that never comes back from the browser ends after this long.
        std::chrono::milliseconds googleSignInTimeout{5 * 60'000};
        // Seconds since 1970; the session's clock for token expiry.
        std::function<double()> now;
        // Opens Google's authorization page; the shared OpenProblem (which tells when no browser
        // takes it) by default.
        std::function<void(const QUrl &)> openBrowser;
    };

    static AuthService &shared();
    // Replaces the shared instance (nullptr: a fresh one is made on next use).
    static void setSharedForTesting(std::unique_ptr<AuthService> service);
    // QML singleton factory: the shared instance, owned by C++.
    static AuthService *create(QQmlEngine *, QJSEngine *);

    // Not default-constructible on purpose: QML then makes its singleton through `create`, so
    // screens and C++ share the one instance.
    explicit AuthService(QObject *parent);
    explicit AuthService(Options options, QObject *parent = nullptr);
    ~AuthService() override;

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    const std::optional<AppUser> &currentUser() const { return m_currentUser; }
    bool needsEmailVerification() const { return m_needsEmailVerification; }
    std::optional<QString> pendingVerificationEmail() const { return m_pendingVerificationEmail; }
    bool isGoogleSignInRunning() const { return m_googleSignInServer != nullptr; }

    // ---- Session ----

    // A bearer token valid for at least five more minutes, renewing first when needed; none when
    // no session is stored or the renewal ended it. When a renewal fails without a definitive
    // refusal (offline, time-out, 5xx) the stored token is returned as it is.
    QCoro::Task<std::optional<QString>> getValidToken();
    // Renews both tokens. Concurrent callers share the one renewal in flight.
    QCoro::Task<void> refreshSession();
    // Forgets the session at once (tokens, user fields, published state; not isLoading). When the
    // stored credentials cannot be removed, errorMessage names the cause.
    Q_INVOKABLE void signOut();
    // Stores and publishes an authentication reply: the two tokens in one secret write, then the
    // user record in one settings write. Nothing is stored or published when the reply is refused;
    // when the credentials cannot be saved nothing is published either (error of kind Storage).
    AuthResult<void> handleAuthResponse(const QByteArray &reply);
    // JSON POST without credentials / authorised DELETE, with the backend's failure rules.
    QCoro::Task<AuthResult<BackendReply>> postJSON(QString path, QJsonObject body);
    QCoro::Task<AuthResult<BackendReply>> deleteRequest(QString path);

    // Expiry of a JSON Web Token ("exp" claim, seconds since 1970); none when unreadable.
    static std::optional<double> tokenExpiration(const QString &token);
    bool isTokenExpired(const QString &token) const;
    bool isTokenExpiring(const QString &token, double withinSeconds) const;

    std::optional<QString> storedAccessToken() const;
    std::optional<QString> storedRefreshToken() const;

    // ---- Account operations (never fail towards the caller: outcome in the properties) ----

    QCoro::Task<void> registerAccount(QString email, QString password, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> verifyEmail(QString email, QString code);
    QCoro::Task<void> resendVerification(QString email);
    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> forgotPassword(QString email);
    QCoro::Task<void> resetPassword(QString email, QString code, QString newPassword);
    QCoro::Task<bool> deleteAccount();

    // ---- Google sign-in ----

    QCoro::Task<void> signInWithGoogle();
    // Ends a running Google sign-in without a message; the listener stops.
    Q_INVOKABLE void cancelGoogleSignIn();
    QCoro::Task<AuthResult<GoogleIdToken>> exchangeGoogleCode(QString code, QString clientId, QString redirectUri,
                                                        QString codeVerifier);
    // The backend's own word when it takes no Google sign-in at all (it answers "/auth/oauth" with
    // 501); nothing when it may, or when it could not be asked.
    QCoro::Task<std::optional<QString>> googleSignInRefusal();

    // ---- Analytics events (fire-and-forget; dropped while no access token is stored) ----

    void trackEvent(const QString &name);
    void trackEvent(const QString &name, const QVariantMap &properties);

    // Hands a failure the backend did not report itself to the crash and error reporter, when
    // the reporter is running.
    static void reportToCrashReporter(const QString &message);

    // The screens clear the message and leave the verification step through these.
    void setErrorMessage(std::optional<QString> value);
    void setNeedsEmailVerification(bool value);
    void setPendingVerificationEmail(std::optional<QString> value);

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentUserChanged();
    void needsEmailVerificationChanged();
    void pendingVerificationEmailChanged();
    void isGoogleSignInRunningChanged();
    // Internal: the renewal in flight has ended.
    void renewalFinished();
    // Internal: a Google sign-in's listener delivered, timed out or was cancelled.
    void googleSignInResult();

private:
    void restoreSession();
    QCoro::Task<void> runRenewal();
    QCoro::Task<AuthResult<BackendReply>> send(QString path, QByteArray method, QByteArray body,
                                             std::optional<QString> bearer);
    QCoro::Task<void> sendEvent(QString token, QString name, std::optional<QVariantMap> properties);
    void sendEventDetached(QString token, QString name, std::optional<QVariantMap> properties);
    void stopGoogleSignInServer();
    double now() const;

    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setCurrentUser(std::optional<AppUser> value);

    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString pendingVerificationEmailText() const { return m_pendingVerificationEmail.value_or(QString()); }
    QVariant currentUserValue() const;

    Options m_options;
    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<AppUser> m_currentUser;
    bool m_needsEmailVerification = false;
    std::optional<QString> m_pendingVerificationEmail;

    bool m_renewalInFlight = false;
    quint64 m_sessionGeneration = 0; // bumped by every sign-in and sign-out
    QPointer<OAuthLoopbackServer> m_googleSignInServer;
    struct GoogleSignInWait;
    std::shared_ptr<GoogleSignInWait> m_googleWait;
};
