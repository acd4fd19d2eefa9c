// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include "App/Hub/DashboardLog.h"
#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"


VEMPARISTO_LOG_CATEGORY(lcDashboard, "com.vemparisto.canvas", "Dashboard")

DashboardViewModel::DashboardViewModel(QObject *parent)
    : QObject(parent)
    , m_studyToolsVM(new StudyToolsViewModel(this))
    , m_practiceExamVM(new PracticeExamViewModel(this))
{
    m_autoSyncTimer.setSingleShot(true);
    connect(&m_autoSyncTimer, &QTimer::timeout, this, [this] { autoSyncRun(); });
}

DashboardViewModel::~DashboardViewModel()
{
    stopAutoSync();
}

QDateTime DashboardViewModel::now() const
{
    return currentTimeForTesting ? currentTimeForTesting() : QDateTime::currentDateTimeUtc();
}

// MARK: - Published state

void DashboardViewModel::setSelectedTab(DashboardTab tab)
{
    if (m_selectedTab == tab)
        return;
    // What the desktop could not open for the study tools' panel is about the screen being left.
    if (m_selectedTab == DashboardTab::studyTools && m_studyToolsVM)
        m_studyToolsVM->openProblem().dismiss();
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void DashboardViewModel::setCourses(QList<CanvasCourse> courses)
{
    m_courses = std::move(courses);
    Q_EMIT coursesChanged();
}

void DashboardViewModel::setAllAssignments(QList<CanvasAssignment> assignments)
{
    m_allAssignments = std::move(assignments);
    Q_EMIT allAssignmentsChanged();
}

void DashboardViewModel::setUpcomingAssignments(QList<CanvasAssignment> assignments)
{
    m_upcomingAssignments = std::move(assignments);
    Q_EMIT upcomingAssignmentsChanged();
}

void DashboardViewModel::setIsSyncing(bool value)
{
    if (m_isSyncing == value)
        return;
    m_isSyncing = value;
    Q_EMIT isSyncingChanged();
}

void DashboardViewModel::setIsLoadingInitial(bool value)
{
    if (m_isLoadingInitial == value)
        return;
    m_isLoadingInitial = value;
    Q_EMIT isLoadingInitialChanged();
}

void DashboardViewModel::setLastSyncDate(std::optional<QDateTime> value)
{
    m_lastSyncDate = std::move(value);
    Q_EMIT lastSyncDateChanged();
}

void DashboardViewModel::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void DashboardViewModel::setStudySessionActive(bool active)
{
    if (m_isStudySessionActive == active)
        return;
    m_isStudySessionActive = active;
    Q_EMIT isStudySessionActiveChanged();
}

void DashboardViewModel::clearActiveStudySession()
{
    setStudySessionActive(false);
    if (m_activeStudySessionVM) {
        m_activeStudySessionVM->deleteLater();
        m_activeStudySessionVM = nullptr;
        Q_EMIT activeStudySessionVMChanged();
    }
}

// MARK: - Configuration

void DashboardViewModel::configure(CanvasAuthManager *authManager)
{
    if (m_hasSetup)
        return;
    if (!authManager) {
        qCWarning(lcDashboard).noquote() << "⚠️ [Dashboard] configure() called without an auth manager — ignored";
        return;
    }
    m_hasSetup = true;
    m_authManager = authManager;
    // The manager belongs to the QML window; the client only watches it, and whatever it still
    // has in flight ends when the manager goes.
    m_apiService = std::make_shared<CanvasAPIService>(authManager, AppConfigStore::currentBaseURL());
    qCInfo(lcDashboard).noquote() << "✅ [Dashboard] Configured with auth manager";

    {
        // A new sign-in through the re-authentication sheet brings the automatic sync back.
        connect(authManager, &CanvasAuthManager::loginFinished, this, [this](bool succeeded) {
            if (succeeded)
                sessionManagerSignedInAgain();
        });
        connect(authManager, &CanvasAuthManager::sessionExpiredChanged, this, [this] {
            if (m_authManager && !m_authManager->sessionExpired() && m_authManager->isAuthenticated())
                sessionManagerSignedInAgain();
        });
    }
    startAutoSync();
}

void DashboardViewModel::sessionManagerSignedInAgain()
{
    if (!m_autoSyncStoppedByExpiry)
        return;
    qCInfo(lcDashboard).noquote() << "🔓 [Dashboard] Signed in again — resuming auto-sync";
    startAutoSync();
}

// MARK: - Automatic sync

bool DashboardViewModel::isAutoSyncRunning() const
{
    return m_autoSyncActive;
}

void DashboardViewModel::startAutoSync()
{
    stopAutoSync();
    m_autoSyncActive = true;
    m_autoSyncStoppedByExpiry = false;
    m_autoSyncTimer.start(autoSyncIntervalForTesting);
}

void DashboardViewModel::stopAutoSync()
{
    ++m_autoSyncGeneration;
    m_autoSyncActive = false;
    m_autoSyncTimer.stop();
}

// The pause is the hub's own timer, not a coroutine asleep: nothing waits on a hub that has gone.
// The next pause starts when this run ends, unless a stop or a new start came meanwhile.
QCoro::Task<void> DashboardViewModel::autoSyncRun()
{
    const quint64 generation = m_autoSyncGeneration;
    QPointer<DashboardViewModel> self(this);
    qCInfo(lcDashboard).noquote() << "⏰ [Dashboard] Auto-sync timer fired";
    co_await fullSync();
    if (self && self->m_autoSyncGeneration == generation)
        self->m_autoSyncTimer.start(self->autoSyncIntervalForTesting);
}

// MARK: - Session expiry

void DashboardViewModel::handleSessionExpired()
{
    qCInfo(lcDashboard).noquote() << "🔒 [Dashboard] Session expired — prompting user";
    setIsLoadingInitial(false);
    setIsSyncing(false);
    setErrorMessage(std::nullopt);
    if (m_autoSyncActive)
        m_autoSyncStoppedByExpiry = true;
    stopAutoSync();
    if (!m_showSessionExpiredAlert) {
        m_showSessionExpiredAlert = true;
        Q_EMIT showSessionExpiredAlertChanged();
    }
}

QCoro::Task<bool> DashboardViewModel::sessionIsGone(CanvasFailure failure, SessionProbe *probe)
{
    if (!isAuthError(failure))
        co_return false;
    QPointer<DashboardViewModel> self(this);
    // Canvas also answers 401 when it refuses one course; only the profile tells whether the
    // session itself is gone, unless the manager already knows (a renewal Canvas refused).
    if (!probe->verdict && m_authManager && m_authManager->sessionExpired())
        probe->verdict = CanvasAuthManager::ProfileCheck::Unauthorized;
    if (!probe->verdict) {
        if (QPointer<CanvasAuthManager> manager = m_authManager) {
            const auto verdict = co_await manager->checkCurrentSession();
            if (!self)
                co_return true; // nothing left to continue with
            probe->verdict = verdict;
        } else {
            probe->verdict = CanvasAuthManager::ProfileCheck::Unauthorized;
        }
    }
    if (*probe->verdict != CanvasAuthManager::ProfileCheck::Unauthorized) {
        qCInfo(lcDashboard).noquote() << "⚠️ [Dashboard] Canvas refused a request, but the session is still valid";
        co_return false;
    }
    if (m_authManager)
        m_authManager->reportSessionExpired();
    handleSessionExpired();
    co_return true;
}
