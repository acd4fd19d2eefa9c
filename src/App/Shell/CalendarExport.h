// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasSubmission.h"

#include <QHash>
#include <QList>

class DefaultsStore;

// What the main window hands to the calendar managers, and when.
namespace CalendarExport {

inline const QString autoSyncGoogleKey = QStringLiteral("settings_autoSyncGoogleCal");

// The assignments in their order, without those whose submission (by assignment id) has a
// submission time (even an empty text) or the state exactly "submitted".
QList<CanvasAssignment> unsubmittedAssignments(const QList<CanvasAssignment> &assignments,
                                               const QHash<qint64, CanvasSubmission> &submissions);

// "settings_autoSyncGoogleCal": absent, or stored as anything but a Boolean, counts as on.
bool autoSyncGoogleEnabled(const DefaultsStore &store);

struct Plan
{
    bool google = false;
    bool systemCalendar = false;
    bool operator==(const Plan &) const = default;
};

// The export after the first load. A load that did not fetch every course's assignments
// exports nothing: the managers delete the events of assignments missing from what they get.
Plan planAfterLoad(bool loadComplete, bool autoSyncGoogle, bool googleConnected, bool systemCalendarConnected);

} // namespace CalendarExport
