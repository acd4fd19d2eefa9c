// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarTabController.h"

#include "App/Hub/DashboardViewModel.h"
#include "Calendar/CalendarExport.h"
#include "Calendar/CalendarRows.h"
#include "Calendar/CalendarSyncMenu.h"
#include "Calendar/CalendarSyncStatus.h"
#include "Platform/NotificationCenter.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

bool samePoints(const std::optional<double> &a, const std::optional<double> &b)
{
    return a == b || (a && b && std::isnan(*a) && std::isnan(*b));
}

// Whether two lists hold the same assignments as the calendar shows and exports them.
bool sameForCalendar(const QList<CanvasAssignment> &a, const QList<CanvasAssignment> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CanvasAssignment &x, const CanvasAssignment &y) {
        return x == y && x.name == y.name && x.courseId == y.courseId && x.htmlUrl == y.htmlUrl
               && x.submissionTypes == y.submissionTypes && samePoints(x.pointsPossible, y.pointsPossible);
    });
}

} // namespace

QString CalendarTabController::googleSetupMessage()
{
    return QStringLiteral(
        "A Google OAuth client is required. Set VEMPARISTO_GOOGLE_CLIENT_ID and VEMPARISTO_GOOGLE_CLIENT_SECRET "
        "(in the environment or in the .env file) to your own client's values and start Vemparisto again.\n\n"
        "Setup: console.cloud.google.com → APIs & Services → Credentials → Create OAuth client ID of the type "
        "\"Desktop app\".");
}

CalendarTabController::CalendarTabController(QObject *parent)
    : CalendarTabController(CalendarContext::current(), parent)
{
}

CalendarTabController::CalendarTabController(CalendarContext calendar, QObject *parent)
    : QObject(parent)
    , m_viewModel(new CalendarViewModel(std::move(calendar), this))
{
    connect(m_viewModel, &CalendarViewModel::displayedMonthChanged, this,
            &CalendarTabController::importConnectedCalendars);
    connect(m_viewModel, &CalendarViewModel::selectedDayChanged, this, &CalendarTabController::refreshDayPanel);
    connect(m_viewModel, &CalendarViewModel::courseNameMapChanged, this, &CalendarTabController::refreshDayPanel);
    connect(m_viewModel, &CalendarViewModel::upcomingDaysChanged, this, &CalendarTabController::refreshUpcomingCards);
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString &name, const QVariant &) {
                if (name == NotificationCenter::googleCalendarDidConnect)
                    followUpGoogleConnection();
            });
    setGoogleCalendarManager(&GoogleCalendarManager::shared());
    setAppleCalendarManager(&AppleCalendarManager::shared());
    refreshDayPanel();
    refreshUpcomingCards();
}

CalendarTabController::~CalendarTabController() = default;

// --- collaborators ---

QObject *CalendarTabController::hub() const
{
    return m_hub;
}

DashboardViewModel *CalendarTabController::hubModel() const
{
    return qobject_cast<DashboardViewModel *>(m_hub.data());
}

void CalendarTabController::setHub(QObject *hub)
{
    if (hub == m_hub)
        return;
    for (const auto &connection : std::as_const(m_hubConnections))
        disconnect(connection);
    m_hubConnections.clear();
    m_hub = hub;
    m_seenAssignments = hubAssignments();
    if (DashboardViewModel *model = hubModel()) {
        // Queued: the hub publishes its list before it records whether the load was complete,
        // and the export must see that verdict.
        m_hubConnections.append(connect(model, &DashboardViewModel::allAssignmentsChanged, this,
                                        &CalendarTabController::hubAssignmentsChanged, Qt::QueuedConnection));
        m_hubConnections.append(connect(model, &DashboardViewModel::coursesChanged, this, [this] {
            feedViewModel();
            refreshUpcomingCards(); // the overview's course names
        }));
        m_hubConnections.append(connect(model, &DashboardViewModel::submissionsChanged, this, [this] {
            refreshDayPanel();
            refreshUpcomingCards();
        }));
    }
    Q_EMIT hubChanged();
}

