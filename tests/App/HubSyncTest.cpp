// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The full sync's own rules: one at a time, an expiry met on the way ends it, and the automatic
// sync stops with an expired session and comes back with a new sign-in.
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "HubTestFixture.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"

#include <QFile>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <memory>

using HubSync = HubTestFixture;

// A full sync started while another runs returns at once. Only the first one requests the course
// list or emits fullSyncFinished.
TEST_F(HubSync, ASecondSyncWhileOneRunsReturnsAtOnce)
{
    auto &hub = makeHub();
    QSignalSpy finished(&hub, &DashboardViewModel::fullSyncFinished);
    auto first = hub.fullSync();
    EXPECT_TRUE(hub.isSyncing());
    auto second = hub.fullSync();
    // isReady on the returned task shows the second call completed without waiting for the first.
    EXPECT_TRUE(second.isReady());
    QCoro::waitFor(first);
    EXPECT_FALSE(hub.isSyncing());
    EXPECT_EQ(requestCount(favoritesPath), 1u);
    EXPECT_EQ(finished.size(), 1);
    ASSERT_TRUE(hub.lastSyncDate().has_value());
    // A completed full sync sets both dates to the same moment.
    EXPECT_EQ(hub.lastFullSyncDate(), hub.lastSyncDate());
    // Every available course's content is stale on a fresh root, and the concluded one is not synced.
    EXPECT_EQ(m_contentSyncs, (QList<qint64>{101, 102, 103}));
}

TEST_F(HubSync, ExpiryWhileRefreshingSubmissionsEndsTheSync)
{
    auto &hub = makeHub();
    m_school.injectFault(submissionsPath(102), status(401));
    // The submissions 401 alone does not end the session. The profile must also answer 401 to
    // confirm expiry; a throttled profile keeps the session.
    m_school.injectFault(profilePath, status(401));
    QCoro::waitFor(hub.fullSync());

    EXPECT_TRUE(m_auth->sessionExpired());
    EXPECT_TRUE(hub.showSessionExpiredAlert());
    EXPECT_FALSE(hub.isSyncing());
    EXPECT_FALSE(hub.isAutoSyncRunning());
    // A sync that ends on expiry records neither date.
    EXPECT_FALSE(hub.lastSyncDate().has_value());
    EXPECT_FALSE(hub.lastFullSyncDate().has_value());
    // Content sync comes after submissions, so it never starts here.
    EXPECT_TRUE(m_contentSyncs.isEmpty());
    // Submissions are fetched in course order: 101 finishes, 102 meets the expiry, and 103 is
    // never asked.
    EXPECT_EQ(requestCount(submissionsPath(101)), 1u);
    EXPECT_EQ(requestCount(submissionsPath(103)), 0u);
    // The first course's submissions were saved and merged before the expiry.
    EXPECT_FALSE(hub.submissions().isEmpty());
}

TEST_F(HubSync, ExpiryWhileFetchingAssignmentsEndsTheSyncBeforeLaterCourses)
{
    auto &hub = makeHub();
    m_school.injectFault(assignmentsPath(102), status(401));
    m_school.injectFault(profilePath, status(401));
    QCoro::waitFor(hub.fullSync());
    EXPECT_TRUE(m_auth->sessionExpired());
    // Assignments are fetched before any submissions. Expiry at course 102 stops both the later
    // assignment request and the whole submissions step.
    EXPECT_EQ(requestCount(assignmentsPath(103)), 0u);
    EXPECT_EQ(requestCount(submissionsPath(101)), 0u);
    EXPECT_FALSE(hub.lastSyncDate().has_value());
    EXPECT_FALSE(hub.isSyncing());
}

TEST_F(HubSync, AutoSyncRunsOnItsIntervalStopsOnExpiryAndResumesAfterSignIn)
{
    // A 50 ms interval keeps the loop's runs close together inside the test.
    auto &hub = makeHub(std::chrono::milliseconds(50));
    // The test waits for the first automatic sync to finish before injecting faults.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount(favoritesPath) >= 1 && !hub.isSyncing(); }, hangTimeoutMs));

    // The session goes: the next automatic sync finds out and the loop stops.
    m_school.injectFault(favoritesPath, status(401));
    m_school.injectFault("/api/v1/courses", status(401));
    // Both course-list endpoints and the profile refuse, so the next run cannot fall back and
    // confirms expiry.
    m_school.injectFault(profilePath, status(401));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.showSessionExpiredAlert() && !hub.isSyncing(); }, hangTimeoutMs));
    EXPECT_FALSE(hub.isAutoSyncRunning());
    EXPECT_TRUE(m_auth->sessionExpired());
    // Snapshot taken so that any later run would show up as a larger count.
    const size_t afterExpiry = requestCount(favoritesPath);
    // No next run: the loop's timer would be due within a few of its intervals.
    {
        LogCapture log;
        // 150 ms covers three 50 ms intervals, enough for any surviving timer to fire.
        passTimersDueWithin(std::chrono::milliseconds(150));
        EXPECT_TRUE(log.linesContaining(QStringLiteral("Auto-sync timer fired")).isEmpty());
        EXPECT_FALSE(hub.isSyncing());
    }
    // roundTrip lets pending network work settle before the count is compared.
    roundTrip();
    EXPECT_EQ(requestCount(favoritesPath), afterExpiry);

    // A new sign-in through the re-authentication sheet brings it back.
    m_school.clearFaults();
    // A successful loginFinished restarts the loop straight away; isAutoSyncRunning is checked
    // without waiting.
    Q_EMIT m_auth->loginFinished(true);
    EXPECT_TRUE(hub.isAutoSyncRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestCount(favoritesPath) > afterExpiry; }, hangTimeoutMs));
}

