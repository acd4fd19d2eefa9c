// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The assignments list's filter: due-date boundaries, counts, search, sort orders, the course
// order and the 16 ms debounce.
#include "Calendar/AssignmentFilterViewModel.h"
#include "CalendarTestSupport.h"
#include "support/Sentinels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace calendartest;

namespace {

// Mid-May: no daylight-saving change within the week in any zone the suite runs under.
const QDateTime now = at("2026-05-10T12:00:00Z");

// Every run a debounce started before now could bring has come: a timer twice as long as the
// filter's wait has fired after it.
bool debouncesOver()
{
    return waitPastTimersDueWithin(int(2 * AssignmentFilterViewModel::debounceInterval.count()));
}

class AssignmentFilterTest : public ::testing::Test
{
protected:
    AssignmentFilterTest()
    {
        filter.clockForTesting = [] { return now; };
    }

    // Hands in the data and lets the queued job run.
    void load(QList<CanvasAssignment> assignments, QList<CanvasCourse> courses = {},
              QHash<qint64, CanvasSubmission> submissions = {})
    {
        QSignalSpy published(&filter, &AssignmentFilterViewModel::filteredPendingChanged);
        filter.update(std::move(assignments), std::move(courses), std::move(submissions));
        ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    }

    QList<qint64> pendingUnder(DueDateFilter dueDateFilter)
    {
        filter.setDueDateFilter(dueDateFilter);
        filter.recompute();
        return idsOf(filter.filteredPending());
    }

    AssignmentFilterViewModel filter;
};

} // namespace

