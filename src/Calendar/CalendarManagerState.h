// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/ExternalCalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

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
public:
    using QObject::QObject;

    bool isConnected() const { return m_isConnected; }
    bool isSyncing() const { return m_isSyncing; }
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    int syncedEventCount() const { return m_syncedEventCount; }
    QString errorMessage() const { return m_errorMessage; }

    // The student's own events from the last import, replaced whole by each import.
    const QList<ExternalCalendarEvent> &importedEvents() const { return m_importedEvents; }

Q_SIGNALS:
    void stateChanged();
    void importedEventsChanged();

protected:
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

private:
    QList<ExternalCalendarEvent> m_importedEvents;
};
