// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasTokenResponse.h"
#include "Canvas/CanvasUser.h"
#include "CanvasAuth/CanvasAuthError.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <optional>

class SessionCookieJar;

// The student's Canvas session as the screens and the REST client see it. The stored session
// lives in the credential entries of KeychainHelper; the manager reads them afresh on every call.
//
// Creation: a manager made in QML, or with `RestoreStoredSession`, restores the stored session
// at once (the window's manager and the course-material view's). The plain C++ constructor leaves
// the restore to an explicit `restoreSession()` call (holders that only need the token mode,
// such as a REST client built in a test).
class CanvasAuthManager : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty text when there is no message.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // A map of the profile (id, name, shortName, sortableName, avatarUrl, email, locale, bio), or
    // undefined while no profile check has succeeded.
    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    // The re-authentication sheet and the sign-in screen's banner set it false when closed.
    Q_PROPERTY(bool sessionExpired READ sessionExpired WRITE setSessionExpired NOTIFY sessionExpiredChanged)
public:
    // Entry names of the stored session.
    const QString accessTokenKey = QStringLiteral("canvas_access_token");
    const QString refreshTokenKey = QStringLiteral("canvas_refresh_token");
    const QString tokenExpiryKey = QStringLiteral("canvas_token_expiry");
    const QString authModeKey = QStringLiteral("canvas_auth_mode");
    const QString cookieArchiveKey = QStringLiteral("canvas_cookie_archive");
    // The profile of the last successful check (id, name, e-mail…), so the student's name stays on
    // screen while Canvas cannot be asked (offline, throttled, a server fault), also after a restart.
    const QString lastProfileKey = QStringLiteral("canvas_last_profile");

    // No registered OAuth client stands behind these; the refresh sends them as they are.
    const QString clientID = QStringLiteral("vemparisto-desktop");
    const QString clientSecret = QStringLiteral("vemparisto-desktop-secret");

    static inline const QString webSessionMode = QStringLiteral("web_session");
    static inline const QString oauthMode = QStringLiteral("oauth");
    // What the sign-in browser hands over when the session lives in cookies alone.
    static inline const QString cookieOnlyMarker = QStringLiteral("COOKIE_AUTH");
    static inline const QString profilePath = QStringLiteral("/api/v1/users/self/profile");
    static inline const QString tokenPath = QStringLiteral("/login/oauth2/token");
    static inline const QString signInFailedMessage =
        QStringLiteral("Couldn't verify your Canvas session. Please try again.");

    // A token is treated as expired this long before its stored expiry.
    static constexpr double expiryMarginSeconds = 300.0;
    // A web session's stored expiry lies this far after the sign-in (100 years of 365 days).
    static constexpr double webSessionLifetimeSeconds = 3'153'600'000.0;
    // A token reply without a lifetime is good for an hour.
    static constexpr double defaultTokenLifetimeSeconds = 3'600.0;

    // How a profile check ended. Only `Unauthorized` means the session is gone (a 401 that says
    // so, a 403 other than the throttle's, an expired token that could not be renewed); `Failed`
    // (offline, time-out, throttled, 5xx, a body that is not a profile) says nothing about it.
    enum class ProfileCheck { Verified, Unauthorized, Failed };
    Q_ENUM(ProfileCheck)

    // How renewing an expired OAuth token ended: a new token is stored; the refresh token was
    // refused (the session is over, `sessionExpired` is raised); or the token endpoint could not
    // be asked just now (offline, throttled, a server fault), which says nothing about the session.
    enum class Renewal { renewed, sessionEnded, unavailable };

    struct RestoreStoredSession_t { explicit RestoreStoredSession_t() = default; };
    static inline const RestoreStoredSession_t RestoreStoredSession{};

    explicit CanvasAuthManager(QObject *parent = nullptr);
    CanvasAuthManager(RestoreStoredSession_t, QObject *parent = nullptr);
    ~CanvasAuthManager() override;

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    const std::optional<CanvasUser> &currentUser() const { return m_currentUser; }
    bool sessionExpired() const { return m_sessionExpired; }
    void setSessionExpired(bool value);

    // Sign-in with what the sign-in browser captured (the session cookie's value, the page's CSRF
    // token, or "COOKIE_AUTH"). Returns at once; the profile check publishes the outcome.
    Q_INVOKABLE void loginWithSession(const QString &token);
    // Deletes cookies of an earlier session before a new sign-in; keeps the stored entries.
    Q_INVOKABLE void clearStaleSession();
    // Ends the session for good: stored entries, Canvas cookies, the sign-in browsers' cookies
    // (through `webDataClearRequested`) and, through the app-wide "canvasDidSignOut"
    // notification, the study browser's stored data.
    Q_INVOKABLE void logout();
    // The launch-time restore. Returns at once; any check runs behind it.
    Q_INVOKABLE void restoreSession();
    // A Canvas call found the session unauthorised during use: raises `sessionExpired` while the
    // student stays signed in, so the main window stays and shows the re-authentication sheet.
    Q_INVOKABLE void reportSessionExpired();
    // The browser code calls this when the web engine's stores are wiped (for the log).
    Q_INVOKABLE void noteWebDataCleared();

    // The stored access token while it is valid: present, with a readable expiry more than five
    // minutes ahead. Synchronous, no network; any thread.
    std::optional<QString> validAccessToken() const;
    std::optional<QString> validAccessToken(double nowSecondsSince1970) const;

    // Renews the token at the school's OAuth token endpoint and stores the reply.
    QCoro::Task<std::expected<void, CanvasAuthFailure>> refreshAccessToken();
    // Canvas answered "Expired access token" to a request sent with `sentToken`: renews it once.
    // Requests that meet the expiry together share one renewal, and one that comes after a
    // renewal already replaced `sentToken` just uses the new token.
    QCoro::Task<Renewal> renewExpiredToken(QString sentToken = {});
    void saveTokens(const CanvasTokenResponse &reply);

    // Replaces the cookie archive with the Canvas cookies now in the shared jar (none: unchanged).
    void archiveCookies();
    // Puts the archived cookies back into the shared jar; true when at least one went back.
    bool restoreCookies();

    // The profile checks. Both set `currentUser` on success and never clear it; the outcome is
    // what they return.
    QCoro::Task<ProfileCheck> fetchProfileWithCookies();
    QCoro::Task<ProfileCheck> fetchProfileWithToken();
    // The profile check in the mode the REST client authenticates with right now: the stored
    // token when the session keeps a valid one, else the cookie session. Publishes nothing beyond
    // what the check itself does; the caller decides what the outcome means.
    QCoro::Task<ProfileCheck> checkCurrentSession();

    // True while the launch-time check could not reach a verdict (offline, 5xx): the student stays
    // signed in and `recheckIfPending` tries again.
    bool isRecheckPending() const { return m_recheckPending; }
    // Runs the pending check once (the next Canvas request calls it). Publishes like the restore.
    QCoro::Task<ProfileCheck> recheckIfPending();

    // Per-request time-out of the profile check and the refresh; tests lower it.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentUserChanged();
    void sessionExpiredChanged();
    // Sign-out asks the embedded browser's code to remove the web engine's cookies and session
    // storage; it answers with `noteWebDataCleared()` when done.
    void webDataClearRequested();
    // A sign-in's check has ended (after the published state is set).
    void loginFinished(bool succeeded);
    // A background check (restore or recheck) has ended and its outcome is published.
    void sessionCheckFinished(CanvasAuthManager::ProfileCheck outcome);

protected:
    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setCurrentUser(std::optional<CanvasUser> value);

    void classBegin() override {}
    void componentComplete() override;

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QVariant currentUserValue() const;

    QCoro::Task<void> runLogin(QString token);
    QCoro::Task<void> runRestoreCheck(bool tokenMode, bool refreshFirst, bool logFailure);
    QCoro::Task<ProfileCheck> checkProfile(bool bearer);
    ProfileCheck acceptProfile(const QByteArray &body, bool bearer);
    void applyCheckOutcome(ProfileCheck outcome, bool logFailure);
    void rememberProfile(const CanvasUser &user);
    void restoreRememberedProfile();
    void watchCookieJar();
    void cookiesChangedInJar();
    void deleteCanvasCookies();

    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<CanvasUser> m_currentUser;
    bool m_sessionExpired = false;
    bool m_recheckPending = false;
    bool m_recheckTokenMode = false;
    // Outcomes of checks started before a sign-out or a newer sign-in are dropped.
    quint64 m_generation = 0;
    QPointer<SessionCookieJar> m_watchedJar;
    bool m_renewing = false;
    Renewal m_lastRenewal = Renewal::unavailable;
    std::optional<QString> m_refusedRefreshToken;
};