TEST_F(AssignmentFilterTest, DueDateBoundariesAndCounts)
{
    load({
        assignment(1, 1, u"2026-05-10T12:00:00Z"_qs), // due now
        assignment(2, 1, u"2026-05-10T11:59:59Z"_qs), // a second ago
        assignment(3, 1, u"2026-05-17T12:00:00Z"_qs), // exactly at the week's end
        assignment(4, 1, u"2026-05-17T12:00:01Z"_qs), // a second after it
        assignment(5, 1, std::nullopt),
        assignment(6, 1, u"next friday"_qs),
    });
    struct Case
    {
        DueDateFilter filter;
        QList<qint64> listed; // in the default order, soonest first, undated last
    };
    const Case cases[] = {
        {DueDateFilter::all, {2, 1, 3, 4, 5, 6}},
        {DueDateFilter::upcoming, {1, 3, 4, 5, 6}},
        {DueDateFilter::pastDue, {2}},
        {DueDateFilter::thisWeek, {1, 3}},
        {DueDateFilter::completed, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(AssignmentFilters::rawValue(c.filter).toStdString());
        EXPECT_EQ(pendingUnder(c.filter), c.listed);
        // Neither the filter nor a search moves a count.
        EXPECT_EQ(filter.overdueCount(), 1);
        EXPECT_EQ(filter.upcomingCount(), 2);
        EXPECT_EQ(filter.laterCount(), 3);
    }
    filter.setSearchText(u"nothing matches this"_qs);
    filter.recompute();
    EXPECT_TRUE(filter.filteredPending().isEmpty());
    EXPECT_EQ(filter.overdueCount() + filter.upcomingCount() + filter.laterCount(), 6);
}

TEST_F(AssignmentFilterTest, SubmittedWorkIsListedApartAndOnlyExactSubmissionsCount)
{
    CanvasSubmission withTime;
    withTime.submittedAt = u"2026-05-01T10:00:00Z"_qs;
    CanvasSubmission wrongCase;
    wrongCase.workflowState = u"Submitted"_qs;
    CanvasSubmission graded;
    graded.workflowState = u"graded"_qs;
    load({assignment(1, 1, u"2026-05-12T10:00:00Z"_qs), assignment(2, 1, u"2026-05-11T10:00:00Z"_qs),
          assignment(3, 1, u"2026-05-13T10:00:00Z"_qs), assignment(4, 1, u"2026-05-14T10:00:00Z"_qs),
          assignment(5, 1, u"2026-05-09T10:00:00Z"_qs)},
         {}, {{1, withTime}, {2, submitted(2)}, {3, wrongCase}, {4, graded}});

    EXPECT_EQ(idsOf(filter.filteredSubmitted()), (QList<qint64>{2, 1}));
    EXPECT_EQ(pendingUnder(DueDateFilter::completed), QList<qint64>{});
    EXPECT_EQ(idsOf(filter.filteredSubmitted()), (QList<qint64>{2, 1})) << "the filter never narrows it";
    EXPECT_EQ(pendingUnder(DueDateFilter::pastDue), QList<qint64>{5});
    EXPECT_EQ(pendingUnder(DueDateFilter::all), (QList<qint64>{5, 3, 4}));
    EXPECT_EQ(filter.overdueCount() + filter.upcomingCount() + filter.laterCount(), 3);
}

TEST_F(AssignmentFilterTest, SearchTrimsIgnoresCaseAndFindsCourseNamesAndTheirFallback)
{
    load({assignment(1, 10, std::nullopt, u"Lab Report"_qs), assignment(2, 11, std::nullopt, u"Quiz 3"_qs),
          assignment(3, 77, std::nullopt, u"Reading"_qs)},
         {course(10, u"Chemistry"_qs), course(11, u"World History"_qs)});
    struct Case
    {
        QString query;
        QList<qint64> found;
    };
    const Case cases[] = {
        {u" \n\t "_qs, {1, 2, 3}}, {u"  REPORT\n"_qs, {1}}, {u"history"_qs, {2}},
        {u"course 77"_qs, {3}},    {u"rse 7"_qs, {3}},      {u"biology"_qs, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        filter.setSearchText(c.query);
        filter.recompute();
        EXPECT_EQ(idsOf(filter.filteredPending()), c.found);
    }
}

TEST_F(AssignmentFilterTest, SortOrdersAreStableAndPutUndatedWorkLast)
{
    auto withPoints = [](qint64 id, std::optional<double> points) {
        CanvasAssignment a = assignment(id, 1, std::nullopt);
        a.pointsPossible = points;
        return a;
    };
    struct Case
    {
        SortOrder order;
        QList<CanvasAssignment> input;
        QList<qint64> sorted;
    };
    const Case cases[] = {
        {SortOrder::points, {withPoints(1, 10), withPoints(2, std::nullopt), withPoints(3, 0), withPoints(4, 5)},
         {1, 4, 2, 3}},
        {SortOrder::points, {withPoints(1, -3), withPoints(2, std::nullopt), withPoints(3, 2)}, {3, 2, 1}},
        {SortOrder::name,
         {assignment(1, 1, std::nullopt, u"apple"_qs), assignment(2, 1, std::nullopt, u"Banana"_qs),
          assignment(3, 1, std::nullopt, u"APPLE"_qs)},
         {1, 3, 2}},
        {SortOrder::soonest,
         {assignment(1, 1, std::nullopt), assignment(2, 1, u"2026-05-12T10:00:00Z"_qs), assignment(3, 1, u"bad"_qs),
          assignment(4, 1, u"2026-05-11T10:00:00Z"_qs), assignment(5, 1, u"2026-05-11T10:00:00Z"_qs)},
         {4, 5, 2, 1, 3}},
        {SortOrder::latest,
         {assignment(1, 1, std::nullopt), assignment(2, 1, u"2026-05-12T10:00:00Z"_qs), assignment(3, 1, u"bad"_qs),
          assignment(4, 1, u"2026-05-11T10:00:00Z"_qs), assignment(5, 1, u"2026-05-11T10:00:00Z"_qs)},
         {2, 4, 5, 1, 3}},
    };
    // Names sort by the user's locale; the "C" locale is the one a bare session has.
    for (const char *locale : {"C", "en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        filter.update({}, {}, {}); // the model takes the locale afresh with new data
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + AssignmentFilters::rawValue(c.order).toStdString());
            filter.setSortOrder(c.order);
            EXPECT_EQ(idsOf(filter.sorted(c.input)), c.sorted);
        }
    }
    QLocale::setDefault(QLocale::system());
}

TEST_F(AssignmentFilterTest, EveryOutputIsFromTheSameRunWhenTheFirstSignalGoesOut)
{
    // A listener of the pending list reads the submitted list and the counts at once: after a
    // search is cleared they must be the cleared run's, not the search's.
    load({assignment(1, 1, u"2026-05-09T10:00:00Z"_qs, u"Lab"_qs), assignment(2, 1, std::nullopt, u"Essay"_qs),
          assignment(3, 1, u"2026-05-12T10:00:00Z"_qs, u"Quiz"_qs)},
         {}, {{2, submitted(2)}, {3, submitted(3)}});
    filter.setSearchText(u"lab"_qs);
    filter.recompute();
    ASSERT_TRUE(filter.filteredSubmitted().isEmpty());

    QList<qint64> submittedSeen;
    QObject::connect(&filter, &AssignmentFilterViewModel::filteredPendingChanged, &filter,
                     [&] { submittedSeen = idsOf(filter.filteredSubmitted()); });
    filter.setSearchText({});
    filter.recompute();
    EXPECT_EQ(submittedSeen, (QList<qint64>{3, 2}));
}

TEST_F(AssignmentFilterTest, CoursesFollowTheirMostUrgentOpenWork)
{
    load({assignment(1, 30, u"2026-05-20T10:00:00Z"_qs), assignment(2, 20, u"2026-05-12T10:00:00Z"_qs),
          assignment(3, 40, u"2026-05-01T10:00:00Z"_qs), assignment(4, 50, std::nullopt),
          assignment(5, 99, u"2026-05-02T10:00:00Z"_qs)},
         {course(10, u"No work"_qs), course(40, u"All handed in"_qs), course(50, u"Undated"_qs),
          course(30, u"Later"_qs), course(20, u"Sooner"_qs)},
         {{3, submitted(3)}});
    QList<qint64> order;
    for (const CanvasCourse &c : filter.coursesWithAssignments())
        order.append(c.id);
    EXPECT_EQ(order, (QList<qint64>{20, 30, 40, 50}));

    // Search, filter and sort order never reorder the courses.
    filter.setSortOrder(SortOrder::name);
    filter.setSearchText(u"zzz"_qs);
    filter.recompute();
    EXPECT_EQ(filter.coursesWithAssignments().size(), 4);
    EXPECT_EQ(filter.coursesWithAssignments().first().id, 20);
}

TEST_F(AssignmentFilterTest, WritesWithinTheWaitGiveOneRecomputationAndUpdateNeverRecomputesInline)
{
    QSignalSpy runs(&filter, &AssignmentFilterViewModel::filteredPendingChanged);
    ASSERT_TRUE(waitUntil([&] { return runs.count() == 1; })) << "the first run follows creation";
    ASSERT_TRUE(debouncesOver());
    ASSERT_EQ(runs.count(), 1);

    for (const char *text : {"e", "es", "ess", "essa", "essay"})
        filter.setSearchText(QString::fromLatin1(text));
    filter.setSortOrder(SortOrder::name);
    filter.setDueDateFilter(DueDateFilter::upcoming);
    EXPECT_EQ(runs.count(), 1) << "a write recomputed at once";
    ASSERT_TRUE(waitUntil([&] { return runs.count() >= 2; }));
    ASSERT_TRUE(debouncesOver());
    EXPECT_EQ(runs.count(), 2);

    // The same value again still recomputes.
    filter.setSortOrder(SortOrder::name);
    ASSERT_TRUE(waitUntil([&] { return runs.count() >= 3; }));
    ASSERT_TRUE(debouncesOver());
    EXPECT_EQ(runs.count(), 3);

    filter.update({assignment(1, 1, std::nullopt, u"Essay"_qs)}, {}, {});
    EXPECT_EQ(runs.count(), 3) << "update returned after recomputing";
    EXPECT_TRUE(filter.filteredPending().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return runs.count() == 4; }));
    EXPECT_EQ(idsOf(filter.filteredPending()), QList<qint64>{1});
}

