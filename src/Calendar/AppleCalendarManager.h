// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Canvas/CanvasAssignment.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>

// The system calendar connection: exports due dates into a dedicated local calendar and imports
// the student's own events. Until calendar sync is built it never connects and its operations
// do nothing.
//
// The operations are virtual so that the calendar tab can be driven against a stand-in.
class AppleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
public:
    static AppleCalendarManager &shared();
    using CalendarManagerState::CalendarManagerState;

    virtual QCoro::Task<void> requestAccess();
    Q_INVOKABLE virtual void disconnect() {}
    virtual QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
    // Replaces `importedEvents` with the events from a month before to two months after the
    // anchor's day; nothing while not connected.
    virtual void importPersonalEvents(QDateTime anchor);
};
