// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/MainWindowController.h"

#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/OnboardingTour.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "App/Shell/SyncStatus.h"
#include "App/Shell/ThemeButton.h"
#include "Calendar/CalendarExport.h"
#include "Calendar/GoogleCalendarManager.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Ui/RelativeDateFormatter.h"

#include <QFile>
#include <QTimer>

#include <QCoro/QCoroTimer>

// Category for this window's log lines.
VEMPARISTO_LOG_CATEGORY(lcMainWindow, "com.vemparisto.app", "MainWindow")

namespace {
// A resource path: QFile::exists takes it as it is, and prefixed with "qrc" it becomes the address
// the window loads.
const QString settingsScreenResource = QStringLiteral(":/qt/qml/Vemparisto/SettingsContentView.qml");
}

// The hub's parent is this controller, so it goes with it; the standard services can be replaced
// through setServicesForTesting.
MainWindowController::MainWindowController(QObject *parent)
    : QObject(parent)
    , m_hub(new DashboardViewModel(this))
    , m_services(ShellServices::standard())
{
    // The tab drives hubStateChanged as well, because studySessionShown depends on which tab is
    // chosen.
    connect(m_hub, &DashboardViewModel::selectedTabChanged, this, &MainWindowController::selectedTabIndexChanged);
    connect(m_hub, &DashboardViewModel::selectedTabChanged, this, &MainWindowController::hubStateChanged);
    connect(m_hub, &DashboardViewModel::isSyncingChanged, this, &MainWindowController::hubStateChanged);
    connect(m_hub, &DashboardViewModel::errorMessageChanged, this, &MainWindowController::errorMessageChanged);
    // These three signals cover the hub's inputs to syncStatusText.
    for (auto signal : {&DashboardViewModel::isSyncingChanged, &DashboardViewModel::isLoadingInitialChanged,
                        &DashboardViewModel::lastSyncDateChanged})
        connect(m_hub, signal, this, &MainWindowController::syncStatusChanged);
    // "Last synced …" moves on with the clock every other relative time follows.
    connect(&RelativeDateFormatter::shared(), &RelativeDateFormatter::nowChanged, this,
            &MainWindowController::syncStatusChanged);
    connect(m_hub, &DashboardViewModel::isStudySessionActiveChanged, this, &MainWindowController::hubStateChanged);
    // Each newly opened session gets its title watched in watchStudySession.
    connect(m_hub, &DashboardViewModel::activeStudySessionVMChanged, this, &MainWindowController::watchStudySession);
    // Only the exam view model present at construction is watched; when there is none, no phase
    // change reaches hubStateChanged.
    if (auto *exam = m_hub->practiceExamVM())
        connect(exam, &PracticeExamViewModel::phaseChanged, this, &MainWindowController::hubStateChanged);
    connect(&GoogleCalendarManager::shared(), &CalendarManagerState::stateChanged, this,
            &MainWindowController::googleStateChanged);
    // Observed for as long as this window exists; the connection ends with it.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            &MainWindowController::handleNotification);
    // Whoever changed a setting or a secret, a change the disk refused is told here.
    connect(&DefaultsStore::standard(), &DefaultsStore::writeFailed, this, &MainWindowController::showStorageFailure);
    // Both stores feed the same banner message; a repeat of the same failure emits nothing.
    connect(&SecretStore::shared(), &SecretStore::writeFailed, this, &MainWindowController::showStorageFailure);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::setAuthManager(CanvasAuthManager *manager)
{
    if (m_authManager == manager)
        return;
    // Dropping the old manager's connections keeps a replaced manager from changing the account
    // properties.
    if (m_authManager)
        disconnect(m_authManager, nullptr, this, nullptr);
    m_authManager = manager;
    // A null manager is allowed: the account properties then read empty, and the menu title
    // "Account".
    if (manager)
        connect(manager, &CanvasAuthManager::currentUserChanged, this, &MainWindowController::currentUserChanged);
    Q_EMIT authManagerChanged();
    // Both signals fire because every account property reads through the manager.
    Q_EMIT currentUserChanged();
}

int MainWindowController::selectedTabIndex() const
{
    // The tab's enum value is the index the window uses; selectTab and tabTitle check its range.
    return int(m_hub->selectedTab());
}

void MainWindowController::setShowOnboarding(bool show)
{
    if (show == m_showOnboarding)
        return;
    m_showOnboarding = show;
    Q_EMIT showOnboardingChanged();
}

bool MainWindowController::isSyncing() const
{
    return m_hub->isSyncing();
}

bool MainWindowController::studySessionShown() const
{
    // Settings comes in front of an open session (Delete Account is there); the session stays
    // open and comes back with any other tab.
    return m_hub->isStudySessionActive() && m_hub->activeStudySessionVM()
        && m_hub->selectedTab() != DashboardTab::settings;
}

QString MainWindowController::studySessionTitle() const
{
    auto *session = m_hub->activeStudySessionVM();
    return session ? session->pageTitle() : QString();
}

bool MainWindowController::practiceExamShown() const
{
    auto *exam = m_hub->practiceExamVM();
    return exam && !exam->isIdle();
}

bool MainWindowController::googleButtonVisible() const
{
    // With a placeholder client ID the button stays hidden even while the manager reports a
    // connection.
    return !GoogleCalendarManager::isClientIDPlaceholder() && GoogleCalendarManager::shared().isConnected();
}

bool MainWindowController::googleSyncing() const
{
    return GoogleCalendarManager::shared().isSyncing();
}

bool MainWindowController::hasCurrentUser() const
{
    return m_authManager && m_authManager->currentUser().has_value();
}

QString MainWindowController::accountMenuTitle() const
{
    if (hasCurrentUser()) {
        // shortName is optional; a missing or empty one falls back to "Account".
        const auto &shortName = m_authManager->currentUser()->shortName;
        if (shortName && !shortName->isEmpty())
            return *shortName;
    }
    return QStringLiteral("Account");
}

QString MainWindowController::accountName() const
{
    return hasCurrentUser() ? m_authManager->currentUser()->name : QString();
}

QString MainWindowController::accountEmail() const
{
    return hasCurrentUser() ? m_authManager->currentUser()->email.value_or(QString()) : QString();
}

QUrl MainWindowController::settingsScreenUrl()
{
    // Loaded by address so the window does not depend on the screen being built in.
    if (!QFile::exists(settingsScreenResource))
        return {};
    // ":/qt/qml/…" becomes "qrc:/qt/qml/Vemparisto/SettingsContentView.qml".
    return QUrl(QStringLiteral("qrc") + settingsScreenResource);
}

QString MainWindowController::errorMessage() const
{
    // A hub message wins; the storage failure shows only while the hub has none, and may itself be
    // empty.
    return m_hub->errorMessage().value_or(m_storageFailure);
}

void MainWindowController::clearStorageFailure()
{
    if (m_storageFailure.isEmpty())
        return;
    m_storageFailure.clear();
    Q_EMIT errorMessageChanged();
}

void MainWindowController::showStorageFailure(StorageError error)
{
    const QString message = storageErrorMessage(error);
    // The same failure reported again emits no change.
    if (m_storageFailure == message)
        return;
    m_storageFailure = message;
    Q_EMIT errorMessageChanged();
}

QString MainWindowController::syncStatusText() const
{
    // A missing last sync date goes in as a null QDateTime.
    return SyncStatus::text(m_hub->isSyncing(), m_hub->isLoadingInitial(), m_hub->lastFullSyncDate().value_or(QDateTime()),
                            RelativeDateFormatter::shared().now());
}

QString MainWindowController::tabTitle(int tabIndex)
{
    // Indexes outside the tab range give an empty title.
    if (tabIndex < int(DashboardTab::assignments) || tabIndex > int(DashboardTab::settings))
        return {};
    return DashboardTabs::title(DashboardTab(tabIndex));
}

QString MainWindowController::themeSymbolFor(const QString &mode)
{
    return ThemeButton::symbolName(mode);
}

QString MainWindowController::themeTooltipFor(const QString &mode)
{
    return ThemeButton::tooltip(mode);
}

void MainWindowController::windowShown()
{
    // The task is not awaited: it runs until its first suspension and carries on by itself.
    runStartup();
    // The timer's context is this controller, so the tour is never shown after it is gone.
    if (!OnboardingTour::hasCompleted())
        QTimer::singleShot(tourDelay, this, [this] { setShowOnboarding(true); });
}

void MainWindowController::selectTab(int tabIndex)
{
    // Out-of-range indexes leave the tab unchanged.
    if (tabIndex < int(DashboardTab::assignments) || tabIndex > int(DashboardTab::settings))
        return;
    m_hub->setSelectedTab(DashboardTab(tabIndex));
}

void MainWindowController::openSettings()
{
    m_hub->setSelectedTab(DashboardTab::settings);
}

void MainWindowController::requestFullSync()
{
    runFullSync();
}

void MainWindowController::requestGoogleExport()
{
    exportToGoogle();
}

void MainWindowController::logout()
{
    SessionEndConfirmation::shared().askToDisconnectCanvas(m_authManager);
}

void MainWindowController::signOut()
{
    SessionEndConfirmation::shared().askToSignOut(m_authManager);
}

void MainWindowController::dismissError()
{
    // The storage failure clears first, then the hub's message, so errorMessage ends empty.
    clearStorageFailure();
    m_hub->dismissErrorMessage();
}

void MainWindowController::retrySync()
{
    clearStorageFailure();
    m_hub->dismissErrorMessage();
    runFullSync();
}

void MainWindowController::closeStudySession()
{
    // The focus-session service is optional; when set, it runs before the hub's flags clear.
    if (m_services.endFocusSession)
        m_services.endFocusSession();
    m_hub->setStudySessionActive(false);
    m_hub->clearActiveStudySession();
}

void MainWindowController::dismissPracticeExam()
{
    if (auto *exam = m_hub->practiceExamVM())
        exam->reset();
}

QCoro::Task<void> MainWindowController::runStartup()
{
    // After each co_await the controller may have been deleted; `self` is checked before any
    // member is touched again.
    QPointer<MainWindowController> self(this);
    // The hub is configured only when a manager was set before the window was shown.
    if (m_authManager)
        m_hub->configure(m_authManager);
    co_await m_hub->loadInitialData();
    if (!self)
        co_return;
    co_await exportAfterLoad(m_hub->lastLoadComplete());
    if (!self)
        co_return;
    // Each service is optional; a missing one is skipped and the sequence goes on.
    if (m_services.refreshQuota)
        co_await m_services.refreshQuota();
    if (!self)
        co_return;
    if (m_services.startQuotaPolling)
        m_services.startQuotaPolling();
    // Emitted only when every step has run and the controller still exists.
    Q_EMIT startupFinished();
}

QCoro::Task<void> MainWindowController::exportAfterLoad(bool loadComplete)
{
    QPointer<MainWindowController> self(this);
    // A missing connection callback counts as not connected; the plan alone decides which exports
    // run.
    const auto plan = CalendarExport::planAfterLoad(
        loadComplete, CalendarExport::autoSyncGoogleEnabled(DefaultsStore::standard()),
        m_services.googleConnected && m_services.googleConnected(),
        m_services.systemCalendarConnected && m_services.systemCalendarConnected());
    if (!loadComplete)
        qCInfo(lcMainWindow).noquote() << "ℹ️ [MainWindow] Load incomplete — calendar export skipped";
    // When nothing is planned, assignments are never gathered.
    if (!plan.google && !plan.systemCalendar)
        co_return;
    // Gathered once and shared by both exports.
    const auto assignments = CalendarExport::unsubmittedAssignments(m_hub->allAssignments(), m_hub->submissions());
    const auto courseNames = m_hub->courseNameMap();
    if (plan.google && m_services.exportToGoogle)
        co_await m_services.exportToGoogle(assignments, courseNames);
    if (!self)
        co_return;
    if (plan.systemCalendar && m_services.exportToSystemCalendar)
        co_await m_services.exportToSystemCalendar(assignments, courseNames);
}

QCoro::Task<void> MainWindowController::exportToGoogle()
{
    // The manager itself refuses when not connected or already syncing.
    if (!m_services.exportToGoogle)
        co_return;
    // refusal gives a reason when the last load was incomplete; that reason goes to
    // refuseGoogleExport when the service is set.
    if (const auto refused = CalendarExport::refusal(m_hub->lastLoadComplete())) {
        qCInfo(lcMainWindow).noquote() << "ℹ️ [MainWindow] Load incomplete — Google export refused";
        if (m_services.refuseGoogleExport)
            m_services.refuseGoogleExport(*refused);
        co_return;
    }
    co_await m_services.exportToGoogle(
        CalendarExport::unsubmittedAssignments(m_hub->allAssignments(), m_hub->submissions()),
        m_hub->courseNameMap());
}

QCoro::Task<void> MainWindowController::exportToSystemCalendar()
{
    if (!m_services.exportToSystemCalendar)
        co_return;
    // Same gate as the Google export, with its own refusal service.
    if (const auto refused = CalendarExport::refusal(m_hub->lastLoadComplete())) {
        qCInfo(lcMainWindow).noquote() << "ℹ️ [MainWindow] Load incomplete — system calendar export refused";
        if (m_services.refuseSystemCalendarExport)
            m_services.refuseSystemCalendarExport(*refused);
        co_return;
    }
    co_await m_services.exportToSystemCalendar(
        CalendarExport::unsubmittedAssignments(m_hub->allAssignments(), m_hub->submissions()),
        m_hub->courseNameMap());
}

QCoro::Task<void> MainWindowController::followUpGoogleConnection()
{
    QPointer<MainWindowController> self(this);
    // Waits googleFollowUpDelay (500 ms unless changed) before exporting.
    co_await QCoro::sleepFor(googleFollowUpDelay);
    if (!self)
        co_return;
    co_await exportToGoogle();
    if (!self)
        co_return;
    // Events are imported from the current time onward.
    if (m_services.importGoogleEvents)
        co_await m_services.importGoogleEvents(QDateTime::currentDateTime());
    if (self)
        Q_EMIT googleFollowUpFinished();
}

QCoro::Task<void> MainWindowController::runFullSync()
{
    co_await m_hub->fullSync();
}

void MainWindowController::handleNotification(const QString &name, const QVariant &object)
{
    // Names not matched below are ignored.
    if (name == NotificationCenter::navigateToTab) {
        // Only a tab value selects; an integer or nothing is ignored.
        if (object.metaType() == QMetaType::fromType<DashboardTab>()) {
            m_hub->setSelectedTab(object.value<DashboardTab>());
            // Only this path emits tabNavigated, so a sidebar pick gets no transition.
            Q_EMIT tabNavigated();
        }
    } else if (name == NotificationCenter::syncDataRequested || name == NotificationCenter::settingsDidClearCache) {
        // Both a sync request and a cleared cache lead to a full sync.
        runFullSync();
    } else if (name == NotificationCenter::googleCalendarSyncRequested) {
        // These tasks are started and not awaited.
        exportToGoogle();
    } else if (name == NotificationCenter::appleCalendarSyncRequested) {
        exportToSystemCalendar();
    } else if (name == NotificationCenter::googleCalendarDidConnect) {
        followUpGoogleConnection();
    }
}

void MainWindowController::watchStudySession()
{
    // UniqueConnection keeps repeated signals for the same session from stacking connections;
    // hubStateChanged fires even when no session is open.
    if (auto *session = m_hub->activeStudySessionVM())
        connect(session, &StudySessionViewModel::pageTitleChanged, this, &MainWindowController::hubStateChanged,
                Qt::UniqueConnection);
    Q_EMIT hubStateChanged();
}