TEST_F(AssignmentFilterTest, APendingJobOfAGoneModelDoesNothing)
{
    auto doomed = std::make_unique<AssignmentFilterViewModel>();
    doomed->update({assignment(1, 1, std::nullopt)}, {}, {});
    doomed->setSearchText(u"x"_qs);
    doomed.reset();
    ASSERT_TRUE(debouncesOver()); // the queued job and the debounce would have fired by now
    SUCCEED();
}

TEST(AssignmentFilters, RawValuesNameTheCasesExactly)
{
    QStringList filters;
    for (DueDateFilter f : AssignmentFilters::allDueDateFilters())
        filters.append(AssignmentFilters::rawValue(f));
    EXPECT_EQ(filters, (QStringList{u"All"_qs, u"Upcoming"_qs, u"Past Due"_qs, u"This Week"_qs, u"Completed"_qs}));
    QStringList orders;
    for (SortOrder o : AssignmentFilters::allSortOrders())
        orders.append(AssignmentFilters::rawValue(o));
    EXPECT_EQ(orders, (QStringList{u"Soonest"_qs, u"Latest"_qs, u"Name"_qs, u"Points"_qs}));
    EXPECT_EQ(AssignmentFilters::dueDateFilterFromRawValue(u"Past Due"_qs), DueDateFilter::pastDue);
    EXPECT_EQ(AssignmentFilters::dueDateFilterFromRawValue(u"past due"_qs), std::nullopt);
    EXPECT_EQ(AssignmentFilters::sortOrderFromRawValue(u"Points"_qs), SortOrder::points);
    EXPECT_EQ(AssignmentFilters::sortOrderFromRawValue(u"Points "_qs), std::nullopt);
}
