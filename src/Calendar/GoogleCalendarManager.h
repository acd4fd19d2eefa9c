// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Calendar/GoogleCalendarError.h"
#include "Calendar/GoogleCalendarService.h"
#include "Calendar/OAuthLoopbackError.h"
#include "Canvas/CanvasAssignment.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class OAuthLoopbackServer;

// The student's Google Calendar connection: the sign-in (OAuth for installed applications with
// PKCE and a loopback redirect), its tokens, the export of due dates into the dedicated calendar
// and the import of personal events.
//
// Tokens live in SecretStore; the expiry, e-mail address, granted scope, event map and the last
// export's summary in the defaults store. Work that was started before a disconnect or a newer
// request publishes nothing when it ends. The operations are virtual so that the calendar tab can
// be driven against a stand-in.
class GoogleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY stateChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY stateChanged)
    Q_PROPERTY(bool isClientIDPlaceholder READ clientIDIsPlaceholder CONSTANT)
    // A disconnect is removing what the app wrote to Google Calendar.
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY stateChanged)
public:
    static inline const QString accessTokenKey = QStringLiteral("com.vemparisto.canvas.google_access_token");
    static inline const QString refreshTokenKey = QStringLiteral("com.vemparisto.canvas.google_refresh_token");
    static inline const QString tokenExpiryKey = QStringLiteral("com.vemparisto.canvas.google_token_expiry");
    static inline const QString userEmailKey = QStringLiteral("com.vemparisto.canvas.google_user_email");
    static inline const QString calendarIdKey = QStringLiteral("com.vemparisto.canvas.google_calendar_id");
    static inline const QString grantedScopeKey = QStringLiteral("com.vemparisto.canvas.google_granted_scope");
    static inline const QString syncedCountKey = QStringLiteral("google_synced_event_count");
    static inline const QString lastSyncDateKey = QStringLiteral("google_last_sync_date");

    struct Options
    {
        // Opens the authorization page; the desktop's browser unless a test replaces it.
        std::function<bool(const QUrl &)> openBrowser;
        // A sign-in left in the browser ends after this long.
        std::chrono::milliseconds signInTimeout = std::chrono::minutes(5);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        // Seconds since 1970, for token expiry.
        std::function<double()> now;
        GoogleCalendarService::RetryPolicy retry;
    };

    static GoogleCalendarManager &shared();

    // Restores a stored sign-in before it returns.
    explicit GoogleCalendarManager(QObject *parent = nullptr);
    explicit GoogleCalendarManager(Options options, QObject *parent = nullptr);
    ~GoogleCalendarManager() override;

    // Whether no OAuth client is configured (empty or a placeholder id).
    static bool isClientIDPlaceholder();
    // The same question asked of this manager.
    virtual bool clientIDIsPlaceholder() const { return isClientIDPlaceholder(); }

    bool isAuthenticating() const { return m_isAuthenticating; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    // The message is about a disconnect that could not remove the synced events.
    bool disconnectFailed() const { return m_disconnectFailed; }
    // The message is still the one a failed sign-in left (while an earlier sign-in may still be
    // connected): trying again means signing in again.
    bool signInFailed() const { return !m_errorMessage.isEmpty() && m_errorMessage == m_signInFailure; }
    // Empty until the account's address is known.
    QString userEmail() const { return m_userEmail; }
    // Present while connected.
    std::shared_ptr<GoogleCalendarService> calendarService() const { return m_service; }

    Q_INVOKABLE virtual void authorize();
    // The student's disconnect: the events the app wrote (and the calendar it made) are deleted,
    // then access is revoked. When the deletion fails the connection stays, with a message, so
    // that the student can try again.
    Q_INVOKABLE virtual void disconnect();
    void refuseExport(const QString &message) override
    {
        m_disconnectFailed = false;
        CalendarManagerState::refuseExport(message);
    }
    // The same, finishing when it is done: true once disconnected.
    QCoro::Task<bool> disconnectAndRemoveEvents();
    // Ends the connection at once (revocation, forgetting), leaving Google Calendar as it is.
    void endConnection();
    // The same, finished once Google has answered the revocation.
    QCoro::Task<void> endConnectionAndRevoke();
    virtual QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
    virtual QCoro::Task<void> importPersonalEvents(QDateTime referenceDate);

    // The access token to send, renewed first when 60 seconds or less are left. With
    // `refusedToken` (a token Google just answered 401 to) it renews unless another request has
    // renewed it meanwhile.
    QCoro::Task<GoogleResult<QString>> validAccessToken(QString refusedToken = {});

    // "key=value" with the value percent-encoded: only letters, digits and "-_.~" pass.
    static QStringList formEncode(const QList<std::pair<QString, QString>> &fields);

Q_SIGNALS:
    void refreshFinished();

protected:
    // The sign-in ends with `message`, which the student reads.
    void failSignIn(const QString &message);

    bool m_isAuthenticating = false;
    bool m_isDisconnecting = false;
    bool m_disconnectFailed = false;
    QString m_userEmail;
    QString m_signInFailure;

private:
    struct TokenResponse
    {
        QString accessToken;
        std::optional<qint64> expiresIn;
        std::optional<QString> refreshToken;
    };

    void restoreSession();
    void handleSignInResult(OAuthLoopbackServer *server, const std::expected<QString, OAuthLoopbackError> &result);
    void stopSignInServer();
    QCoro::Task<void> exchangeCodeForTokens(QString code, QString redirectUri);
    QCoro::Task<GoogleResult<TokenResponse>> tokenRequest(QList<std::pair<QString, QString>> fields);
    bool storeTokens(const TokenResponse &response, bool isRefresh);
    QCoro::Task<void> fetchUserEmail();
    QCoro::Task<GoogleResult<void>> refreshAccessToken();
    QCoro::Task<void> revoke(QString token);
    // Forgets the connection without a revocation (restore's forced reconnect revokes first).
    void forget();
    double now() const;

    Options m_options;
    QString m_codeVerifier;
    QPointer<OAuthLoopbackServer> m_signInServer;
    std::shared_ptr<GoogleCalendarService> m_service;
    // Grows at every disconnect: work that began under another value publishes nothing.
    quint64 m_connection = 0;
    quint64 m_importRequest = 0;
    bool m_refreshing = false;
    std::optional<GoogleResult<void>> m_lastRefresh;
};
