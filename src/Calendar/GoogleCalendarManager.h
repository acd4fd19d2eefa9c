// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Canvas/CanvasAssignment.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>

// The student's Google Calendar connection: exports due dates into a dedicated calendar and
// imports personal events.
//
// Until calendar sync is built the connection cannot be made: the client identifier counts as a
// placeholder, so the window and the settings screen leave the Google items out, and the
// operations do nothing. The operations are virtual so that the calendar tab can be driven
// against a stand-in.
class GoogleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY stateChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY stateChanged)
    Q_PROPERTY(bool isClientIDPlaceholder READ clientIDIsPlaceholder CONSTANT)
public:
    static GoogleCalendarManager &shared();
    using CalendarManagerState::CalendarManagerState;

    static bool isClientIDPlaceholder() { return true; }
    // The same question asked of this manager.
    virtual bool clientIDIsPlaceholder() const { return isClientIDPlaceholder(); }

    bool isAuthenticating() const { return m_isAuthenticating; }
    // Empty until the account's address is known.
    QString userEmail() const { return m_userEmail; }

    Q_INVOKABLE virtual void authorize() {}
    Q_INVOKABLE virtual void disconnect() {}
    virtual QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
    virtual QCoro::Task<void> importPersonalEvents(QDateTime referenceDate);

protected:
    bool m_isAuthenticating = false;
    QString m_userEmail;
};
