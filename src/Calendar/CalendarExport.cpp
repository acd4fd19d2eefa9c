// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarExport.h"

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

std::optional<QString> refusal(bool loadComplete)
{
    if (loadComplete)
        return std::nullopt;
    return QStringLiteral("The calendar was not updated: some courses' assignments could not be loaded from Canvas. "
                          "Sync Data, then try again.");
}

Plan planAfterLoad(bool loadComplete, bool autoSyncGoogle, bool googleConnected, bool systemCalendarConnected)
{
    if (refusal(loadComplete))
        return {};
    return Plan{autoSyncGoogle && googleConnected, systemCalendarConnected};
}

} // namespace CalendarExport
