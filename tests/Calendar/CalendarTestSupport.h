// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Shared pieces of the calendar tests: record builders, calendars in a chosen zone and locale
// with a fixed clock, calendar managers that record what the tab asks of them, and a dashboard
// hub loaded from the in-process demo school.

#include "App/Hub/DashboardViewModel.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/CalendarContext.h"
#include "Calendar/ExternalCalendarEvent.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasSubmission.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimeZone>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <memory>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace calendartest {

inline QDateTime at(const char *isoWithZone)
{
    return QDateTime::fromString(QString::fromLatin1(isoWithZone), Qt::ISODate);
}

// A calendar in `zone` and `locale` whose clock stands at `now`.
inline CalendarContext calendarAt(const char *zone, const QDateTime &now, const char *locale = "en_US")
{
    return CalendarContext{QLocale(QString::fromLatin1(locale)), QTimeZone(QByteArray(zone)), [now] { return now; }};
}

inline CanvasAssignment assignment(qint64 id, qint64 courseId, std::optional<QString> dueAt,
                                   const QString &name = {})
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = courseId;
    a.dueAt = std::move(dueAt);
    a.name = name.isEmpty() ? QStringLiteral("Assignment %1").arg(id) : name;
    return a;
}

inline CanvasCourse course(qint64 id, const QString &name, std::optional<QString> code = std::nullopt)
{
    CanvasCourse c;
    c.id = id;
    c.name = name;
    c.courseCode = std::move(code);
    return c;
}

inline ExternalCalendarEvent event(const QString &id, const QDateTime &start, const QDateTime &end, bool allDay,
                                   ExternalCalendarEvent::EventSource source = ExternalCalendarEvent::EventSource::google)
{
    ExternalCalendarEvent e;
    e.id = id;
    e.title = QStringLiteral("Event ") + id;
    e.startDate = start;
    e.endDate = end;
    e.isAllDay = allDay;
    e.calendarName = QStringLiteral("Personal");
    e.calendarColor = QColor(0x0a, 0x84, 0xff);
    e.source = source;
    return e;
}

inline CanvasSubmission submitted(qint64 assignmentId)
{
    CanvasSubmission s;
    s.assignmentId = assignmentId;
    s.workflowState = QStringLiteral("submitted");
    return s;
}

// Calendars an import could not read, by name, with no reason and none of their events shown.
inline QList<UnreadCalendar> unreadNamed(const QStringList &names)
{
    QList<UnreadCalendar> out;
    for (const QString &name : names)
        out.append({name, {}, false});
    return out;
}

inline QList<qint64> idsOf(const QList<CanvasAssignment> &assignments)
{
    QList<qint64> ids;
    for (const CanvasAssignment &a : assignments)
        ids.append(a.id);
    return ids;
}

// Both recording managers write into one journal, so a test sees the order across them.
struct Journal
{
    QStringList entries;
    void add(const QString &entry) { entries.append(entry); }
};

class RecordingSystemCalendar : public AppleCalendarManager
{
public:
    explicit RecordingSystemCalendar(Journal &journal) : m_journal(journal) {}

    void setConnected(bool connected)
    {
        m_isConnected = connected;
        Q_EMIT stateChanged();
    }
    void setSyncing(bool syncing)
    {
        m_isSyncing = syncing;
        Q_EMIT stateChanged();
    }
    void publish(QList<ExternalCalendarEvent> events) { setImportedEvents(std::move(events)); }
    // What the last export or import left to say.
    void setProblems(const QString &message, const QStringList &unrefreshed = {}, const QStringList &cutShort = {})
    {
        m_errorMessage = message;
        m_cutShortCalendars = cutShort;
        setUnreadCalendars(unreadNamed(unrefreshed));
    }
    // Calendars the last import could not read, with why and whether their last events are shown.
    void setUnreadCalendars(const QList<UnreadCalendar> &calendars)
    {
        m_unrefreshedCalendars.clear();
        for (const UnreadCalendar &calendar : calendars)
            m_unrefreshedCalendars.append(calendar.name);
        m_unreadCalendars = calendars;
        Q_EMIT stateChanged();
    }

    QCoro::Task<void> requestAccess() override
    {
        m_journal.add(QStringLiteral("system.requestAccess"));
        m_isConnected = grantAccess;
        m_errorMessage = grantAccess ? QString() : denialMessage;
        Q_EMIT stateChanged();
        co_return;
    }
    void disconnect() override
    {
        m_journal.add(QStringLiteral("system.disconnect"));
        m_isConnected = false;
        Q_EMIT stateChanged();
        setImportedEvents({});
    }
    QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> names) override
    {
        m_journal.add(QStringLiteral("system.export"));
        exported.append(assignments);
        exportedNames = names;
        co_return;
    }
    void importPersonalEvents(QDateTime anchor) override
    {
        m_journal.add(QStringLiteral("system.import"));
        anchors.append(anchor);
        if (eventsOnImport)
            setImportedEvents(*eventsOnImport);
    }

    bool grantAccess = true;
    QString denialMessage;
    std::optional<QList<ExternalCalendarEvent>> eventsOnImport;
    QList<QList<CanvasAssignment>> exported;
    QHash<qint64, QString> exportedNames;
    QList<QDateTime> anchors;

