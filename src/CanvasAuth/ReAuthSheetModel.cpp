// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/ReAuthSheetModel.h"

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/CanvasWebProfile.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <QTimer>

VEMPARISTO_LOG_CATEGORY(lcReAuth, "com.vemparisto.canvas", "ReAuth")

ReAuthSheetModel::ReAuthSheetModel(QObject *parent)
    : QObject(parent)
{
}

void ReAuthSheetModel::setAuthManager(CanvasAuthManager *manager)
{
    if (manager == m_authManager)
        return;
    if (m_authManager)
        disconnect(m_authManager, nullptr, this, nullptr);
    m_authManager = manager;
    if (manager) {
        // Signing out from this sheet also wipes what its browser holds.
        connect(manager, &CanvasAuthManager::webDataClearRequested, this, [this] {
            CanvasWebProfile::clearAllLiveProfiles();
            if (m_authManager)
                m_authManager->noteWebDataCleared();
        });
    }
    Q_EMIT authManagerChanged();
}

QString ReAuthSheetModel::title() const
{
    const QString name =
        DefaultsStore::standard().string(AppConfigStore::institutionNameKey).value_or(QString());
    return QStringLiteral("Reconnect to ") + (name.isEmpty() ? QStringLiteral("Canvas") : name);
}

QString ReAuthSheetModel::canvasURL() const
{
    return AppConfigStore::currentBaseURL();
}

QString ReAuthSheetModel::displayAddress() const
{
    return canvasURL().remove(QStringLiteral("https://"));
}

void ReAuthSheetModel::browserShown()
{
    if (m_curtainScheduled)
        return;
    m_curtainScheduled = true;
    QTimer::singleShot(m_curtainDelayMs, this, [this] {
        if (!m_isLoading)
            return;
        m_isLoading = false;
        Q_EMIT isLoadingChanged();
    });
}

void ReAuthSheetModel::handleLoginSuccess(const QString &token)
{
    qCInfo(lcReAuth).noquote() << "🎊 [ReAuth] Login succeeded";
    const QPointer<CanvasAuthManager> manager = m_authManager;
    if (!manager) {
        qCWarning(lcReAuth).noquote() << "❌ [ReAuth] No session manager to hand the session to";
        return;
    }
    manager->loginWithSession(token);
    // Lowering the flag closes this sheet.
    manager->setSessionExpired(false);
}

void ReAuthSheetModel::handleLoginFailure(const QString &message)
{
    const int attempt = m_attempts + 1;
    qCWarning(lcReAuth).noquote() << QStringLiteral("❌ [ReAuth] Login failed (attempt %1): %2").arg(attempt).arg(message);
    m_attempts = attempt;
    Q_EMIT attemptsChanged();
    if (m_attempts >= failuresBeforeGivingUp) {
        if (!m_showFailure) {
            m_showFailure = true;
            Q_EMIT showFailureChanged();
        }
        return;
    }
    if (message != m_errorMessage) {
        m_errorMessage = message;
        Q_EMIT errorMessageChanged();
    }
}

void ReAuthSheetModel::signOut()
{
    if (m_authManager)
        m_authManager->logout();
}
