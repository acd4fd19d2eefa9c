// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/AssignmentTimeEstimate.h"
#include "Canvas/CanvasAssignment.h"

#include <QHash>
#include <QString>

#include <mutex>

// The working time to plan for an assignment: a fixed heuristic over its first submission type,
// points, name, description length and course subject (nothing learned, nothing fetched).
// Estimates are remembered per assignment id until a full sync or the settings screen's cache
// clearing empties the memo; until then a repeated request returns the first answer unchanged.
namespace AssignmentTimeEstimator {

// The shared memo. Estimates are made and read on the main thread; the lock keeps a clearing
// from anywhere else safe.
struct Cache
{
    std::mutex mutex;
    QHash<qint64, AssignmentTimeEstimate> entries;
};
Cache &cache();
// Replaces the memo by an empty one.
void clearCache();

// The memoised estimate of `assignment` under the display name of its course. `now` decides
// the due-date tips of a new estimate.
AssignmentTimeEstimate estimate(const CanvasAssignment &assignment, const QString &courseName);
AssignmentTimeEstimate estimate(const CanvasAssignment &assignment, const QString &courseName, CanvasInstant now);

} // namespace AssignmentTimeEstimator
