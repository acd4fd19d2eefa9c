// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Calendar/ExternalCalendarEvent.h"
#include "Calendar/GoogleCalendarError.h"
#include "Calendar/GoogleCalendarRecords.h"
#include "Calendar/GoogleCalendarSettings.h"
#include "Canvas/CanvasAssignment.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QColor>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class GoogleCalendarManager;

// The body of a Calendar answer. (A bare QByteArray inside std::expected trips GCC 12 when a
// coroutine returns it.)
struct GoogleApiBody
{
    QByteArray bytes;
};

// The Google Calendar v3 client of one connection: the manager makes a new one at every connect
// and drops it at disconnect. It finds or creates the dedicated calendar "Canvas Assignments",
// writes the assignments' events into it and reads the student's own calendars.
//
// Every request gets its bearer token from the manager. A 401 renews the token and resends once;
// a rate answer (429, or 403 with a rate reason) waits for "Retry-After" or a bounded back-off
// and resends. Lists follow "nextPageToken" to the end.
//
// Owned through a shared pointer: whoever awaits one of its operations holds a copy, so the
// object outlives a disconnect that drops it; `cancel` makes the running work stop at its next
// step and publish nothing.
class GoogleCalendarService
{
public:
    struct RetryPolicy
    {
        int maxWaits = 6;                                  // rate answers waited out per request
        std::chrono::milliseconds firstDelay{1000};        // back-off without "Retry-After", doubled
        std::chrono::milliseconds maxDelay{32000};         // cap of one wait
    };

    static inline const QString calendarName = QStringLiteral("Canvas Assignments");
    static inline const QString calendarDescription =
        QStringLiteral("Assignment due dates synced from Canvas LMS by Vemparisto.");
    // The private extended property that names an event's assignment.
    static inline const QString assignmentProperty = QStringLiteral("vemparistoAssignmentId");
    static inline const QString eventMapKey = QStringLiteral("com.vemparisto.canvas.google_event_map");

    GoogleCalendarService(GoogleCalendarManager *manager, GoogleCalendarSettings settings, RetryPolicy retry);

    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    std::optional<QString> targetCalendarId() const { return m_targetCalendarId; }
    // Requests sent so far, resends included (benchmarks).
    int requestCount() const { return m_requestCount; }

    // One request below the API address. `path` is already encoded (see pathSegment).
    QCoro::Task<GoogleResult<GoogleApiBody>> apiRequest(QByteArray method, QString path,
                                                    QList<std::pair<QString, QString>> query = {},
                                                    std::optional<QByteArray> body = std::nullopt);

    QCoro::Task<GoogleResult<QList<GCalCalendarListEntry>>> listCalendars();
    QCoro::Task<GoogleResult<GCalCalendar>> createCalendar();
    QCoro::Task<GoogleResult<void>> deleteCalendar(QString calendarId);
    // The dedicated calendar: the one whose id the app stored, else one that carries the app's
    // description; made when there is none. An insert whose answer was lost may have made a
    // calendar the app never heard of, so after an insert the calendars are listed again, the
    // one the app knows is kept and the empty extras it made are deleted.
    QCoro::Task<GoogleResult<QString>> ensureCalendar();
    // The same without making one: nothing when the student has none.
    QCoro::Task<GoogleResult<std::optional<QString>>> findCalendar();
    QCoro::Task<GoogleResult<GCalEventResponse>> createEvent(QString calendarId, GCalEventRequest request);
    QCoro::Task<GoogleResult<GCalEventResponse>> updateEvent(QString calendarId, QString eventId, GCalEventRequest request);
    QCoro::Task<GoogleResult<void>> deleteEvent(QString calendarId, QString eventId);
    // The single events between the bounds, by start time, every page.
    QCoro::Task<GoogleResult<QList<GCalEventListItem>>> listEvents(QString calendarId, QString timeMin, QString timeMax);
    // The calendar's events as stored (recurring ones once), every page.
    QCoro::Task<GoogleResult<QList<GCalEventListItem>>> listStoredEvents(QString calendarId);

    // What one export run did. What did not go through the next run tries again.
    struct SyncOutcome
    {
        int synced = 0;         // events created, updated or re-created
        int failedWrites = 0;   // events that could not be written
        int failedRemovals = 0; // events (stale ones, copies) that could not be removed
        // A second calendar of the app's (an insert carried out twice) is still there.
        bool extraCalendarLeft = false;

