// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/AppCommands.h"

#include "App/Shell/SupportLinks.h"

#include "App/Hub/DashboardTab.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "App/Shell/StartupSequence.h"
#include "Calendar/GoogleCalendarManager.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Updater.h"
#include "Platform/OpenProblem.h"

VEMPARISTO_LOG_CATEGORY(lcCommands, "com.vemparisto.app", "Commands")

AccountMenuState AccountMenuState::forConnections(bool accountSignedIn, bool canvasConnected, bool googleConnected)
{
    AccountMenuState state;
    state.signOutGroup = accountSignedIn;
    state.canvasGroup = accountSignedIn && canvasConnected;
    state.syncData = state.canvasGroup;
    state.syncGoogleCalendar = state.canvasGroup && googleConnected;
    return state;
}

AppCommands::AppCommands(QObject *parent)
    : QObject(parent)
{
    auto &google = GoogleCalendarManager::shared();
    m_googleConnected = google.isConnected();
    connect(&google, &CalendarManagerState::stateChanged, this, [this] {
        if (m_googleOverridden)
            return;
        const bool connected = GoogleCalendarManager::shared().isConnected();
        if (connected != m_googleConnected) {
            m_googleConnected = connected;
            Q_EMIT stateChanged();
        }
    });
    setUpdater(StartupSequence::updateController());
}

void AppCommands::setAccountSignedIn(bool value)
{
    if (value == m_accountSignedIn)
        return;
    m_accountSignedIn = value;
    Q_EMIT stateChanged();
}

void AppCommands::setCanvasConnected(bool value)
{
    if (value == m_canvasConnected)
        return;
    m_canvasConnected = value;
    Q_EMIT stateChanged();
}

void AppCommands::setGoogleConnected(bool value)
{
    m_googleOverridden = true;
    if (value == m_googleConnected)
        return;
    m_googleConnected = value;
    Q_EMIT stateChanged();
}

AccountMenuState AppCommands::menuState() const
{
    return AccountMenuState::forConnections(m_accountSignedIn, m_canvasConnected, m_googleConnected);
}

void AppCommands::setUpdater(Updater *updater)
{
    if (m_updater == updater)
        return;
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = updater;
    if (updater) {
        connect(updater, &Updater::checkingChanged, this, &AppCommands::updateStateChanged);
        connect(updater, &Updater::statusTextChanged, this, &AppCommands::updateStateChanged);
        connect(updater, &Updater::latestVersionChanged, this, &AppCommands::updateStateChanged);
        connect(updater, &Updater::downloadUrlChanged, this, &AppCommands::updateStateChanged);
    }
    Q_EMIT updateStateChanged();
}

bool AppCommands::updateChecking() const
{
    return m_updater && m_updater->checking();
}

QString AppCommands::updateStatusText() const
{
    return m_updater ? m_updater->statusText() : QString();
}

QString AppCommands::updateLatestVersion() const
{
    return m_updater ? m_updater->latestVersion() : QString();
}

QUrl AppCommands::updateDownloadUrl() const
{
    return m_updater ? m_updater->downloadUrl() : QUrl();
}

void AppCommands::navigate(int tabIndex)
{
    if (!navigationEnabled())
        return;
    if (tabIndex < int(DashboardTab::assignments) || tabIndex > int(DashboardTab::settings))
        return;
    NotificationCenter::shared().post(NotificationCenter::navigateToTab,
                                      QVariant::fromValue(DashboardTab(tabIndex)));
}

bool AppCommands::syncData()
{
    if (!syncDataEnabled())
        return false;
    NotificationCenter::shared().post(NotificationCenter::syncDataRequested);
    return true;
}

bool AppCommands::syncGoogleCalendar()
{
    if (!syncGoogleCalendarEnabled())
        return false;
    NotificationCenter::shared().post(NotificationCenter::googleCalendarSyncRequested);
    return true;
}

bool AppCommands::disconnectCanvas(CanvasAuthManager *authManager)
{
    if (!canvasGroupVisible() || !authManager)
        return false;
    SessionEndConfirmation::shared().askToDisconnectCanvas(authManager);
    return true;
}

bool AppCommands::signOut(CanvasAuthManager *authManager)
{
    if (!signOutGroupVisible())
        return false;
    SessionEndConfirmation::shared().askToSignOut(authManager);
    return true;
}

void AppCommands::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

void AppCommands::openDownloadPage()
{
    const QUrl url = updateDownloadUrl();
    if (url.isEmpty())
        return;
    if (!OpenProblem::shared().openUrl(url))
        qCWarning(lcCommands).noquote() << "⚠️ [Commands] Couldn't open the download page";
}

void AppCommands::sendFeedback()
{
    SupportLinks::openFeedbackMail();
}

void AppCommands::openPrivacyPolicy()
{
    SupportLinks::openPrivacyPolicy();
}