void CalendarTabController::watchManager(CalendarManagerState *manager)
{
    connect(manager, &CalendarManagerState::importedEventsChanged, this, &CalendarTabController::mergeImportedEvents);
    connect(manager, &CalendarManagerState::stateChanged, this, &CalendarTabController::refreshSyncMenu);
    connect(manager, &CalendarManagerState::stateChanged, this, &CalendarTabController::refreshSyncStatus);
    // The rows say whether events read before are shown.
    connect(manager, &CalendarManagerState::importedEventsChanged, this, &CalendarTabController::refreshSyncStatus);
    // A calendar disconnected anywhere (here, in the settings, by a failed token refresh) takes
    // its events out of the calendar.
    connect(manager, &CalendarManagerState::stateChanged, this, &CalendarTabController::mergeImportedEvents);
}

void CalendarTabController::setGoogleCalendarManager(GoogleCalendarManager *manager)
{
    if (manager == m_google)
        return;
    if (m_google)
        disconnect(m_google, nullptr, this, nullptr);
    m_google = manager;
    if (m_google)
        watchManager(m_google);
    Q_EMIT managersChanged();
    refreshSyncMenu();
    refreshSyncStatus();
}

void CalendarTabController::setAppleCalendarManager(AppleCalendarManager *manager)
{
    if (manager == m_system)
        return;
    if (m_system)
        disconnect(m_system, nullptr, this, nullptr);
    m_system = manager;
    if (m_system)
        watchManager(m_system);
    Q_EMIT managersChanged();
    refreshSyncMenu();
    refreshSyncStatus();
}

QList<CanvasAssignment> CalendarTabController::hubAssignments() const
{
    const DashboardViewModel *model = hubModel();
    return model ? model->allAssignments() : QList<CanvasAssignment>();
}

QList<CanvasCourse> CalendarTabController::hubCourses() const
{
    const DashboardViewModel *model = hubModel();
    return model ? model->courses() : QList<CanvasCourse>();
}

QHash<qint64, CanvasSubmission> CalendarTabController::hubSubmissions() const
{
    const DashboardViewModel *model = hubModel();
    return model ? model->submissions() : QHash<qint64, CanvasSubmission>();
}

bool CalendarTabController::mayExport() const
{
    const DashboardViewModel *model = hubModel();
    return !CalendarExport::refusal(model && model->lastLoadComplete());
}

bool CalendarTabController::allowExport(CalendarManagerState *manager, bool manual)
{
    const DashboardViewModel *model = hubModel();
    const auto refused = CalendarExport::refusal(model && model->lastLoadComplete());
    if (refused && manual && manager)
        manager->refuseExport(*refused);
    return !refused;
}

QList<CanvasAssignment> CalendarTabController::unsubmittedAssignments() const
{
    return CalendarExport::unsubmittedAssignments(hubAssignments(), hubSubmissions());
}

QHash<qint64, QString> CalendarTabController::courseNameMap() const
{
    QHash<qint64, QString> names;
    for (const CanvasCourse &course : hubCourses()) {
        if (!names.contains(course.id)) // the first of a repeated id names it
            names.insert(course.id, course.courseCode.value_or(course.name));
    }
    return names;
}

// --- handlers ---

void CalendarTabController::appeared()
{
    m_seenAssignments = hubAssignments();
    feedViewModel();
    // The managers may still hold what an earlier tab imported; a new import that brings the same
    // events back would not announce itself.
    mergeImportedEvents();
    importConnectedCalendars();
    syncConnectedCalendars();
}

void CalendarTabController::hubAssignmentsChanged()
{
    QList<CanvasAssignment> current = hubAssignments();
    if (sameForCalendar(current, m_seenAssignments))
        return;
    m_seenAssignments = std::move(current);
    feedViewModel();
    syncConnectedCalendars();
}

void CalendarTabController::feedViewModel()
{
    m_viewModel->setAssignments(hubAssignments());
    m_viewModel->setCourses(hubCourses());
}

void CalendarTabController::syncConnectedCalendars(bool manual)
{
    const QList<CanvasAssignment> assignments = unsubmittedAssignments();
    const QHash<qint64, QString> names = courseNameMap();
    if (m_system && m_system->isConnected() && allowExport(m_system, manual))
        m_system->syncAssignments(assignments, names);
    if (m_google && m_google->isConnected() && allowExport(m_google, manual))
        m_google->syncAssignments(assignments, names);
}

void CalendarTabController::importConnectedCalendars()
{
    if (m_system && m_system->isConnected())
        m_system->importPersonalEvents(m_viewModel->displayedMonth());
    if (m_google && m_google->isConnected())
        m_google->importPersonalEvents(m_viewModel->displayedMonth());
}

