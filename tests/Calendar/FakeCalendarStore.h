// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// An in-memory calendar store with sources of every kind, read-only calendars, sources that
// refuse new calendars and failures on demand; it records the calls that change something.

#include "Platform/CalendarStore.h"
#include "Platform/StorageError.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <mutex>

class FakeCalendarStore : public CalendarStore
{
public:
    QList<Source> sourceList;
    QList<Calendar> calendarList;
    QString defaultCalendarId;
    // Sources that refuse a new calendar.
    QSet<QString> rejectingSources;
    // Committed events by identifier.
    QMap<QString, Event> stored;
    // Records in call order only refresh, create:<source>, removeCalendar:<id>, commit and reset;
    // saves and event removals leave no entry.
    QStringList journal;
    // The save with this number (counted from 1 over the store's life) fails.
    int failSaveNumber = 0;
    // The next commits fail with these, one each.
    QList<Error> commitErrors;
    // The next removals of a calendar fail with these, one each.
    QList<Error> removeCalendarErrors;
    // Counts every saveEvent call, including ones that then fail, so with failSaveNumber at 0 no
    // save fails.
    int saves = 0;

    // The returned reference points into calendarList, so use it before anything else is appended
    // there.
    Calendar &addCalendar(const QString &id, const QString &title, bool writable = true, const QString &sourceId = QStringLiteral("local"))
    {
        calendarList.append(Calendar{id, title, QColor(0x34, 0xc7, 0x59), writable, sourceId});
        return calendarList.last();
    }
    // One that an earlier run of the app made (it carries the app's mark).
    Calendar &addOwnCalendar(const QString &id, bool writable = true)
    {
        Calendar &calendar = addCalendar(id, QStringLiteral("Canvas Assignments"), writable);
        calendar.madeByThisApp = true;
        return calendar;
    }
    // Unlike calendar(), which returns a copy, this gives a pointer that lets a test change a
    // calendar in place; null when the id is absent.
    Calendar *find(const QString &id)
    {
        for (Calendar &c : calendarList)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // Goes straight into stored, skipping the pending stage, with an id built the same way
    // saveEvent builds a missing one and an end one hour after start.
    Event &addEvent(const QString &calendarId, const QString &uid, const QDateTime &start, const QString &title = {})
    {
        Event e;
        e.id = eventId(calendarId, uid);
        e.calendarId = calendarId;
        e.uid = uid;
        e.title = title;
        e.startDate = start;
        e.endDate = start.addSecs(3600);
        stored.insert(e.id, e);
        return stored[e.id];
    }
    QStringList eventsIn(const QString &calendarId) const
    {
        QStringList out;
        for (const Event &e : stored)
            if (e.calendarId == calendarId)
                out.append(e.id);
        return out;
    }
    bool hasPending() const { return !m_pending.isEmpty(); }

    void refreshSources() override { journal.append(QStringLiteral("refresh")); }
    QList<Source> sources() const override { return sourceList; }
    QList<Calendar> calendars() const override { return calendarList; }
    std::optional<Calendar> calendar(const QString &id) const override
    {
        for (const Calendar &c : calendarList)
            if (c.id == id)
                return c;
        return std::nullopt;
    }
    std::optional<Calendar> defaultCalendar() const override { return calendar(defaultCalendarId); }
    // The journal entry comes before the refusal check, so refused attempts are recorded too;
    // successful ones get ids new-1, new-2 and so on, since m_created rises only on success.
    Result<Calendar> createCalendar(const QString &title, const QString &sourceId, const QColor &color) override
    {
        journal.append(QStringLiteral("create:") + sourceId);
        if (rejectingSources.contains(sourceId))
            return std::unexpected(Error{Error::Code::sourceRejected, QStringLiteral("refused by ") + sourceId});
        Calendar c{QStringLiteral("new-%1").arg(++m_created), title, color, true, sourceId, true};
        calendarList.append(c);
        return c;
    }
    // A queued error is returned before the lookup, even for an unknown id, and leaves the
    // calendar in place; a real removal also drops its committed events but not staged ones.
    Result<void> removeCalendar(const QString &id) override
    {
        journal.append(QStringLiteral("removeCalendar:") + id);
        if (!removeCalendarErrors.isEmpty())
            return std::unexpected(removeCalendarErrors.takeFirst());
        const auto it = std::find_if(calendarList.begin(), calendarList.end(), [&](const Calendar &c) { return c.id == id; });
        if (it == calendarList.end())
            return std::unexpected(Error{Error::Code::calendarNotFound, {}});
        calendarList.erase(it);
        for (const QString &eventId : eventsIn(id))
            stored.remove(eventId);
        return {};
    }
    QStringList eventIds(const QString &calendarId) const override { return eventsIn(calendarId); }
    // A staged removal is held as nullopt, so it hides a committed event until commit or reset.
    std::optional<Event> event(const QString &id) const override
    {
        if (m_pending.contains(id))
            return m_pending.value(id);
        if (stored.contains(id))
            return stored.value(id);
        return std::nullopt;
    }
    // The count rises before any check, so failSaveNumber picks the Nth call whatever its content;
    // a missing or read-only calendar fails without staging anything.
    Result<QString> saveEvent(const Event &event) override
    {
        if (++saves == failSaveNumber)
            return std::unexpected(Error{Error::Code::writeFailed, storageErrorMessage(StorageError::diskFull)});
        Event e = event;
        if (e.id.isEmpty())
            e.id = eventId(e.calendarId, e.uid);
        const auto target = calendar(e.calendarId);
        if (!target)
            return std::unexpected(Error{Error::Code::calendarNotFound, {}});
        if (!target->allowsContentModifications)
            return std::unexpected(Error{Error::Code::calendarReadOnly, {}});
        m_pending.insert(e.id, e);
        return e.id;
    }
    // Always succeeds, even for an unknown id, and replaces any staged save of the same id.
    Result<void> removeEvent(const QString &id) override
    {
        m_pending.insert(id, std::nullopt);
        return {};
    }
    // A queued error leaves every staged change in place, for a later commit or reset to settle.
    Result<void> commit() override
    {
        journal.append(QStringLiteral("commit"));
        if (!commitErrors.isEmpty())
            return std::unexpected(commitErrors.takeFirst());
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            if (*it)
                stored.insert(it.key(), **it);
            else
                stored.remove(it.key());
        }
        m_pending.clear();
        return {};
    }
    void reset() override
    {
        journal.append(QStringLiteral("reset"));
        m_pending.clear();
    }
    // Calendars whose events cannot be read now, and why.
    QSet<QString> unreadable;
    QString unreadableReason;
    // Keeps the order of calendarIds and gives every unreadable calendar the same reason.
    QList<Unreadable> unreadableCalendars(const QStringList &calendarIds) const override
    {
        QList<Unreadable> out;
        for (const QString &id : calendarIds)
            if (unreadable.contains(id))
                out.append({id, unreadableReason});
        return out;
    }
    // An event is kept when it starts before end and ends after start, so one ending exactly at
    // start is left out; staged changes are not seen and the list argument is never filled.
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIds,
                        QStringList * = nullptr) const override
    {
        QList<Event> out;
        for (const Event &e : stored)
            if (calendarIds.contains(e.calendarId) && !unreadable.contains(e.calendarId) && e.startDate < end && e.endDate > start)
                out.append(e);
        return out;
    }

private:
    // A value of nullopt stands for a staged removal, anything else for a staged save.
    QHash<QString, std::optional<Event>> m_pending;
    int m_created = 0;
};