TEST_F(HubSync, ClosingTheWindowEndsTheAutoSyncLoop)
{
    LogCapture log;
    makeHub(std::chrono::milliseconds(100));
    // Destroying the hub right after creating it must take the 100 ms loop down with it. The 300
    // ms pass covers three of its intervals.
    m_hub.reset();
    passTimersDueWithin(std::chrono::milliseconds(300)); // the loop's timer would be due within it
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Auto-sync timer fired")).isEmpty());
    roundTrip();
    EXPECT_EQ(requestCount(favoritesPath), 0u);
}

TEST_F(HubSync, ConfigureTwiceKeepsTheFirstClient)
{
    auto &hub = makeHub();
    const auto client = hub.apiService();
    CanvasAuthManager other;
    // A second configure changes nothing: the first client and auth manager stay.
    hub.configure(&other);
    EXPECT_EQ(hub.apiService(), client);
    EXPECT_EQ(hub.authManager(), m_auth.get());
    EXPECT_EQ(client->baseURL, m_baseURL);
}

TEST_F(HubSync, ContentSyncFollowsTheStalenessOfEachCourse)
{
    // The hub reads this fixed time through currentTimeForTesting, so record ages are exact.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
    auto &storage = CourseContentStorage::shared();
    auto stamp = [&](qint64 courseId, qint64 ageSeconds) {
        CourseContentStorage::SyncMetadata meta;
        meta.lastSynced = now.addSecs(-ageSeconds);
        storage.saveSyncMetadata(meta, courseId);
    };
    stamp(1, 1799);
    // Course 1 at 1799 s stays fresh and course 2 at 1800 s syncs, which puts the threshold at an
    // age of 1800 s or more.
    stamp(2, 1800);
    // A negative age counts as fresh, so course 3 does not sync.
    stamp(3, -600); // in the future: fresh
    QFile bad(storage.courseDirectory(4) + "/sync_meta.json");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The record is one minute old and has fractional seconds. Course 4 still syncs, so this
    // record counts as stale, as a missing record does.
    bad.write("{\"lastSynced\":\"2026-06-01T11:59:00.123Z\",\"moduleCount\":1}");
    bad.close();
    // 5 has no record at all; 6 and 7 are not open.

    auto course = [](qint64 id, std::optional<QString> state) {
        CanvasCourse c;
        c.id = id;
        c.name = QStringLiteral("Course name %1").arg(id);
        c.workflowState = std::move(state);
        return c;
    };
    auto &hub = makeHub();
    hub.currentTimeForTesting = [now] { return now; };
    // Only courses in the exact "available" state are candidates; course 6 (completed) and course
    // 7 (no state) are excluded.
    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("available")), course(2, QStringLiteral("available")),
                                         course(3, QStringLiteral("available")), course(4, QStringLiteral("available")),
                                         course(5, QStringLiteral("available")), course(6, QStringLiteral("completed")),
                                         course(7, std::nullopt)});
    // Each synced course's cache is read once, off the main thread.
    struct Reads
    {
        QMutex mutex;
        QList<qint64> courses;
        bool onMainThread = false;
    };
    // The hook is static and may run on pool threads. Shared ownership keeps Reads alive for every
    // copy of the lambda, and the mutex guards the list and flag.
    auto reads = std::make_shared<Reads>();
    QThread *const mainThread = QThread::currentThread();
    CourseContentViewModel::cacheReadForTesting = [reads, mainThread](qint64 courseId) {
        QMutexLocker lock(&reads->mutex);
        reads->courses.append(courseId);
        reads->onMainThread = reads->onMainThread || QThread::currentThread() == mainThread;
        return CachedCourseContent::read(courseId);
    };
    // The destructor clears the static hook even when an ASSERT leaves the test early, so later
    // tests never call a lambda that holds this test's state.
    struct Reset
    {
        ~Reset() { CourseContentViewModel::cacheReadForTesting = nullptr; }
    } reset;
    LogCapture log;
    QCoro::waitFor(hub.autoSyncCourseContent(hub.apiService()));
    // Syncs happen in course order and only for stale or unreadable records: 2, 4 and 5.
    EXPECT_EQ(m_contentSyncs, (QList<qint64>{2, 4, 5}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Auto-synced content for course 4 (Course name 4)")).size(), 1);
    CourseContentViewModel::cacheReadPool().waitForDone();
    // The cache reads run asynchronously, so both pools must drain before the results are
    // inspected.
    QThreadPool::globalInstance()->waitForDone();
    QMutexLocker lock(&reads->mutex);
    // Pool threads finish in any order, so the list is sorted before comparing.
    std::sort(reads->courses.begin(), reads->courses.end());
    EXPECT_EQ(reads->courses, (QList<qint64>{2, 4, 5}));
    EXPECT_FALSE(reads->onMainThread);
}

TEST_F(HubSync, ContentSyncStopsAtTheFirstCourseThatFoundTheSessionExpired)
{
    auto course = [](qint64 id) {
        CanvasCourse c;
        c.id = id;
        c.name = QStringLiteral("Course name %1").arg(id);
        c.workflowState = QStringLiteral("available");
        return c;
    };
    // The static hook sets each course's outcome; course 12 reports an expired session.
    CourseContentViewModel::syncAllOutcomeForTesting = [](qint64 courseId) {
        return courseId == 12 ? CourseSyncOutcome::sessionExpired : CourseSyncOutcome::completed;
    };
    struct Reset
    {
        ~Reset() { CourseContentViewModel::syncAllOutcomeForTesting = nullptr; }
    } reset;

    auto &hub = makeHub();
    HubStateForTesting::setCourses(hub, {course(11), course(12), course(13)});
    QCoro::waitFor(hub.autoSyncCourseContent(hub.apiService()));
    // Course 13 never starts: the loop stops after the course that reported expiry.
    EXPECT_EQ(m_contentSyncs, (QList<qint64>{11, 12}));
    EXPECT_TRUE(hub.showSessionExpiredAlert());
    // An expiry met during content sync also stops the automatic sync.
    EXPECT_FALSE(hub.isAutoSyncRunning());

    // A failed course sync is not a reason to leave the others out.
    m_contentSyncs.clear();
    // A failed outcome does not stop the loop, so 13 is synced after 12.
    CourseContentViewModel::syncAllOutcomeForTesting = [](qint64 courseId) {
        return courseId == 12 ? CourseSyncOutcome::failed : CourseSyncOutcome::completed;
    };
    QCoro::waitFor(hub.autoSyncCourseContent(hub.apiService()));
    EXPECT_EQ(m_contentSyncs, (QList<qint64>{11, 12, 13}));
}

// Each course's log line says how its content sync ended, not "Auto-synced" whatever happened.
TEST_F(HubSync, ContentSyncLogsTheOutcomeEachCourseHad)
{
    struct Case
    {
        qint64 courseId;
        CourseSyncOutcome outcome;
        const char *line;
    };
    const Case cases[] = {
        {21, CourseSyncOutcome::completed, "✅ [Dashboard] Auto-synced content for course 21 (Course name 21)"},
        {22, CourseSyncOutcome::failed, "❌ [Dashboard] Auto-sync of content failed for course 22 (Course name 22)"},
        {23, CourseSyncOutcome::incomplete, "⚠️ [Dashboard] Auto-sync of content incomplete for course 23 (Course name 23)"},
        {24, CourseSyncOutcome::stopped, "⏹️ [Dashboard] Auto-sync of content stopped for course 24 (Course name 24)"},
        {25, CourseSyncOutcome::sessionExpired,
         "🔒 [Dashboard] Auto-sync of content ended for course 25 (Course name 25): the Canvas session expired"},
    };
    QList<CanvasCourse> courses;
    for (const Case &c : cases) {
        CanvasCourse course;
        course.id = c.courseId;
        course.name = QStringLiteral("Course name %1").arg(c.courseId);
        course.workflowState = QStringLiteral("available");
        courses.append(course);
    }
    // The hook holds cases by reference. reset is declared later, so it is destroyed first and
    // clears the hook before cases goes out of scope.
    CourseContentViewModel::syncAllOutcomeForTesting = [&cases](qint64 courseId) {
        for (const Case &c : cases)
            if (c.courseId == courseId)
                return c.outcome;
        // Ids not in the table default to completed.
        return CourseSyncOutcome::completed;
    };
    struct Reset
    {
        ~Reset() { CourseContentViewModel::syncAllOutcomeForTesting = nullptr; }
    } reset;

    auto &hub = makeHub();
    HubStateForTesting::setCourses(hub, courses);
    LogCapture log;
    QCoro::waitFor(hub.autoSyncCourseContent(hub.apiService()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.courseId);
        EXPECT_EQ(log.linesContaining(QString::fromUtf8(c.line)).size(), 1);
        // Exactly one line names each course, so no generic "Auto-synced" line appears alongside
        // the outcome line.
        EXPECT_EQ(log.linesContaining(QStringLiteral("(Course name %1)").arg(c.courseId)).size(), 1);
    }
}
