// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/LoginViewModel.h"

#include "Backend/AuthService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"
#include "Ui/ConfirmationTexts.h"

#include <QTimer>
#include <QVariantMap>

LoginViewModel::LoginViewModel(QObject *parent)
    : QObject(parent)
{
}

void LoginViewModel::setAuthManager(CanvasAuthManager *manager)
{
    if (manager == m_authManager)
        return;
    const bool wasBusy = isBusy();
    disconnect(m_loadingConnection);
    m_authManager = manager;
    if (manager) {
        m_loadingConnection = connect(manager, &CanvasAuthManager::isLoadingChanged, this,
                                      &LoginViewModel::managerLoadingChanged);
    }
    Q_EMIT authManagerChanged();
    if (wasBusy != isBusy())
        Q_EMIT isBusyChanged();
}

AuthService *LoginViewModel::authService() const
{
    return m_authService ? m_authService.data() : &AuthService::shared();
}

void LoginViewModel::setAuthService(AuthService *service)
{
    if (service == m_authService)
        return;
    m_authService = service;
    Q_EMIT authServiceChanged();
}

void LoginViewModel::setShowingSchoolPicker(bool value)
{
    if (value == m_showingSchoolPicker)
        return;
    m_showingSchoolPicker = value;
    Q_EMIT showingSchoolPickerChanged();
}

void LoginViewModel::setShowingWebLogin(bool value)
{
    if (value == m_showingWebLogin)
        return;
    if (value)
        m_webLoginURL = AppConfigStore::shared().canvasBaseURL();
    m_showingWebLogin = value;
    Q_EMIT showingWebLoginChanged();
    if (!value)
        setIsOpeningSignIn(false);
}

bool LoginViewModel::isBusy() const
{
    return m_isFinishingLogin || m_isOpeningSignIn || (m_authManager && m_authManager->isLoading());
}

QVariantList LoginViewModel::features()
{
    const auto row = [](const char *icon, const char *title, const char *description) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    return {
        row("doc.text.magnifyingglass", "Course Material", "All your course content in one place, synced automatically"),
        row("chart.bar.fill", "Grade Analytics", "Identify weak areas and track your progress"),
        row("bell.badge.fill", "Deadline Alerts", "Never miss an assignment again"),
        row("brain.head.profile", "Personalized Tips", "Get study recommendations based on your performance"),
    };
}

QVariantMap LoginViewModel::backConfirmation()
{
    return ConfirmationTexts::make(QStringLiteral("Sign Out of Vemparisto?"),
                                   QStringLiteral("Going back signs you out of your Vemparisto account. You can "
                                                  "sign in again at any time."),
                                   QStringLiteral("Sign Out"));
}

void LoginViewModel::startSignIn()
{
    if (isBusy())
        return;
    if (m_authManager)
        m_authManager->clearStaleSession();
    setShowingSchoolPicker(true);
}

void LoginViewModel::schoolSelected()
{
    setShowingSchoolPicker(false);
    setIsOpeningSignIn(true);
    // One sheet at a time: the sign-in sheet opens once the picker has gone.
    QTimer::singleShot(m_sheetSwitchDelayMs, this, [this] { setShowingWebLogin(true); });
}

void LoginViewModel::credentialsCaptured()
{
    setShowingWebLogin(false);
    setIsFinishingLogin(true);
}

void LoginViewModel::dismissExpiredBanner()
{
    if (m_authManager)
        m_authManager->setSessionExpired(false);
}

void LoginViewModel::back()
{
    authService()->signOut();
}

void LoginViewModel::managerLoadingChanged()
{
    if (m_authManager && !m_authManager->isLoading())
        setIsFinishingLogin(false);
    Q_EMIT isBusyChanged();
}

void LoginViewModel::setIsOpeningSignIn(bool value)
{
    if (value == m_isOpeningSignIn)
        return;
    m_isOpeningSignIn = value;
    Q_EMIT isBusyChanged(); // also tells `isOpeningSignIn`
}

void LoginViewModel::setIsFinishingLogin(bool value)
{
    const bool wasBusy = isBusy();
    if (value != m_isFinishingLogin) {
        m_isFinishingLogin = value;
        Q_EMIT isFinishingLoginChanged();
    }
    if (wasBusy != isBusy())
        Q_EMIT isBusyChanged();
}
