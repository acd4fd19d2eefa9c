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
// operations do nothing.
class GoogleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY stateChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY stateChanged)
    Q_PROPERTY(bool isClientIDPlaceholder READ isClientIDPlaceholderValue CONSTANT)
public:
    static GoogleCalendarManager &shared();
    using CalendarManagerState::CalendarManagerState;

    static bool isClientIDPlaceholder() { return true; }

    bool isAuthenticating() const { return false; }
    QString userEmail() const { return {}; }

    Q_INVOKABLE void authorize() {}
    Q_INVOKABLE void disconnect() {}
    QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
    QCoro::Task<void> importPersonalEvents(QDateTime referenceDate);

private:
    bool isClientIDPlaceholderValue() const { return isClientIDPlaceholder(); }
};
