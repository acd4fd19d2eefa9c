// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/ExternalCalendarEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>

// The student's events of one calendar as an import read them, or that they could not be read.
struct CalendarRead
{
    QString calendarId;
    QString calendarName;
    bool read = true;
    // An event of it repeats too often for every occurrence to be listed.
    bool cutShort = false;
    QList<ExternalCalendarEvent> events;
    // Why it could not be read, when that is known.
    QString failure = {};
};

// A calendar the last import could not read: why, when known, and whether events read from it
// before are still shown.
struct UnreadCalendar
{
    QString name;
    QString failure;
    bool lastEventsShown = false;
    friend bool operator==(const UnreadCalendar &, const UnreadCalendar &) = default;
};

// What the window, the settings screen and the calendar tab show of a calendar connection.
class CalendarManagerState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastSyncDate READ lastSyncDate NOTIFY stateChanged)
    Q_PROPERTY(int syncedEventCount READ syncedEventCount NOTIFY stateChanged)
    // Empty when there is no message.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // Writes of the last export that did not go through; its message says so too.
    Q_PROPERTY(int failedEventCount READ failedEventCount NOTIFY stateChanged)
    // The calendars whose events could not be read at the last import; their last events read
    // are still among `importedEvents`.
    Q_PROPERTY(QStringList unrefreshedCalendars READ unrefreshedCalendars NOTIFY stateChanged)
    // Why the last import read nothing at all (the list of calendars could not be read); empty
    // when it read the list. The events of the import before stay.
    Q_PROPERTY(QString importFailure READ importFailure NOTIFY stateChanged)
    // The calendars of the last import with an event that repeats too often for every occurrence
    // to be shown.
    Q_PROPERTY(QStringList cutShortCalendars READ cutShortCalendars NOTIFY stateChanged)
public:
    using QObject::QObject;

    bool isConnected() const { return m_isConnected; }
    bool isSyncing() const { return m_isSyncing; }
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    int syncedEventCount() const { return m_syncedEventCount; }
    QString errorMessage() const { return m_errorMessage; }
    int failedEventCount() const { return m_failedEventCount; }
    QStringList unrefreshedCalendars() const { return m_unrefreshedCalendars; }
    QString importFailure() const { return m_importFailure; }
    QStringList cutShortCalendars() const { return m_cutShortCalendars; }
    // The calendars of `unrefreshedCalendars`, in its order, with what the tab says of each.
    QList<UnreadCalendar> unreadCalendars() const { return m_unreadCalendars; }

    // An export that the caller would not start, with the reason for the student.
    virtual void refuseExport(const QString &message)
    {
        m_errorMessage = message;
        Q_EMIT stateChanged();
    }

    // The student's own events from the last import, replaced whole by each import.
    const QList<ExternalCalendarEvent> &importedEvents() const { return m_importedEvents; }

Q_SIGNALS:
    void stateChanged();
    void importedEventsChanged();

protected:
    // Publishes an import, calendar by calendar: one that could not be read this time keeps the
    // events last read from it (a passing failure does not empty it) and is named in
    // `unrefreshedCalendars`. The events follow the calendars' order, or start times across them.
    enum class ImportOrder { byCalendar, byStart };
    void publishImport(const QList<CalendarRead> &calendars, ImportOrder order = ImportOrder::byCalendar)
    {
        QList<ExternalCalendarEvent> events;
        QHash<QString, QList<ExternalCalendarEvent>> lastRead;
        QStringList unrefreshed;
        QList<UnreadCalendar> unread;
        QStringList cutShort;
        for (const CalendarRead &calendar : calendars) {
            const auto kept = m_lastReadEvents.constFind(calendar.calendarId);
            if (!calendar.read) {
                unrefreshed.append(calendar.calendarName);
                unread.append({calendar.calendarName, calendar.failure, kept != m_lastReadEvents.constEnd() && !kept->isEmpty()});
            }
            if (calendar.cutShort)
                cutShort.append(calendar.calendarName);
            if (calendar.read)
                lastRead.insert(calendar.calendarId, calendar.events);
            else if (kept != m_lastReadEvents.constEnd())
                lastRead.insert(calendar.calendarId, *kept);
            events += lastRead.value(calendar.calendarId);
        }
        m_lastReadEvents = std::move(lastRead);
        if (order == ImportOrder::byStart) {
            std::stable_sort(events.begin(), events.end(), [](const ExternalCalendarEvent &a, const ExternalCalendarEvent &b) {
                return a.startDate < b.startDate;
            });
        }
        if (unrefreshed != m_unrefreshedCalendars || unread != m_unreadCalendars || cutShort != m_cutShortCalendars
            || !m_importFailure.isEmpty()) {
            m_unrefreshedCalendars = std::move(unrefreshed);
            m_unreadCalendars = std::move(unread);
            m_cutShortCalendars = std::move(cutShort);
            m_importFailure.clear();
            Q_EMIT stateChanged();
        }
        setImportedEvents(std::move(events));
    }
    // An import that could not read anything: what was imported before stays, with the reason.
    void failImport(const QString &reason)
    {
        if (reason == m_importFailure)
            return;
        m_importFailure = reason;
        Q_EMIT stateChanged();
    }
    // Forgets every import (a disconnect).
    void forgetImports()
    {
        m_lastReadEvents.clear();
        m_unrefreshedCalendars.clear();
        m_unreadCalendars.clear();
        m_cutShortCalendars.clear();
        m_importFailure.clear();
        setImportedEvents({});
    }

    // Publishes a new import. A list that differs in anything the calendar shows counts as a
    // change, not only one with other events: a moved or renamed event is redrawn.
    void setImportedEvents(QList<ExternalCalendarEvent> events)
    {
        if (ExternalCalendarEvent::sameContent(events, m_importedEvents))
            return;
        m_importedEvents = std::move(events);
        Q_EMIT importedEventsChanged();
    }

    bool m_isConnected = false;
    bool m_isSyncing = false;
    QDateTime m_lastSyncDate;
    int m_syncedEventCount = 0;
    QString m_errorMessage;
    int m_failedEventCount = 0;
    QStringList m_unrefreshedCalendars;
    QList<UnreadCalendar> m_unreadCalendars;
    QString m_importFailure;
    QStringList m_cutShortCalendars;

private:
    QList<ExternalCalendarEvent> m_importedEvents;
    // Each calendar's events as last read.
    QHash<QString, QList<ExternalCalendarEvent>> m_lastReadEvents;
};
