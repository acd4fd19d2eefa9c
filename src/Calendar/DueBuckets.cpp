// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/DueBuckets.h"

#include <QTimeZone>

#include <algorithm>

namespace DueBuckets {

namespace {

CanvasInstant instantOf(const QDateTime &dateTime)
{
    return CanvasInstant(std::chrono::milliseconds(dateTime.toMSecsSinceEpoch()));
}

// Days added in the local calendar keep the clock time across a daylight-saving change.
CanvasInstant daysOn(const QDateTime &local, int days, CanvasInstant fallback)
{
    const QDateTime later = local.addDays(days);
    return later.isValid() ? instantOf(later) : fallback;
}

} // namespace

Edges edgesAt(const QDateTime &now)
{
    const CanvasInstant current = instantOf(now);
    const QDateTime local = now.toTimeZone(QTimeZone::systemTimeZone());
    const CanvasInstant weekEnd = daysOn(local, 7, current);
    return {current, weekEnd, std::max(weekEnd, daysOn(local, 14, current))};
}

bool isPastDue(std::optional<CanvasInstant> due, CanvasInstant now)
{
    return due && *due < now;
}

Bucket bucketOf(std::optional<CanvasInstant> due, const Edges &edges)
{
    if (isPastDue(due, edges.now))
        return Bucket::pastDue;
    if (!due)
        return Bucket::later;
    if (*due <= edges.weekEnd)
        return Bucket::upcoming;
    if (*due <= edges.nextWeekEnd)
        return Bucket::nextWeek;
    return Bucket::later;
}

std::optional<CanvasInstant> dueOf(const CanvasAssignment &assignment)
{
    return assignment.dueAt ? DueDateCache::shared().date(*assignment.dueAt) : std::nullopt;
}

Bucket bucketOf(const CanvasAssignment &assignment, const Edges &edges)
{
    return bucketOf(dueOf(assignment), edges);
}

void Counts::add(Bucket bucket)
{
    switch (bucket) {
    case Bucket::pastDue:
        ++pastDue;
        break;
    case Bucket::upcoming:
        ++upcoming;
        break;
    case Bucket::nextWeek:
        ++nextWeek;
        break;
    case Bucket::later:
        ++later;
        break;
    }
}

Counts count(const QList<CanvasAssignment> &assignments, const QHash<qint64, CanvasSubmission> &submissions,
             const Edges &edges)
{
    Counts counts;
    for (const CanvasAssignment &assignment : assignments)
        if (!assignment.isSubmitted(submissions))
            counts.add(bucketOf(assignment, edges));
    return counts;
}

Counts count(const std::vector<CanvasInstant> &ascendingDues, qint64 undated, const Edges &edges)
{
    // The same edges as bucketOf: before now; up to and including each end.
    const auto begin = ascendingDues.begin();
    const auto end = ascendingDues.end();
    const qint64 beforeNow = std::lower_bound(begin, end, edges.now) - begin;
    const qint64 throughWeek = std::upper_bound(begin, end, edges.weekEnd) - begin;
    const qint64 throughNextWeek = std::upper_bound(begin, end, edges.nextWeekEnd) - begin;
    Counts counts;
    counts.pastDue = beforeNow;
    counts.upcoming = std::max<qint64>(0, throughWeek - beforeNow);
    counts.nextWeek = std::max<qint64>(0, throughNextWeek - std::max(throughWeek, beforeNow));
    counts.later = qint64(ascendingDues.size()) - std::max(throughNextWeek, beforeNow) + undated;
    return counts;
}

} // namespace DueBuckets
