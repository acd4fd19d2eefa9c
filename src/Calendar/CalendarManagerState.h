// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// What the window and the settings screen show of a calendar connection.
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

Q_SIGNALS:
    void stateChanged();

protected:
    bool m_isConnected = false;
    bool m_isSyncing = false;
    QDateTime m_lastSyncDate;
    int m_syncedEventCount = 0;
    QString m_errorMessage;
};
