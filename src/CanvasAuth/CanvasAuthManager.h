#pragma once

#include "Canvas/CanvasUser.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The student's Canvas session as the screens and the REST client see it. The stored session
// lives in the credential entries of KeychainHelper; the manager reads them afresh on every call.
class CanvasAuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)
public:
    // Entry names of the stored session.
    const QString accessTokenKey = QStringLiteral("canvas_access_token");
    const QString refreshTokenKey = QStringLiteral("canvas_refresh_token");
    const QString tokenExpiryKey = QStringLiteral("canvas_token_expiry");
    const QString authModeKey = QStringLiteral("canvas_auth_mode");
    const QString cookieArchiveKey = QStringLiteral("canvas_cookie_archive");

    // A token is treated as expired this long before its stored expiry.
    static constexpr double expiryMarginSeconds = 300.0;

    explicit CanvasAuthManager(QObject *parent = nullptr);

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    const std::optional<CanvasUser> &currentUser() const { return m_currentUser; }
    bool sessionExpired() const { return m_sessionExpired; }

    // The stored access token while it is valid: present, with a readable expiry more than five
    // minutes ahead. Synchronous, no network; any thread.
    std::optional<QString> validAccessToken() const;
    std::optional<QString> validAccessToken(double nowSecondsSince1970) const;

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentUserChanged();
    void sessionExpiredChanged();

protected:
    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setCurrentUser(std::optional<CanvasUser> value);
    void setSessionExpired(bool value);

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QVariant currentUserValue() const;

    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<CanvasUser> m_currentUser;
    bool m_sessionExpired = false;
};