void CalendarTabController::mergeImportedEvents()
{
    // Only connected calendars count: a disconnected manager may still hold its last import,
    // which must not come back with the next merge.
    QList<ExternalCalendarEvent> events;
    if (m_system && m_system->isConnected())
        events += m_system->importedEvents();
    if (m_google && m_google->isConnected())
        events += m_google->importedEvents();
    m_viewModel->setExternalEvents(std::move(events));
}

QCoro::Task<void> CalendarTabController::refreshGoogle(bool manual)
{
    QPointer<CalendarTabController> self(this);
    QPointer<GoogleCalendarManager> google = m_google;
    if (google && google->isConnected()) {
        co_await google->importPersonalEvents(m_viewModel->displayedMonth());
        if (self && google && allowExport(google, manual))
            co_await google->syncAssignments(unsubmittedAssignments(), courseNameMap());
    }
    if (self)
        Q_EMIT googleRefreshFinished();
}

void CalendarTabController::startRefreshGoogle()
{
    refreshGoogle();
}

QCoro::Task<void> CalendarTabController::followUpGoogleConnection()
{
    QPointer<CalendarTabController> self(this);
    co_await QCoro::sleepFor(googleFollowUpDelay);
    if (self)
        co_await refreshGoogle(false);
}

void CalendarTabController::connectGoogle()
{
    if (!m_google)
        return;
    if (m_google->clientIDIsPlaceholder()) {
        showAlert(googleNotConfiguredTitle, googleSetupMessage());
        return;
    }
    // A successful sign-in posts "googleCalendarDidConnect", which refreshes Google.
    m_google->authorize();
}

QCoro::Task<void> CalendarTabController::connectSystemCalendar()
{
    QPointer<CalendarTabController> self(this);
    QPointer<AppleCalendarManager> system = m_system;
    if (system) {
        co_await system->requestAccess();
        if (self && system) {
            if (system->isConnected()) {
                importConnectedCalendars();
                syncConnectedCalendars();
            } else if (!system->errorMessage().isEmpty()) {
                showAlert(systemCalendarAlertTitle, system->errorMessage());
            }
        }
    }
    if (self)
        Q_EMIT systemCalendarConnectFinished();
}

void CalendarTabController::startConnectSystemCalendar()
{
    connectSystemCalendar();
}

void CalendarTabController::disconnectSystemCalendar()
{
    if (m_system)
        m_system->disconnect();
    QList<ExternalCalendarEvent> kept;
    for (const ExternalCalendarEvent &event : m_viewModel->externalEvents()) {
        if (event.source != ExternalCalendarEvent::EventSource::apple)
            kept.append(event);
    }
    m_viewModel->setExternalEvents(std::move(kept));
}

void CalendarTabController::disconnectGoogle()
{
    // The synced events are deleted first; Google's events leave the calendar once the manager
    // reports itself disconnected (a failed deletion keeps the connection).
    if (m_google)
        m_google->disconnect();
}

void CalendarTabController::triggerMenuAction(const QString &action)
{
    if (action == CalendarSyncMenu::connectSystem) {
        startConnectSystemCalendar();
    } else if (action == CalendarSyncMenu::connectGoogle || action == CalendarSyncStatus::retryGoogleSignIn) {
        connectGoogle();
    } else if (action == CalendarSyncMenu::refreshSystem) {
        // Both calendars, each when connected.
        importConnectedCalendars();
        syncConnectedCalendars(true);
    } else if (action == CalendarSyncMenu::refreshGoogle) {
        startRefreshGoogle();
    } else if (action == CalendarSyncMenu::disconnectSystem) {
        disconnectSystemCalendar();
    } else if (action == CalendarSyncMenu::disconnectGoogle || action == CalendarSyncStatus::retryGoogleDisconnect) {
        disconnectGoogle();
    } else if (action == CalendarSyncStatus::retrySystemExport) {
        if (m_system && m_system->isConnected() && allowExport(m_system, true))
            m_system->syncAssignments(unsubmittedAssignments(), courseNameMap());
    } else if (action == CalendarSyncStatus::retryGoogleExport) {
        if (m_google && m_google->isConnected() && allowExport(m_google, true))
            m_google->syncAssignments(unsubmittedAssignments(), courseNameMap());
    } else if (action == CalendarSyncStatus::refreshSystemEvents) {
        if (m_system && m_system->isConnected())
            m_system->importPersonalEvents(m_viewModel->displayedMonth());
    } else if (action == CalendarSyncStatus::refreshGoogleEvents) {
        if (m_google && m_google->isConnected())
            m_google->importPersonalEvents(m_viewModel->displayedMonth());
    }
}

