// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsController.h"
#include "Dashboard/AssignmentsTabController.h"
#include "DashboardTestSupport.h"
#include "Dashboard/FocusSessionManager.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace dashboardtest;

namespace {

// What a course tile counts and draws.
struct Figures
{
    // Each field is read from the same-named role of a course tile. The defaulted == compares all
    // five fields, so one ASSERT_EQ checks a whole tile. PrintTo lets gtest print a mismatch as a
    // readable line such as "2 overdue, 1 upcoming, 1 done, ring 1/4".
    int overdue, upcoming, done, ringSubmitted, ringTotal;
    bool operator==(const Figures &) const = default;
    friend void PrintTo(const Figures &f, std::ostream *out)
    {
        *out << f.overdue << " overdue, " << f.upcoming << " upcoming, " << f.done << " done, ring "
             << f.ringSubmitted << "/" << f.ringTotal;
    }
};

// Members are built in declaration order, so the environment exists before the hub and the hub
// before the tab. The two model testers come after the tab because they take its models. In Fatal
// mode each tester ends the test on the first model signal that contradicts the model's rows, so
// every test also checks the models' insert, move and reset bookkeeping.
class AssignmentsTabControllerTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    DashboardViewModel hub;
    AssignmentsTabController tab;
    QAbstractItemModelTester tilesTester{tab.courseTiles(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester rowsTester{tab.detailRows(), QAbstractItemModelTester::FailureReportingMode::Fatal};

    // FocusSessionManager::shared() outlives each test, so a session one test starts (see
    // PreviewCardAndStudySessions) is ended here and does not reach the next test.
    ~AssignmentsTabControllerTest() override { FocusSessionManager::shared().endSession(); }

    // Submissions are keyed by assignment id, e.g. {11, submittedFor(11)}. setLoaded comes only
    // after all three lists are in place, and settle() lets the filter publish before the caller
    // reads any model.
    void load(QList<CanvasCourse> courses, QList<CanvasAssignment> assignments, QHash<qint64, CanvasSubmission> submissions = {})
    {
        HubStateForTesting::setCourses(hub, std::move(courses));
        HubStateForTesting::setAssignments(hub, std::move(assignments));
        HubStateForTesting::setSubmissions(hub, std::move(submissions));
        HubStateForTesting::setLoaded(hub);
        settle();
    }
    // The filter publishes on a later turn (its queued job after new data) and once its debounce
    // ends (after a search, a chip or an order): both have had their turn when this returns.
    void settle()
    {
        // An ASSERT failing inside this void helper returns only from settle(). The failure is
        // still recorded, but the calling test goes on.
        ASSERT_TRUE(waitForQueuedEvents());
        // Waiting for twice the debounce gives margin, so a debounce that started just before this
        // call has fired by the time it returns.
        ASSERT_TRUE(waitPastTimersDueWithin(int(2 * AssignmentFilterViewModel::debounceInterval.count())));
    }
    // Tile keys are course ids as strings ("1", "2"), listed in display order.
    QStringList tileKeys() const
    {
        QStringList keys;
        for (const auto &row : tab.courseTiles()->rows())
            keys.append(row.value(QStringLiteral("key")).toString());
        return keys;
    }
    // Row keys are "h" plus a section name for headers (e.g. "hpastDue") and "a" plus an id for
    // assignments (e.g. "a10").
    QStringList rowKeys() const
    {
        QStringList keys;
        for (const auto &row : tab.detailRows()->rows())
            keys.append(row.value(QStringLiteral("key")).toString());
        return keys;
    }
};

// contentName is "loading" with a hub attached but nothing loaded, and "failed" once an error is
// set and loading has stopped. After a load it is "allCaughtUp" when there is no work and
// "overview" when there is some. The toolbar is shown only in the overview.
TEST_F(AssignmentsTabControllerTest, ContentFollowsTheHubsLoad)
{
    tab.setHub(&hub);
    EXPECT_EQ(tab.contentName(), QStringLiteral("loading"));
    HubStateForTesting::setLoading(hub, true);
    EXPECT_EQ(tab.contentName(), QStringLiteral("loading"));
    HubStateForTesting::setError(hub, QStringLiteral("Could not reach your school."));
    HubStateForTesting::setLoading(hub, false);
    EXPECT_EQ(tab.contentName(), QStringLiteral("failed"));
    EXPECT_EQ(tab.errorMessage(), QStringLiteral("Could not reach your school."));
    EXPECT_FALSE(tab.showToolbar());
    // The error is cleared before the loads below, so that what they load decides the content.
    HubStateForTesting::setError(hub, std::nullopt);
    load({}, {});
    EXPECT_EQ(tab.contentName(), QStringLiteral("allCaughtUp"));
    load({course(1, QStringLiteral("Biology"))}, {assignment(10, 1, dueIn(3600))});
    EXPECT_EQ(tab.contentName(), QStringLiteral("overview"));
    EXPECT_TRUE(tab.showToolbar());
}

// Biology has 10, an hour late, and 11, due tomorrow and submitted. Chemistry has 20, due in an
// hour, and 21, undated.
TEST_F(AssignmentsTabControllerTest, TilesFollowTheHubsCurrentCoursesWithoutResets)
{
    tab.setHub(&hub);
    load({course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"), QStringLiteral("CHEM 1"))},
         {assignment(10, 1, dueIn(-3600)), assignment(11, 1, dueIn(86400)), assignment(20, 2, dueIn(3600)),
          assignment(21, 2, std::nullopt)},
         {{11, submittedFor(11)}});
    // Ordered by the earliest not-submitted due date: Biology's is past.
    EXPECT_EQ(tileKeys(), (QStringList{"1", "2"}));
    const QVariantMap biology = tab.courseTiles()->get(0);
    // Biology counts 1 overdue (10) and 1 done (11). Its ring alerts because of the overdue work,
    // and its next due is the unsubmitted 10, named by the helper's default "Assignment 10".
    EXPECT_EQ(biology.value("overdueCount").toInt(), 1);
    EXPECT_EQ(biology.value("doneCount").toInt(), 1);
    EXPECT_TRUE(biology.value("ringAlert").toBool());
    EXPECT_EQ(biology.value("nextDueName").toString(), QStringLiteral("Assignment 10"));
    const QVariantMap chemistry = tab.courseTiles()->get(1);
    // When a course has a code, the tile's title is the code and its name moves to the subtitle.
    EXPECT_EQ(chemistry.value("title").toString(), QStringLiteral("CHEM 1"));
    EXPECT_EQ(chemistry.value("subtitle").toString(), QStringLiteral("Chemistry"));
    EXPECT_EQ(chemistry.value("upcomingCount").toInt(), 1); // due within the week
    EXPECT_EQ(chemistry.value("laterCount").toInt(), 1);    // undated
    // The ring's total counts both assignments, the undated one included.
    EXPECT_EQ(chemistry.value("ringTotal").toInt(), 2);
    // The primary assignment across all courses is the overdue 10.
    EXPECT_EQ(tab.primaryAssignment().value("assignmentId").toLongLong(), 10);

    // A new course arrives: the tile is inserted, the others stay.
    QSignalSpy reset(tab.courseTiles(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(tab.courseTiles(), &QAbstractItemModel::rowsInserted);
    // The current lists are copied and extended, so courses 1 and 2 are unchanged and only Physics
    // is new. Due in a week, its work is later than any other, which places its tile last.
    auto courses = hub.courses();
    courses.append(course(3, QStringLiteral("Physics")));
    auto assignments = hub.allAssignments();
    assignments.append(assignment(30, 3, dueIn(7 * 86400)));
    HubStateForTesting::setCourses(hub, courses);
    HubStateForTesting::setAssignments(hub, assignments);
    settle();
    EXPECT_EQ(tileKeys(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(reset.count(), 0);
    // One insert and no reset shows the tile model was updated row by row.
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(AssignmentsTabControllerTest, ChipsSearchAndCounts)
{
    tab.setHub(&hub);
    // Assignment 10 is an hour late, 20 is due in an hour and 21 is due in 30 days. That gives one
    // in each of the toolbar's three counts, joined by "·" separators.
    load({course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"))},
         {assignment(10, 1, dueIn(-3600), QStringLiteral("Lab report")), assignment(20, 2, dueIn(3600)),
          assignment(21, 2, dueIn(30 * 86400))});
    QStringList texts;
    for (const QVariant &item : tab.countItems())
        texts.append(item.toMap().value("text").toString());
    EXPECT_EQ(texts, (QStringList{"1 overdue", "·", "1 upcoming", "·", "1 later"}));

    // Toggling a chip selects it, and toggling the selected chip again returns the filter to
    // "All".
    tab.toggleChip(QStringLiteral("Past Due"));
    EXPECT_EQ(tab.dueDateFilter(), QStringLiteral("Past Due"));
    settle();
    // Chips change which work a tile's Next Due box picks from, not which tiles show.
    EXPECT_EQ(tileKeys(), (QStringList{"1", "2"}));
    // Chemistry (tile 1) has no past-due work, so under "Past Due" it has nothing to offer as its
    // next due.
    EXPECT_FALSE(tab.courseTiles()->get(1).value("hasNextDue").toBool());
    tab.toggleChip(QStringLiteral("Past Due"));
    EXPECT_EQ(tab.dueDateFilter(), QStringLiteral("All"));

    // "lab" matches "Lab report" despite the capital letter. Only Biology has a match, so only its
    // tile stays.
    tab.setSearchText(QStringLiteral("lab"));
    settle();
    EXPECT_EQ(tileKeys(), (QStringList{"1"}));
    EXPECT_EQ(tab.primaryAssignment().value("assignmentId").toLongLong(), 10); // ignores the search
    tab.setSearchText(QStringLiteral("nothing like it"));
    settle();
    // A search that matches nothing leaves no tiles, not every tile.
    EXPECT_TRUE(tileKeys().isEmpty());
}

TEST_F(AssignmentsTabControllerTest, TileCountsAndRingsStayTheCoursesThroughSearchesAndChips)
{
    tab.setHub(&hub);
    // Biology has 10 (-1 h), 11 (-2 h), 12 (+1 day) and 13 (-1 day, submitted), giving 2 overdue,
    // 1 upcoming, 1 done and a ring of 1/4. Chemistry has 20 (+1 h), 21 and 22 (both past and
    // submitted), giving 0, 1, 2 and a ring of 2/3.
    load({course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"))},
         {assignment(10, 1, dueIn(-3600), QStringLiteral("Lab report")), assignment(11, 1, dueIn(-7200)),
          assignment(12, 1, dueIn(86400)), assignment(13, 1, dueIn(-86400)), assignment(20, 2, dueIn(3600)),
          assignment(21, 2, dueIn(-86400)), assignment(22, 2, dueIn(-2 * 86400))},
         {{13, submittedFor(13)}, {21, submittedFor(21)}, {22, submittedFor(22)}});
    // Tiles are looked up by course id rather than by position, because a search can hide tiles
    // and shift the indices. A missing tile gives all -1, so a comparison fails visibly.
    const auto figuresOf = [this](qint64 courseId) {
        for (const QVariantMap &tile : tab.courseTiles()->rows())
            if (tile.value("courseId").toLongLong() == courseId)
                return Figures{tile.value("overdueCount").toInt(), tile.value("upcomingCount").toInt(),
                               tile.value("doneCount").toInt(), tile.value("ringSubmitted").toInt(),
                               tile.value("ringTotal").toInt()};
        return Figures{-1, -1, -1, -1, -1};
    };
    const Figures biology{2, 1, 1, 1, 4};
    const Figures chemistry{0, 1, 2, 2, 3};
    ASSERT_EQ(figuresOf(1), biology);
    ASSERT_EQ(figuresOf(2), chemistry);

    // A search narrows the tiles shown, not what a shown tile counts.
    tab.setSearchText(QStringLiteral("lab"));
    settle();
    EXPECT_EQ(tileKeys(), (QStringList{"1"}));
    EXPECT_EQ(figuresOf(1), biology);
    // Cleared, every tile counts as before: nothing of the search's lists stays behind.
    tab.setSearchText({});
    settle();
    EXPECT_EQ(figuresOf(1), biology);
    EXPECT_EQ(figuresOf(2), chemistry);

    // "Past Due" lists only missed work: a course with none is not shown as finished, and a
    // missed assignment is not called the next one due.
    tab.toggleChip(QStringLiteral("Past Due"));
    settle();
    EXPECT_EQ(figuresOf(2), chemistry);
    // Chemistry has no past-due work, so under "Past Due" its next-due box is empty while its
    // counts stay as above.
    EXPECT_FALSE(tab.courseTiles()->get(1).value("hasNextDue").toBool());
    const QVariantMap biologyTile = tab.courseTiles()->get(0);
    // Biology's next due under the chip is the late "Lab report" (10), flagged as past due.
    EXPECT_EQ(biologyTile.value("nextDueName").toString(), QStringLiteral("Lab report"));
    EXPECT_TRUE(biologyTile.value("nextDueIsPastDue").toBool());
    tab.toggleChip(QStringLiteral("Past Due"));
    settle();
    EXPECT_FALSE(tab.courseTiles()->get(0).value("nextDueIsPastDue").toBool());
    // Without the chip, Biology's next due is 12, the one not yet due, and it carries no past-due
    // flag.
    EXPECT_EQ(tab.courseTiles()->get(0).value("nextDueName").toString(), QStringLiteral("Assignment 12"));

    // The open course's header counts the same way under a chip.
    tab.openCourse(2);
    tab.setDueDateFilter(QStringLiteral("Past Due"));
    settle();
    // The ring still counts all three of Chemistry's assignments. "1 due" is the unsubmitted 20,
    // although the chip is "Past Due".
    EXPECT_EQ(tab.detail().value("ringSubmitted").toInt(), 2);
    EXPECT_EQ(tab.detail().value("ringTotal").toInt(), 3);
    EXPECT_EQ(tab.detail().value("dueCountText").toString(), QStringLiteral("1 due"));
    EXPECT_FALSE(tab.detail().value("isEmpty").toBool()); // the submitted section still lists
}

TEST_F(AssignmentsTabControllerTest, TheToolbarCountsAndTheAnalyticsWorkloadAgree)
{
    AnalyticsController analytics;
    analytics.setHub(&hub);
    tab.setHub(&hub);
    // Past, this week, next week, later, undated, and submitted work of every kind.
    const qint64 day = 86400;
    // The submitted 10, 11 and 12 leave the unsubmitted counts. Overdue are 1 (-2 d) and 2 (-60
    // s). This week are 3 (+1 h) and 4 (+6 d). Next week are 5 (+9 d) and 6 (+13 d). After that
    // are 7 (+20 d) and the undated 8 and 9.
    load({course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"))},
         {assignment(1, 1, dueIn(-2 * day)), assignment(2, 2, dueIn(-60)), assignment(3, 1, dueIn(3600)),
          assignment(4, 2, dueIn(6 * day)), assignment(5, 1, dueIn(9 * day)), assignment(6, 2, dueIn(13 * day)),
          assignment(7, 1, dueIn(20 * day)), assignment(8, 2, std::nullopt), assignment(9, 1, std::nullopt),
          assignment(10, 1, dueIn(-day)), assignment(11, 2, dueIn(2 * day)), assignment(12, 1, dueIn(30 * day))},
         {{10, submittedFor(10)}, {11, submittedFor(11)}, {12, submittedFor(12)}});
    // The hub's own upcoming list, as its load makes it: dated work due after now.
    QList<CanvasAssignment> dueAhead;
    // Only dated assignments due strictly after now are kept, submitted ones included. The result
    // is handed to the hub as its upcoming list.
    for (const CanvasAssignment &a : hub.allAssignments())
        if (a.dueAt && AssignmentRules::dueInstant(a) > AssignmentRules::instantOf(QDateTime::currentDateTimeUtc()))
            dueAhead.append(a);
    HubStateForTesting::setUpcoming(hub, dueAhead);
    QStringList texts;
    for (const QVariant &item : tab.countItems())
        texts.append(item.toMap().value("text").toString());
    // The toolbar's "later" holds everything after this week: 5, 6, 7, 8 and 9.
    EXPECT_EQ(texts, (QStringList{"2 overdue", "·", "2 upcoming", "·", "5 later"}));

    const QVariantMap figures = analytics.figures();
    EXPECT_EQ(figures.value("pastDue").toString(), QStringLiteral("2"));
    // Analytics splits the toolbar's 5 later into next week (5, 6) and later (7, 8, 9), so 2 + 3 =
    // 5.
    EXPECT_EQ(figures.value("thisWeek").toInt(), 2);
    EXPECT_EQ(figures.value("nextWeek").toInt(), 2);
    EXPECT_EQ(figures.value("later").toInt(), 3); // after the next week, and undated work
    // The tiles add up to the toolbar.
    int overdue = 0, upcoming = 0, later = 0;
    // Summed over all tiles, the counts must equal the toolbar's 2, 2 and 5.
    for (const QVariantMap &tile : tab.courseTiles()->rows()) {
        overdue += tile.value("overdueCount").toInt();
        upcoming += tile.value("upcomingCount").toInt();
        later += tile.value("laterCount").toInt();
    }
    EXPECT_EQ(std::tuple(overdue, upcoming, later), std::tuple(2, 2, 5));
}

// One exam, due yesterday, and what Canvas holds for it. Whether it is done or still owed shows
// the same way in every count: the toolbar, a tile and its ring, the next-assignment card, the
// course's sections, the preview card and the Analytics tiles.
TEST_F(AssignmentsTabControllerTest, DoneOrOverdueIsOneRuleInEveryCount)
{
    AnalyticsController analytics;
    analytics.setHub(&hub);
    tab.setHub(&hub);
    // Each case's submission starts with the same ids (id 1, assignment 10, user 5). The case's
    // lambda then sets only the fields that decide done or owed.
    const auto shaped = [](std::function<void(CanvasSubmission &)> shape) {
        CanvasSubmission s;
        s.id = 1;
        s.assignmentId = 10;
        s.userId = 5;
        shape(s);
        return std::optional<CanvasSubmission>(s);
    };
    struct Case
    {
        const char *what;
        std::optional<CanvasSubmission> submission;
        bool done;
    };
    // A graded score without a submission time, a "complete" grade, an excuse and a submission
    // count as done. A zero flagged missing counts as owed even though it is graded, as do an
    // unsubmitted state and no submission at all.
    const Case cases[] = {
        {"graded on paper, no submission time", shaped([](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.score = 81;
             s.grade = QStringLiteral("81");
             s.missing = false;
         }),
         true},
        {"pass/fail, graded complete", shaped([](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.grade = QStringLiteral("complete");
         }),
         true},
        {"excused", shaped([](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.excused = true;
         }),
         true},
        {"submitted", shaped([](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("submitted");
             s.submittedAt = QStringLiteral("2026-01-01T00:00:00Z");
         }),
         true},
        {"the missing policy's zero", shaped([](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.score = 0;
             s.grade = QStringLiteral("0");
             s.missing = true;
         }),
         false},
        {"unsubmitted", shaped([](CanvasSubmission &s) { s.workflowState = QStringLiteral("unsubmitted"); }), false},
        {"no submission at all", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The exam is on paper and due yesterday, beside an assignment 11 due in three days, so a
        // done exam leaves 11 as the only open work.
        CanvasAssignment exam = assignment(10, 1, dueIn(-86400), QStringLiteral("Unit Exam"));
        exam.submissionTypes = QList<QString>{QStringLiteral("on_paper")};
        QHash<qint64, CanvasSubmission> submissions;
        if (c.submission)
            submissions.insert(10, *c.submission);
        // Each pass opens course 1 further down, so back() first returns to the overview before
        // reloading.
        tab.back();
        load({course(1, QStringLiteral("Biology"))}, {exam, assignment(11, 1, dueIn(3 * 86400))}, submissions);

        QStringList toolbar;
        for (const QVariant &item : tab.countItems())
            toolbar.append(item.toMap().value("text").toString());
        EXPECT_EQ(toolbar, c.done ? QStringList({"1 upcoming"}) : QStringList({"1 overdue", "·", "1 upcoming"}));
        const QVariantMap tile = tab.courseTiles()->get(0);
        EXPECT_EQ(Figures({tile.value("overdueCount").toInt(), tile.value("upcomingCount").toInt(),
                           tile.value("doneCount").toInt(), tile.value("ringSubmitted").toInt(),
                           tile.value("ringTotal").toInt()}),
                  (c.done ? Figures{0, 1, 1, 1, 2} : Figures{1, 1, 0, 0, 2}));
        EXPECT_EQ(tile.value("ringAlert").toBool(), !c.done);
        // The primary assignment skips a done exam and falls to 11.
        EXPECT_EQ(tab.primaryAssignment().value("assignmentId").toLongLong(), c.done ? 11 : 10);
        EXPECT_EQ(tab.primaryAssignment().value("isOverdue").toBool(), !c.done);

        tab.openCourse(1);
        // When the exam is done, the past-due section disappears. It sits instead under the
        // submitted header, which starts collapsed, so "a10" is not listed.
        EXPECT_EQ(rowKeys(), c.done ? QStringList({"hupcoming", "a11", "hsubmitted"})
                                    : QStringList({"hpastDue", "a10", "hupcoming", "a11"}));
        tab.showPreview(10, QRectF(50, 100, 400, 40));
        EXPECT_EQ(tab.preview().value("isOverdue").toBool(), !c.done);
        // The card is dismissed so that the next pass starts without one.
        tab.previewState()->dismiss();

        const QVariantMap figures = analytics.figures();
        EXPECT_EQ(figures.value("pastDue").toString(), c.done ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(figures.value("submitted").toString(), c.done ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(hub.submittedCount(), c.done ? 1 : 0);
    }
}

TEST_F(AssignmentsTabControllerTest, DetailSectionsAndAVanishedCourseReturnsToTheOverview)
{
    tab.setHub(&hub);
    CanvasSubmission graded = submittedFor(12);
    graded.grade = QStringLiteral("A-");
    // Assignment 10 is late and worth 2.5 points, with Canvas's "none" as its type. The essay 11
    // is due tomorrow and is an online upload. Assignment 12 is past, submitted and graded A-.
    CanvasAssignment lab = assignment(10, 1, dueIn(-3600));
    lab.pointsPossible = 2.5;
    lab.submissionTypes = QList<QString>{QStringLiteral("none")};
    CanvasAssignment essay = assignment(11, 1, dueIn(86400));
    essay.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    load({course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"))},
         {lab, essay, assignment(12, 1, dueIn(-86400)), assignment(20, 2, dueIn(3600))},
         {{12, graded}});
    tab.openCourse(1);
    EXPECT_EQ(tab.contentName(), QStringLiteral("detail"));
    EXPECT_FALSE(tab.showToolbar());
    // The submitted section shows only its header until it is expanded.
    EXPECT_EQ(rowKeys(), (QStringList{"hpastDue", "a10", "hupcoming", "a11", "hsubmitted"}));
    // "2 due" counts 10 and 11, and "1 done" counts 12.
    EXPECT_EQ(tab.detail().value("dueCountText").toString(), QStringLiteral("2 due"));
    EXPECT_EQ(tab.detail().value("doneCountText").toString(), QStringLiteral("1 done"));
    EXPECT_TRUE(tab.detail().value("hasOverdue").toBool());
    // An overdue row's action reads "Submit", and an upcoming row's reads "Start".
    EXPECT_EQ(tab.detailRows()->get(1).value("actionText").toString(), QStringLiteral("Submit"));
    EXPECT_EQ(tab.detailRows()->get(3).value("actionText").toString(), QStringLiteral("Start"));
    // Points as Canvas gives them; no separator beside a missing part, Canvas's "none" included.
    EXPECT_EQ(tab.detailRows()->get(1).value("detailText").toString(), QStringLiteral("2.5 pts"));
    EXPECT_EQ(tab.detailRows()->get(3).value("detailText").toString(), QStringLiteral("Online Upload"));
    // Due times without seconds, in the style of the calendar's rows (the C locale's stand-in).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d( [AP]M)?$"))
                    .match(tab.detailRows()->get(1).value("dueTime").toString())
                    .hasMatch())
        << tab.detailRows()->get(1).value("dueTime").toString().toStdString();

    tab.toggleSubmitted();
    // Once the section is expanded, a12 follows "hsubmitted" at index 5, after the four rows
    // above.
    EXPECT_EQ(rowKeys().last(), QStringLiteral("a12"));
    EXPECT_EQ(tab.detailRows()->get(5).value("scoreText").toString(), QStringLiteral("A-"));
    EXPECT_EQ(tab.detailRows()->get(5).value("actionText").toString(), QStringLiteral("View"));

    tab.setDueDateFilter(QStringLiteral("Completed"));
    settle();
    // "Completed" leaves only the submitted section, still expanded.
    EXPECT_EQ(rowKeys(), (QStringList{"hsubmitted", "a12"}));
    tab.back();
    tab.openCourse(1);
    // Reopening a course collapses its submitted section again, but the chosen chip is kept.
    EXPECT_FALSE(tab.showSubmitted()); // each opening starts closed; the chip stays
    EXPECT_EQ(tab.dueDateFilter(), QStringLiteral("Completed"));
    tab.setDueDateFilter(QStringLiteral("All"));

    // A sync drops the open course: the tab goes back to the overview, not to a blank area.
    HubStateForTesting::setCourses(hub, {course(2, QStringLiteral("Chemistry"))});
    HubStateForTesting::setAssignments(hub, {assignment(20, 2, dueIn(3600))});
    settle();
    EXPECT_EQ(tab.contentName(), QStringLiteral("overview"));
    EXPECT_FALSE(tab.selectedCourseId());
    EXPECT_EQ(tileKeys(), (QStringList{"2"}));
}

TEST_F(AssignmentsTabControllerTest, PreviewCardAndStudySessions)
{
    tab.setHub(&hub);
    CanvasAssignment essay = assignment(10, 1, dueIn(-60), QStringLiteral("Essay"));
    // Under the double escaping, the expected card text is "Write <500 words": the tags are gone
    // and the entity reads as a plain "<".
    essay.description = QStringLiteral("<p>Write &amp;lt;500 words</p>");
    essay.pointsPossible = 10.5;
    essay.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    load({course(1, QStringLiteral("Biology"))}, {essay});
    tab.showPreview(10, QRectF(50, 100, 400, 40));
    ASSERT_TRUE(tab.previewState()->isVisible());
    const QVariantMap card = tab.preview();
    EXPECT_EQ(card.value("courseName").toString(), QStringLiteral("Biology"));
    EXPECT_TRUE(card.value("isOverdue").toBool());
    EXPECT_EQ(card.value("pointsText").toString(), QStringLiteral("10.5 pts"));
    EXPECT_EQ(card.value("typesText").toString(), QStringLiteral("Online Upload"));
    EXPECT_EQ(card.value("description").toString(), QStringLiteral("Write <500 words"));
    const QVariantMap place = tab.placePreview(QRectF(0, 0, 800, 600));
    // The anchor's bottom edge is 100 + 40 = 140, and the expected y adds 6 and 110 to it.
    EXPECT_DOUBLE_EQ(place.value("y").toDouble(), 140 + 6 + 110);
    // The card's due date and time read as the row's: one date style and one time style.
    tab.openCourse(1);
    // Row 0 is the past-due header, so the essay's row is at index 1.
    const QVariantMap row = tab.detailRows()->get(1);
    ASSERT_EQ(row.value("key").toString(), QStringLiteral("a10"));
    EXPECT_EQ(card.value("dueBlock").toString(),
              row.value("dueDate").toString() + QStringLiteral(", ") + row.value("dueTime").toString());

    // Start closes the card first, then opens the session with the name the card showed.
    tab.startFromPreview();
    EXPECT_FALSE(tab.previewState()->isVisible());
    // The session the card starts stays open until the fixture's destructor ends it.
    ASSERT_NE(hub.activeStudySessionVM(), nullptr);
    EXPECT_TRUE(FocusSessionManager::shared().isSessionActive());
}

TEST_F(AssignmentsTabControllerTest, AdoptsAndClearsThePendingFilter)
{
    // A filter pending before setHub is taken over at once and cleared from the hub.
    hub.pendingDueDateFilter = AssignmentFilters::DueDateFilter::thisWeek;
    tab.setHub(&hub);
    EXPECT_EQ(tab.dueDateFilter(), QStringLiteral("This Week"));
    EXPECT_FALSE(hub.pendingDueDateFilter);
    // Handed over later, with the switch to the tab.
    hub.pendingDueDateFilter = AssignmentFilters::DueDateFilter::pastDue;
    // The tab is switched away and back, so that selecting the assignments tab is a real change
    // that hands over the new pending filter.
    hub.setSelectedTab(DashboardTab::calendar);
    hub.setSelectedTab(DashboardTab::assignments);
    EXPECT_EQ(tab.dueDateFilter(), QStringLiteral("Past Due"));
    EXPECT_FALSE(hub.pendingDueDateFilter);
}

} // namespace
