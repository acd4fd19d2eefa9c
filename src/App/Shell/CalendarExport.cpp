// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/CalendarExport.h"

#include "Platform/DefaultsStore.h"

namespace CalendarExport {

QList<CanvasAssignment> unsubmittedAssignments(const QList<CanvasAssignment> &assignments,
                                               const QHash<qint64, CanvasSubmission> &submissions)
{
    QList<CanvasAssignment> list;
    for (const CanvasAssignment &assignment : assignments) {
        if (!assignment.isSubmitted(submissions))
            list.append(assignment);
    }
    return list;
}

bool autoSyncGoogleEnabled(const DefaultsStore &store)
{
    return store.boolean(autoSyncGoogleKey).value_or(true);
}

Plan planAfterLoad(bool loadComplete, bool autoSyncGoogle, bool googleConnected, bool systemCalendarConnected)
{
    if (!loadComplete)
        return {};
    return Plan{autoSyncGoogle && googleConnected, systemCalendarConnected};
}

} // namespace CalendarExport
