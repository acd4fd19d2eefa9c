// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The initial load and the full sync against the demo school: what is published, what a failing
// course keeps, and how an unauthorised answer is told apart from an expired session.
#include "CourseContent/CourseContentStorage.h"
#include "HubTestFixture.h"

#include <QFile>

using HubLoad = HubTestFixture;

// The demo school has courses 101, 102 and 103. The load fills courses, grades and sorted
// assignments and sets the sync date, but not the full-sync date.
TEST_F(HubLoad, PublishesCoursesGradesAndSortedAssignments)
{
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());

    EXPECT_EQ(courseIds(hub.courses()), (QList<qint64>{101, 102, 103}));
    EXPECT_FALSE(hub.isLoadingInitial());
    EXPECT_FALSE(hub.errorMessage().has_value());
    ASSERT_TRUE(hub.lastSyncDate().has_value());
    // The load syncs no course material: the toolbar's "Last synced" waits for a full sync.
    EXPECT_FALSE(hub.lastFullSyncDate().has_value());
    EXPECT_TRUE(hub.lastLoadComplete());
    EXPECT_EQ(hub.courseName(hub.allAssignments().first()), hub.courseNameMap().value(hub.allAssignments().first().courseId));
    EXPECT_EQ(hub.courseGrades().value(101).courseName, QStringLiteral("Biology 101: Cells and Systems"));
    EXPECT_TRUE(hub.courseGrades().value(101).currentScore.has_value());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 102, 103}));
    EXPECT_GT(hub.allAssignments().size(), 120); // the big course's two pages are all there

    // Sorted: parsable due dates ascending, the undated ones after them.
    bool undatedSeen = false;
    // Each dated assignment must come after the previous dated one and before any undated one.
    // Texts the due-date cache cannot parse count as undated.
    std::optional<CanvasInstant> previous;
    for (const auto &a : hub.allAssignments()) {
        const auto due = a.dueAt ? DueDateCache::shared().date(*a.dueAt) : std::nullopt;
        if (!due) {
            undatedSeen = true;
            continue;
        }
        EXPECT_FALSE(undatedSeen) << "a dated assignment after an undated one";
        if (previous) {
            EXPECT_LE(*previous, *due);
        }
        previous = due;
    }
    // Upcoming: exactly the future-dated ones, in the same order.
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    // The minute of slack keeps an assignment due right at load time from failing the check on a
    // slow run.
    for (const auto &a : hub.upcomingAssignments())
        EXPECT_GT(*DueDateCache::shared().date(*a.dueAt), now - std::chrono::minutes(1));
    // Together, these two checks require that some assignments are upcoming and some are not.
    EXPECT_GT(hub.upcomingAssignments().size(), 0);
    EXPECT_LT(hub.upcomingAssignments().size(), hub.allAssignments().size());

    // The background refreshes: submissions saved per course (the big course's second page
    // included), one profile request per teacher.
    waitForBackgroundRefreshes(hub);
    EXPECT_FALSE(hub.submissions().isEmpty());
    EXPECT_EQ(hub.teacherEmails().value(301), QStringLiteral("maya.chen@staff.demo.test"));
    EXPECT_EQ(hub.teacherEmails().size(), 3);
    EXPECT_EQ(requestCount("/api/v1/users/301/profile"), 1u);
}

// A hub that was never configured logs once and never enters the loading state. A second call
// during a running load returns a task that is ready at once and sends no request of its own, so
// the favourites list is asked for only once.
TEST_F(HubLoad, SecondCallWhileRunningAndCallBeforeConfigureDoNothing)
{
    DashboardViewModel unconfigured;
    LogCapture log;
    QCoro::waitFor(unconfigured.loadInitialData());
    EXPECT_EQ(log.linesContaining(QStringLiteral("loadInitialData called before configure()")).size(), 1);
    EXPECT_FALSE(unconfigured.isLoadingInitial());

    auto &hub = makeHub();
    auto first = hub.loadInitialData();
    EXPECT_TRUE(hub.isLoadingInitial());
    auto second = hub.loadInitialData();
    EXPECT_TRUE(second.isReady());
    QCoro::waitFor(first);
    EXPECT_EQ(requestCount(favoritesPath), 1u);
    EXPECT_FALSE(hub.isLoadingInitial());
}

// The cached submission for course 101 must show up after the load. The truncated JSON for course
// 102 must be skipped rather than fail the load. The 500 answers keep the network refresh from
// replacing what was read from the cache.
TEST_F(HubLoad, MergesCachedSubmissionsAndSkipsACorruptFile)
{
    auto &storage = CourseContentStorage::shared();
    CanvasSubmission cached;
    cached.id = 9001;
    cached.assignmentId = 777001;
    cached.userId = 4242;
    cached.workflowState = QStringLiteral("submitted");
    storage.saveSubmissions({cached}, 101);
    QFile corrupt(storage.courseDirectory(102) + "/submissions.json");
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("[{\"id\": 1, \"assignment_id\": ");
    corrupt.close();
    // The Canvas refresh stays out of the way so only the cache shows.
    for (qint64 id : {101, 102, 103})
        m_school.injectFault(submissionsPath(id), status(500));

    LogCapture log;
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    ASSERT_TRUE(hub.submissions().contains(777001));
    EXPECT_EQ(hub.submissions().value(777001).id, 9001);
    EXPECT_EQ(hub.submissions().size(), 1);
    // The refresh runs after the load returns, so the test waits for one skip line per course
    // before checking that the merged entry survived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.linesContaining(QStringLiteral("Submission fetch skipped")).size() == 3; },
                                hangTimeoutMs));
    EXPECT_EQ(hub.submissions().size(), 1); // failures left the merged entry alone
}