private:
    Journal &m_journal;
};

class RecordingGoogleCalendar : public GoogleCalendarManager
{
public:
    explicit RecordingGoogleCalendar(Journal &journal) : m_journal(journal) {}

    void setConnected(bool connected, const QString &email = {})
    {
        m_isConnected = connected;
        m_userEmail = email;
        Q_EMIT stateChanged();
    }
    void setSyncing(bool syncing)
    {
        m_isSyncing = syncing;
        Q_EMIT stateChanged();
    }
    void publish(QList<ExternalCalendarEvent> events) { setImportedEvents(std::move(events)); }
    // What the last export, disconnect or import left to say.
    void setProblems(const QString &message, int failed = 0, const QStringList &unrefreshed = {}, bool disconnecting = false)
    {
        m_errorMessage = message;
        m_failedEventCount = failed;
        m_disconnectFailed = disconnecting;
        setUnreadCalendars(unreadNamed(unrefreshed));
    }
    // Calendars the last import could not read, with why and whether their last events are shown.
    void setUnreadCalendars(const QList<UnreadCalendar> &calendars)
    {
        m_unrefreshedCalendars.clear();
        for (const UnreadCalendar &calendar : calendars)
            m_unrefreshedCalendars.append(calendar.name);
        m_unreadCalendars = calendars;
        Q_EMIT stateChanged();
    }
    // An import that could not read the list of calendars.
    void failImport(const QString &reason) { CalendarManagerState::failImport(reason); }
    // A new sign-in that Google refused, the earlier one still connected.
    void refuseSignIn(const QString &message)
    {
        failSignIn(message);
        Q_EMIT stateChanged();
    }

    bool clientIDIsPlaceholder() const override { return placeholder; }
    void authorize() override { m_journal.add(QStringLiteral("google.authorize")); }
    void disconnect() override
    {
        m_journal.add(QStringLiteral("google.disconnect"));
        m_isConnected = false;
        m_userEmail.clear();
        Q_EMIT stateChanged();
    }
    QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> names) override
    {
        m_journal.add(QStringLiteral("google.export"));
        exported.append(assignments);
        exportedNames = names;
        co_return;
    }
    // Like the real import, it answers later, not inside the call, and only while the manager
    // lives: a test may end (and free its fixture) with an import still pending.
    QCoro::Task<void> importPersonalEvents(QDateTime referenceDate) override
    {
        m_journal.add(QStringLiteral("google.import"));
        anchors.append(referenceDate);
        QPointer<RecordingGoogleCalendar> self(this);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (self && self->eventsOnImport)
            self->setImportedEvents(*self->eventsOnImport);
    }

    bool placeholder = false;
    std::optional<QList<ExternalCalendarEvent>> eventsOnImport;
    QList<QList<CanvasAssignment>> exported;
    QHash<qint64, QString> exportedNames;
    QList<QDateTime> anchors;

private:
    Journal &m_journal;
};

// Runs the event loop until `done` holds (or a hang's time passes).
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = hangTimeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A dashboard hub signed in to the in-process demo school, as the window has it.
class DemoHub
{
public:
    explicit DemoHub(demoschool::Options options = {}) : m_school(std::move(options))
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        m_port = m_school.start();
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(m_school.baseUrl()));
        KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(QStringLiteral("demo-student-token"), QStringLiteral("canvas_access_token"));
        KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                             QStringLiteral("canvas_token_expiry"));
        CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
        m_auth = std::make_unique<CanvasAuthManager>();
        m_auth->requestTimeout = std::chrono::milliseconds(hangTimeoutMs); // only a hang reaches it
        m_hub = std::make_unique<DashboardViewModel>();
        m_hub->autoSyncIntervalForTesting = std::chrono::hours(1);
        m_hub->configure(m_auth.get());
    }
    ~DemoHub()
    {
        m_hub.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CourseContentViewModel::syncAllObserverForTesting = nullptr;
        m_auth.reset();
        m_school.stop();
        NetworkSession::setSharedForTesting(nullptr);
    }

    bool started() const { return m_port > 0; }
    DashboardViewModel &hub() { return *m_hub; }
    demoschool::DemoSchoolServer &school() { return m_school; }
    // The hub's first load, as the window runs it.
    void load() { QCoro::waitFor(m_hub->loadInitialData()); }

private:
    demoschool::DemoSchoolServer m_school;
    int m_port = 0;
    std::unique_ptr<CanvasAuthManager> m_auth;
    std::unique_ptr<DashboardViewModel> m_hub;
};

} // namespace calendartest
