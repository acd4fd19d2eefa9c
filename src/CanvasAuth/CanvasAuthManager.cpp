#include "CanvasAuth/CanvasAuthManager.h"

#include "CanvasAuth/KeychainHelper.h"
#include "Platform/DefaultsStore.h"

#include <QDateTime>

CanvasAuthManager::CanvasAuthManager(QObject *parent)
    : QObject(parent)
{
}

std::optional<QString> CanvasAuthManager::validAccessToken() const
{
    return validAccessToken(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

std::optional<QString> CanvasAuthManager::validAccessToken(double nowSecondsSince1970) const
{
    const auto token = KeychainHelper::read(accessTokenKey);
    if (!token)
        return std::nullopt;
    const auto expiryText = KeychainHelper::read(tokenExpiryKey);
    if (!expiryText)
        return std::nullopt;
    const auto expiry = DefaultsStore::parseDecimal(*expiryText);
    if (!expiry)
        return std::nullopt;
    if (nowSecondsSince1970 < *expiry - expiryMarginSeconds)
        return token;
    return std::nullopt;
}

void CanvasAuthManager::setIsAuthenticated(bool value)
{
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
}

void CanvasAuthManager::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void CanvasAuthManager::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void CanvasAuthManager::setCurrentUser(std::optional<CanvasUser> value)
{
    m_currentUser = std::move(value);
    Q_EMIT currentUserChanged();
}

void CanvasAuthManager::setSessionExpired(bool value)
{
    if (m_sessionExpired == value)
        return;
    m_sessionExpired = value;
    Q_EMIT sessionExpiredChanged();
}

QVariant CanvasAuthManager::currentUserValue() const
{
    return m_currentUser ? QVariant::fromValue(*m_currentUser) : QVariant();
}