        int failedEvents() const { return failedWrites + failedRemovals; }
        // "Sync incomplete: …" naming what did not go through; empty when everything did.
        QString problem() const;
    };
    // Exports the dated assignments into the dedicated calendar and removes the events of every
    // other assignment there (none when the list is empty). A run fails as a whole only when it
    // cannot start or on its fifth failed write; fewer failures come back counted.
    QCoro::Task<GoogleResult<SyncOutcome>> syncAssignments(QList<CanvasAssignment> assignments,
                                                           QHash<qint64, QString> courseNames);
    // Removes what the app wrote: every calendar it made, and its own events from a calendar it
    // used without making it. The student's other calendars are not touched.
    QCoro::Task<GoogleResult<void>> removeWrittenEvents();
    // The student's own events between the bounds from every calendar they own except the
    // app's, calendar by calendar in Google's order. Fails only when the list of calendars cannot
    // be read.
    QCoro::Task<GoogleResult<QList<CalendarRead>>> fetchPersonalEvents(QDateTime start, QDateTime end);

    static GCalEventRequest makeEventRequest(const CanvasAssignment &assignment, const QString &courseName,
                                             const QDateTime &due);
    // The event's description: course, points, submission types, address, signature.
    static QString eventDescription(const CanvasAssignment &assignment, const QString &courseName);
    // An IANA zone name Google accepts: the system zone's id, or "UTC" when that is empty or
    // not an IANA name.
    static QString ianaZoneId(const QByteArray &systemId);
    static QString systemZoneId();
    // "2025-02-01T04:59:00Z": UTC, to the second.
    static QString internetDateTime(const QDateTime &instant);
    // One percent-encoded path segment ("/", "#", "?", "%" and spaces included).
    static QString pathSegment(const QString &id);
    // A calendar id or path for the log: a primary calendar's id is the student's e-mail
    // address, so every segment holding an "@" (plain or encoded) is shown as "…@…".
    static QString forLog(const QString &idOrPath);
    // The twelve calendar colours of imported events, by position in the calendar list.
    static QColor paletteColor(int index);
    // A calendar this app made: it carries the app's description.
    static bool isMadeByApp(const GCalCalendarListEntry &entry);
    // The id an assignment's event is inserted under: the same for the same school and
    // assignment on every run, so an insert that arrives twice finds the first copy. A later
    // `generation` moves past an id that a deleted event keeps.
    static QString eventIdFor(const QString &school, qint64 assignmentId, int generation = 0);
    // The school the assignments come from, as event ids name it.
    static QString currentSchool();

    // The assignment-to-event map kept in the defaults store; unreadable text is an empty map.
    static QHash<qint64, QString> loadEventMap();
    static void saveEventMap(const QHash<qint64, QString> &map);
    static QHash<qint64, QString> parseEventMap(const QString &text);

private:
    QCoro::Task<GoogleResult<GoogleApiBody>> send(QByteArray method, QString path, QList<std::pair<QString, QString>> query,
                                               std::optional<QByteArray> body, QString token);
    // A DELETE below the API address; the answer's body is dropped.
    QCoro::Task<GoogleResult<void>> deleteAt(QString path);
    QCoro::Task<GoogleResult<QList<GCalEventListItem>>> listPages(QString calendarId,
                                                                 QList<std::pair<QString, QString>> query);
    // The dedicated calendar was deleted: find or create it again.
    QCoro::Task<GoogleResult<QString>> recoverCalendar();
    struct WriteOutcome
    {
        GoogleResult<QString> eventId;
        bool endsRun = false; // a re-creation failed: the run stops
    };
    QCoro::Task<WriteOutcome> writeAssignmentEvent(QString calendarId, std::optional<QString> eventId,
                                                   GCalEventRequest request, qint64 assignmentId, QString school);
    // Inserts under the assignment's own id; an id already taken is the event itself (updated)
    // or, when it was deleted, passed over for the next generation.
    QCoro::Task<GoogleResult<GCalEventResponse>> insertAssignmentEvent(QString calendarId, GCalEventRequest request,
                                                                      qint64 assignmentId, QString school);
    QCoro::Task<GoogleResult<std::optional<QString>>> chooseCalendar(bool create);
    // Of several calendars of the app, the one to keep; the empty others go. One that could not
    // be checked or removed sets `m_extraCalendarLeft`.
    QCoro::Task<QString> settleCalendars(QList<GCalCalendarListEntry> own, std::optional<QString> known);
    QCoro::Task<int> removeEvents(QString calendarId, QStringList eventIds);
    void rememberCalendar(const QString &calendarId);

    QPointer<GoogleCalendarManager> m_manager;
    GoogleCalendarSettings m_settings;
    RetryPolicy m_retry;
    std::optional<QString> m_targetCalendarId;
    // An extra calendar of the app's is still at Google, or the calendars could not be listed
    // after an insert that may have been carried out twice: the next run lists them again
    // instead of trusting `m_targetCalendarId`, and removes the extra.
    bool m_extraCalendarLeft = false;
    bool m_calendarsUnchecked = false;
    bool m_cancelled = false;
    int m_requestCount = 0;
};
