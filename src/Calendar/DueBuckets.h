// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/DueDateCache.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <optional>
#include <vector>

// When work that is not submitted yet is due, in the four spans every screen counts it by: past
// due (before now), upcoming (from now to the same local clock time seven days on, both ends
// included), next week (up to fourteen days on) and later (after that, or with no usable due
// date). The Assignments tab's counts and tiles and the Analytics workload all sort work here,
// so their numbers always add up the same way.
namespace DueBuckets {

enum class Bucket { pastDue, upcoming, nextWeek, later };

// The edges of the spans at one moment.
struct Edges
{
    CanvasInstant now{};
    CanvasInstant weekEnd{};     // seven local days on; now when the calendar has no such date
    CanvasInstant nextWeekEnd{}; // fourteen local days on; likewise
};
Edges edgesAt(const QDateTime &now);

// Due before now; work without a usable due date never is.
bool isPastDue(std::optional<CanvasInstant> due, CanvasInstant now);
Bucket bucketOf(std::optional<CanvasInstant> due, const Edges &edges);
// The assignment's due instant through the shared parser; none when missing or unreadable.
std::optional<CanvasInstant> dueOf(const CanvasAssignment &assignment);
Bucket bucketOf(const CanvasAssignment &assignment, const Edges &edges);

struct Counts
{
    qint64 pastDue = 0;
    qint64 upcoming = 0;
    qint64 nextWeek = 0;
    qint64 later = 0;
    // Everything after the week: what the Assignments tab calls "later".
    qint64 afterThisWeek() const { return nextWeek + later; }
    void add(Bucket bucket);
    bool operator==(const Counts &) const = default;
};
// The not-submitted assignments of the list.
Counts count(const QList<CanvasAssignment> &assignments, const QHash<qint64, CanvasSubmission> &submissions,
             const Edges &edges);
// The same from the ascending due instants of not-submitted work and the number of such work
// without a usable due date: a few binary searches, for figures redrawn as the clock moves.
Counts count(const std::vector<CanvasInstant> &ascendingDues, qint64 undated, const Edges &edges);

} // namespace DueBuckets
