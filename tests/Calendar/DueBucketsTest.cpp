// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The due spans every screen counts open work by: their edges, the week measured in local days,
// and the per-assignment and sorted counts agreeing at every edge.
#include "Calendar/DueBuckets.h"
#include "CalendarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace calendartest;
using DueBuckets::Bucket;

namespace {

using std::chrono::microseconds;

TEST(DueBuckets, EachEdgeBelongsToOneSpanAndBothCountsAgree)
{
    const DueBuckets::Edges edges = DueBuckets::edgesAt(at("2026-05-10T12:00:00Z"));
    const microseconds tick{1};
    struct Case
    {
        const char *what;
        std::optional<CanvasInstant> due;
        Bucket bucket;
    };
    const Case cases[] = {
        {"a microsecond ago", edges.now - tick, Bucket::pastDue},
        {"now", edges.now, Bucket::upcoming},
        {"at the week's end", edges.weekEnd, Bucket::upcoming},
        {"just after the week", edges.weekEnd + tick, Bucket::nextWeek},
        {"at the next week's end", edges.nextWeekEnd, Bucket::nextWeek},
        {"just after the next week", edges.nextWeekEnd + tick, Bucket::later},
        {"no usable due date", std::nullopt, Bucket::later},
    };
    DueBuckets::Counts perItem;
    std::vector<CanvasInstant> sorted;
    qint64 undated = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DueBuckets::bucketOf(c.due, edges), c.bucket);
        // The sorted count of this one due puts it in the same span.
        DueBuckets::Counts one;
        one.add(c.bucket);
        const std::vector<CanvasInstant> alone = c.due ? std::vector{*c.due} : std::vector<CanvasInstant>{};
        EXPECT_EQ(DueBuckets::count(alone, c.due ? 0 : 1, edges), one);
        perItem.add(c.bucket);
        if (c.due)
            sorted.push_back(*c.due);
        else
            ++undated;
    }
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(DueBuckets::count(sorted, undated, edges), perItem);
    EXPECT_EQ(perItem.afterThisWeek(), 4); // what the Assignments tab calls "later"
}

TEST(DueBuckets, TheWeeksEndKeepsTheLocalClockTimeAcrossADaylightSavingChange)
{
    // Each week holds a daylight-saving change in one of the zones the suite runs under.
    for (const char *moment : {"2026-03-05T15:30:00Z", "2026-03-27T09:15:00Z", "2026-04-01T23:45:00Z",
                               "2026-10-22T12:00:00Z", "2026-05-10T12:00:00Z"}) {
        SCOPED_TRACE(moment);
        const QDateTime now = at(moment);
        const DueBuckets::Edges edges = DueBuckets::edgesAt(now);
        const QDateTime local = now.toLocalTime();
        for (const auto &[end, days] : {std::pair{edges.weekEnd, 7}, std::pair{edges.nextWeekEnd, 14}}) {
            const QDateTime endLocal = DueDateCache::toDateTime(end).toLocalTime();
            EXPECT_EQ(endLocal.time(), local.time());
            EXPECT_EQ(local.date().daysTo(endLocal.date()), days);
        }
    }
}

TEST(DueBuckets, OnlyWorkNotSubmittedIsCounted)
{
    const QDateTime now = at("2026-05-10T12:00:00Z");
    CanvasSubmission graded;
    graded.workflowState = u"graded"_qs; // graded without a submission time still waits
    CanvasSubmission handedIn;
    handedIn.submittedAt = u"2026-05-01T10:00:00Z"_qs;
    const QList<CanvasAssignment> work{
        assignment(1, 1, u"2026-05-09T12:00:00Z"_qs), assignment(2, 1, u"2026-05-09T12:00:00Z"_qs),
        assignment(3, 1, u"2026-05-12T12:00:00Z"_qs), assignment(4, 1, u"2026-05-20T12:00:00Z"_qs),
        assignment(5, 1, u"2026-06-20T12:00:00Z"_qs), assignment(6, 1, u"someday"_qs),
    };
    const DueBuckets::Counts counts = DueBuckets::count(work, {{1, handedIn}, {2, graded}}, DueBuckets::edgesAt(now));
    EXPECT_EQ(counts, (DueBuckets::Counts{1, 1, 1, 2}));
}

} // namespace
