// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Canvas/CanvasAssignment.h"

#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>

// The system calendar connection: exports due dates into a dedicated local calendar.
// Until calendar sync is built it never connects and its operations do nothing.
class AppleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
public:
    static AppleCalendarManager &shared();
    using CalendarManagerState::CalendarManagerState;

    QCoro::Task<void> requestAccess();
    Q_INVOKABLE void disconnect() {}
    QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
};