void CalendarTabController::openStudySession(const QString &assignmentId, const QString &courseName)
{
    DashboardViewModel *model = hubModel();
    if (!model)
        return;
    bool ok = false;
    const qint64 id = assignmentId.toLongLong(&ok);
    if (!ok)
        return;
    const QList<CanvasAssignment> &assignments = model->allAssignments();
    const auto it = std::find_if(assignments.begin(), assignments.end(),
                                 [id](const CanvasAssignment &assignment) { return assignment.id == id; });
    if (it != assignments.end())
        model->openStudySession(*it, courseName);
}

// --- what the screen shows ---

void CalendarTabController::refreshSyncMenu()
{
    const CalendarSyncMenu::State state{m_system && m_system->isConnected(),
                                        m_system && m_system->isSyncing(),
                                        m_google && !m_google->clientIDIsPlaceholder(),
                                        m_google && m_google->isConnected(),
                                        m_google && (m_google->isSyncing() || m_google->isDisconnecting()),
                                        m_google ? m_google->userEmail() : QString()};
    QVariantMap face = CalendarSyncMenu::face(state);
    QVariantList items = CalendarSyncMenu::items(state);
    // The menu is rebuilt only when something in it changed.
    if (face == m_syncMenuFace && items == m_syncMenuItems)
        return;
    m_syncMenuFace = std::move(face);
    m_syncMenuItems = std::move(items);
    Q_EMIT syncMenuChanged();
}

void CalendarTabController::refreshSyncStatus()
{
    CalendarSyncStatus::Connection system;
    system.name = QStringLiteral("System Calendar");
    if (m_system) {
        system.connected = m_system->isConnected();
        system.busy = m_system->isSyncing();
        system.errorMessage = m_system->errorMessage();
        system.unreadCalendars = m_system->unreadCalendars();
        system.importFailure = m_system->importFailure();
        system.eventsShown = !m_system->importedEvents().isEmpty();
        system.cutShortCalendars = m_system->cutShortCalendars();
    }
    CalendarSyncStatus::Connection google;
    google.name = QStringLiteral("Google Calendar");
    if (m_google && !m_google->clientIDIsPlaceholder()) {
        google.connected = m_google->isConnected();
        google.busy = m_google->isSyncing() || m_google->isDisconnecting();
        google.errorMessage = m_google->errorMessage();
        google.disconnectFailed = m_google->disconnectFailed();
        google.signInFailed = m_google->signInFailed();
        google.unreadCalendars = m_google->unreadCalendars();
        google.importFailure = m_google->importFailure();
        google.eventsShown = !m_google->importedEvents().isEmpty();
    }
    QVariantList rows = CalendarSyncStatus::rows(system, google);
    if (rows == m_syncStatusRows)
        return;
    m_syncStatusRows = std::move(rows);
    Q_EMIT syncStatusChanged();
}

void CalendarTabController::showAlert(const QString &title, const QString &message)
{
    m_alertTitle = title;
    m_alertMessage = message;
    m_alertShown = true;
    ++m_alertSerial;
    Q_EMIT alertChanged();
}

void CalendarTabController::dismissAlert()
{
    if (!m_alertShown)
        return;
    m_alertShown = false;
    Q_EMIT alertChanged();
}

void CalendarTabController::refreshDayPanel()
{
    m_dayPanel = CalendarRows::dayPanel(*m_viewModel, hubSubmissions());
    Q_EMIT dayPanelChanged();
}

void CalendarTabController::refreshUpcomingCards()
{
    const QHash<qint64, CanvasSubmission> submissions = hubSubmissions();
    const QHash<qint64, QString> names = courseNameMap();
    QVariantList cards;
    for (const CalendarViewModel::UpcomingDay &day : m_viewModel->upcomingDays())
        cards.append(CalendarRows::dayCard(day, submissions, names, m_viewModel->calendar()));
    m_upcomingCards = std::move(cards);
    Q_EMIT upcomingCardsChanged();
}