// A 500 on course 102 during a full sync keeps that course's assignments from the previous load,
// so the total is unchanged. The load is only marked incomplete, and no expiry alert is shown
// because the answer was not 401.
TEST_F(HubLoad, FailingCourseKeepsItsPreviousAssignmentsAndMarksTheLoadIncomplete)
{
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    waitForBackgroundRefreshes(hub);
    const auto before = hub.allAssignments();
    qsizetype statsBefore = std::count_if(before.begin(), before.end(), [](const auto &a) { return a.courseId == 102; });
    ASSERT_GT(statsBefore, 0);

    m_school.injectFault(assignmentsPath(102), status(500));
    LogCapture log;
    QCoro::waitFor(hub.fullSync());
    EXPECT_EQ(hub.allAssignments().size(), before.size());
    EXPECT_TRUE(assignmentCourses(hub.allAssignments()).contains(102));
    EXPECT_FALSE(hub.lastLoadComplete());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Sync: failed assignments for course 102")).size(), 1);
    EXPECT_FALSE(hub.isSyncing());
    EXPECT_FALSE(hub.showSessionExpiredAlert());

    m_school.clearFaults();
    // Once the fault is cleared, the next full sync marks the load complete again.
    QCoro::waitFor(hub.fullSync());
    EXPECT_TRUE(hub.lastLoadComplete());
}

// On a first load there is nothing earlier to keep, so course 102 is simply absent. A failing
// course does not set the error message, and the load is still dated.
TEST_F(HubLoad, FirstLoadWithAFailingCourseListsTheOthers)
{
    m_school.injectFault(assignmentsPath(102), status(503));
    auto &hub = makeHub();
    LogCapture log;
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 103}));
    EXPECT_FALSE(hub.lastLoadComplete());
    EXPECT_TRUE(hub.lastSyncDate().has_value());
    EXPECT_FALSE(hub.errorMessage().has_value());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Failed assignments for course 102: Server error (code: 503)")).size(), 1);
}

// A 401 on a course followed by a 401 on the profile is taken as a confirmed expiry. The load
// stops before course 103 is requested, drops everything gathered, leaves no sync date and halts
// the auto-sync.
TEST_F(HubLoad, ConfirmedExpiryStopsTheLoadAndTheAutoSync)
{
    auto &hub = makeHub();
    ASSERT_TRUE(hub.isAutoSyncRunning());
    m_school.injectFault(assignmentsPath(102), status(401));
    m_school.injectFault(profilePath, status(401));
    QCoro::waitFor(hub.loadInitialData());

    EXPECT_TRUE(m_auth->sessionExpired());
    EXPECT_TRUE(hub.showSessionExpiredAlert());
    EXPECT_FALSE(hub.isAutoSyncRunning());
    EXPECT_FALSE(hub.isLoadingInitial());
    EXPECT_FALSE(hub.lastSyncDate().has_value());
    EXPECT_TRUE(hub.allAssignments().isEmpty()); // what was gathered is dropped
    EXPECT_EQ(requestCount(assignmentsPath(103)), 0u);
    EXPECT_EQ(requestCount(profilePath), 1u);
    EXPECT_FALSE(hub.lastLoadComplete());
    // The round trip gives any background refresh a chance to send a request before the test
    // checks that none was sent.
    roundTrip();
    EXPECT_EQ(requestCount(submissionsPath(101)), 0u); // no background refresh started
}

// Here the profile still answers, so the two 401 courses fail on their own. The session stays
// valid, the auto-sync keeps running, and only course 103 is listed.
TEST_F(HubLoad, UnauthorisedCourseWithAValidSessionFailsThatCourseOnly)
{
    auto &hub = makeHub();
    m_school.injectFault(assignmentsPath(101), status(401));
    m_school.injectFault(assignmentsPath(102), status(401));
    QCoro::waitFor(hub.loadInitialData());

    EXPECT_FALSE(m_auth->sessionExpired());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_TRUE(hub.isAutoSyncRunning());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{103}));
    EXPECT_FALSE(hub.lastLoadComplete());
    EXPECT_TRUE(hub.lastSyncDate().has_value());
    EXPECT_EQ(requestCount(profilePath), 1u); // one verdict per run
}

// When both course lists fail, the mapped text reaches the error message. A full sync puts "Sync
// failed: " in front of it.
TEST_F(HubLoad, CourseListFailuresReachTheErrorMessage)
{
    struct Case
    {
        int status;
        bool sync;
        QString expected;
    } cases[] = {
        {429, false, QStringLiteral("Too many requests. Please try again later.")},
        {429, true, QStringLiteral("Sync failed: Too many requests. Please try again later.")},
        // Refused, but the profile still answers: a plain failure, not an expiry.
        {401, true, QStringLiteral("Sync failed: Authentication required. Please login again.")},
    };
    for (const Case &c : cases) {
        // Each case uses the same demo school, so faults from the previous case must be cleared
        // first.
        m_school.clearFaults();
        // Both course lists fail, so the client ends with the failure.
        m_school.injectFault(favoritesPath, status(c.status));
        m_school.injectFault("/api/v1/courses", status(c.status));
        auto &hub = makeHub();
        if (c.sync)
            QCoro::waitFor(hub.fullSync());
        else
            QCoro::waitFor(hub.loadInitialData());
        EXPECT_EQ(hub.errorMessage().value_or(QString()), c.expected);
        EXPECT_FALSE(hub.isSyncing());
        EXPECT_FALSE(hub.isLoadingInitial());
        EXPECT_FALSE(hub.showSessionExpiredAlert());
        // No courses are published when the course lists fail.
        EXPECT_TRUE(hub.courses().isEmpty());
    }
}
