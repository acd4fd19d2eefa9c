// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasSubmission.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class DefaultsStore;

// The export rule every caller of the calendar managers follows (the main window, the settings,
// the calendar tab): which assignments an export sends, and whether it may run at all.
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

// The guard every export path asks first (after the load, the toolbar, the menu command, the
// settings, the connect follow-up, the calendar tab). The managers delete the events of the
// assignments missing from what they get, so after a load that did not fetch every course's
// assignments a course without its list would lose its events: the export is refused, and the
// answer is the sentence that tells the student.
std::optional<QString> refusal(bool loadComplete);

// The export after the first load: nothing when the guard refuses.
Plan planAfterLoad(bool loadComplete, bool autoSyncGoogle, bool googleConnected, bool systemCalendarConnected);

} // namespace CalendarExport
