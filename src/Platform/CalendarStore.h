// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>

// The system calendar: sources that hold calendars, calendars that hold events. Calendars are
// created and removed at once; saves and removals of events wait in the store until `commit`
// writes them all, and `reset` drops whatever is still waiting.
//
// An object is used by one thread at a time (the calendar manager's worker).
class CalendarStore
{
public:
    enum class SourceType { local, calDAV, exchange, subscribed, birthdays, other };

    struct Source
    {
        QString id;
        QString title;
        SourceType type = SourceType::local;
    };

    struct Calendar
    {
        QString id;
        QString title;
        QColor color;
        bool allowsContentModifications = false;
        QString sourceId;
        // Made by `createCalendar` of this application (a mark it leaves, not the title: the
        // student may have a calendar of the same name).
        bool madeByThisApp = false;
    };

    struct Event
    {
        // "<calendar id>/<uid>" for a stored event; empty on a new one until it is saved.
        QString id;
        QString calendarId;
        // Chosen by the caller for a new event.
        QString uid;
        QString title;
        QDateTime startDate;
        QDateTime endDate;
        bool isAllDay = false;
        std::optional<QString> location;
        std::optional<QString> notes;
        // Left as it is on an existing event when absent.
        std::optional<QUrl> url;
        // Seconds relative to the start; they replace the event's alarms.
        QList<int> alarmOffsets;
    };

    struct Error
    {
        enum class Code {
            calendarNotFound,
            // The calendar no longer takes changes; an export that meets this chooses again.
            calendarReadOnly,
            sourceRejected,
            invalidIdentifier,
            writeFailed,
            // An event or a calendar that was to go is still there.
            eventNotRemoved,
            calendarNotRemoved,
        };
        Code code = Code::writeFailed;
        QString detail;

        QString description() const;
        // The calendar the caller holds is gone or read-only: choose afresh and retry.
        bool isStaleCalendar() const { return code == Code::calendarNotFound || code == Code::calendarReadOnly; }
        friend bool operator==(const Error &, const Error &) = default;
    };

    template<typename T>
    using Result = std::expected<T, Error>;

    virtual ~CalendarStore() = default;

    static QString eventId(const QString &calendarId, const QString &uid) { return calendarId + QLatin1Char('/') + uid; }

    // Makes the store ready for use (a missing folder is created); called when the student connects.
    virtual Result<void> open() { return {}; }
    // Re-reads sources and calendars that changed on disk or on a server.
    virtual void refreshSources() = 0;
    virtual QList<Source> sources() const = 0;
    // In the store's order.
    virtual QList<Calendar> calendars() const = 0;
    virtual std::optional<Calendar> calendar(const QString &id) const = 0;
    virtual std::optional<Calendar> defaultCalendar() const = 0;
    virtual Result<Calendar> createCalendar(const QString &title, const QString &sourceId, const QColor &color) = 0;
    // Removes the calendar and all its events at once: a kill meanwhile leaves either the whole
    // calendar or none of it in sight.
    virtual Result<void> removeCalendar(const QString &id) = 0;
    // What removing a calendar this application made left in place.
    struct OwnCalendarRemoval
    {
        // Others put something in it too, so only what this application wrote there went: where
        // it is, as the student finds it; empty when the whole calendar went.
        QString keptLocation;
    };
    // Removes a calendar this application made, whole (as `removeCalendar`) when everything in it
    // is this application's; otherwise only what it wrote there (the events whose UIDs begin with
    // `ownUidPrefix`, the calendar's name, colour and mark), the rest staying where it is.
    virtual Result<OwnCalendarRemoval> removeOwnCalendar(const QString &id, const QString & /*ownUidPrefix*/)
    {
        if (auto removed = removeCalendar(id); !removed)
            return std::unexpected(removed.error());
        return OwnCalendarRemoval{};
    }
    // Clears what a kill in the middle of a write left: temporary copies in the calendars this
    // application made (`ownCalendarIds`, and those carrying its mark) and calendars it began to
    // make and never finished.
    virtual void removeLeftovers(const QStringList & /*ownCalendarIds*/) {}

    // The identifiers of the calendar's stored events, changed occurrences left out.
    virtual QStringList eventIds(const QString &calendarId) const = 0;
    // A pending save counts; a pending removal hides the event.
    virtual std::optional<Event> event(const QString &id) const = 0;
    // Waits for commit; answers the event's identifier.
    virtual Result<QString> saveEvent(const Event &event) = 0;
    virtual Result<void> removeEvent(const QString &id) = 0;
    virtual Result<void> commit() = 0;
    virtual void reset() = 0;

    // Events of `calendarIds` that overlap the window, recurring ones as one event per occurrence
    // with an identifier of its own. Sorted by start. `cutShort` receives the calendars holding an
    // event that repeats too often to give every occurrence.
    virtual QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIds,
                                QStringList *cutShort = nullptr) const = 0;
    // One of the calendars whose events cannot be read now, and why in a sentence (empty when
    // the store cannot tell).
    struct Unreadable
    {
        QString id;
        QString reason;
    };
    // Those of `calendarIds` whose events cannot be read now (their events would be missing).
    virtual QList<Unreadable> unreadableCalendars(const QStringList & /*calendarIds*/) const { return {}; }
};
