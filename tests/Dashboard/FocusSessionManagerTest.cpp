// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/FocusSessionManager.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Tests FocusSessionManager over a CanvasWebviewTimeStore kept in a per-test data folder, with
// both reading the fixture's `clock`, so each test moves time by changing `clock` and then calling
// tick, endSession or refreshTotals. Sessions started and ended on the manager become store
// records, and the manager's today, week and streak figures are read back from that store. A store
// built over an unread file gets its totals from a background read, and a quit or a second start
// closes the running session first. The static helpers for midnight scheduling and duration text
// are checked on their own, and one test runs on the real clock to see the one-second timer stop
// with the session.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

class FocusSessionManagerTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    // 2026-03-12 15:00 local. The lambda below reads this member through `this`, so the store and
    // every manager built with `readClock` see each change a test makes to it.
    QDateTime clock = local(2026, 3, 12, 15, 0);
    CanvasWebviewTimeStore::Clock readClock = [this] { return clock; };
    // The file sits in the TestEnvironment's data folder, so each test starts with no stored
    // sessions.
    CanvasWebviewTimeStore store{QDir(environment.dataDir()).filePath(QStringLiteral("focus-time.json")), readClock};

    // Study time on `days` consecutive days ending today.
    void studied(int days, double seconds, int startingDaysAgo = 0)
    {
        // Records `seconds` once per day at clock minus i days; for example, studied(3, 120)
        // stores 120 s today, yesterday and the day before, and studied(1, 600, 2) stores only two
        // days ago.
        for (int i = startingDaysAgo; i < startingDaysAgo + days; ++i)
            ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock.addDays(-i), seconds));
    }
};

TEST_F(FocusSessionManagerTest, EndingWithoutASessionDoesNothing)
{
    FocusSessionManager manager(&store, readClock);
    LogCapture logs;
    // Counts state changes: ending with nothing open must emit none, log nothing and store
    // nothing.
    QSignalSpy active(&manager, &FocusSessionManager::isSessionActiveChanged);
    manager.endSession();
    EXPECT_EQ(active.count(), 0);
    EXPECT_TRUE(logs.linesContaining(QStringLiteral("[Focus]")).isEmpty());
    EXPECT_TRUE(store.loadEntries().isEmpty());
}

TEST_F(FocusSessionManagerTest, ASessionIsTimedRecordedAndTotalled)
{
    FocusSessionManager manager(&store, readClock);
    LogCapture logs;
    manager.startSession(11, QStringLiteral("Essay"), 3);
    EXPECT_TRUE(manager.isSessionActive());
    EXPECT_EQ(manager.currentSessionDuration(), 0);
    EXPECT_EQ(manager.currentAssignmentId(), 11);
    EXPECT_EQ(logs.linesContaining(QStringLiteral("▶️ [Focus] Session opened (assignment: Essay)")).size(), 1);
    // Each tick reads the moved clock, so the duration is exactly the seconds elapsed: 1, 2, 3.
    for (int second = 1; second <= 3; ++second) {
        clock = clock.addSecs(1);
        manager.tick();
        EXPECT_DOUBLE_EQ(manager.currentSessionDuration(), second);
    }
    // 3 s already ticked plus 117 s gives the 120 s the closing log line and the totals expect.
    clock = clock.addSecs(117);
    QSignalSpy today(&manager, &FocusSessionManager::todayTotalChanged);
    manager.endSession();
    EXPECT_FALSE(manager.isSessionActive());
    EXPECT_EQ(manager.currentSessionDuration(), 0);
    // currentAssignmentId is empty again once the session closes.
    EXPECT_FALSE(manager.currentAssignmentId());
    EXPECT_EQ(logs.linesContaining(QStringLiteral("⏹ [Focus] Session closed (120s, assignment: Essay)")).size(), 1);
    EXPECT_EQ(today.count(), 1);
    EXPECT_DOUBLE_EQ(manager.todayTotal(), 120);
    EXPECT_DOUBLE_EQ(manager.weekTotal(), 120);
    EXPECT_EQ(manager.currentStreak(), 1);
    const auto entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].assignmentId, 11);
    EXPECT_EQ(entries[0].courseId, 3);

    // A tick after the end finds no session.
    clock = clock.addSecs(5);
    manager.tick();
    EXPECT_EQ(manager.currentSessionDuration(), 0);
}

// A tracker over a file nobody has read yet: the read runs on the store's worker and the totals
// follow it; a session that ends before the read is in counts on top of the stored ones.
TEST_F(FocusSessionManagerTest, TheFirstTotalsFollowAReadOffTheMainThread)
{
    studied(3, 120);
    (void)store.flush();
    CanvasWebviewTimeStore unread(store.filePath(), readClock);
    FocusSessionManager manager(&unread, readClock);
    // Building the manager must only start the read, not finish it on this thread.
    EXPECT_FALSE(unread.isLoaded()) << "the tracker's creation read the file on the main thread";
    EXPECT_EQ(manager.todayTotal(), 0);
    // The streak reaching 3 shows the background read has arrived; today is 0 until then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.currentStreak() == 3; }, hangTimeoutMs));
    EXPECT_DOUBLE_EQ(manager.todayTotal(), 120);
    EXPECT_EQ(manager.currentStreak(), 3);

    CanvasWebviewTimeStore another(store.filePath(), readClock);
    FocusSessionManager early(&another, readClock);
    early.startSession();
    clock = clock.addSecs(30);
    early.endSession();
    // 120 s already on disk plus the 30 s session gives 150, even when the session ends before
    // `another` has read the file.
    EXPECT_DOUBLE_EQ(early.todayTotal(), 150);
    // Flushes and then reads the file with a fresh store; a failed flush yields -1 so the check
    // fails.
    EXPECT_DOUBLE_EQ(another.flush() ? CanvasWebviewTimeStore(store.filePath(), readClock).todayTotal() : -1, 150);
}

TEST_F(FocusSessionManagerTest, AShortSessionIsLoggedButNotRecorded)
{
    FocusSessionManager manager(&store, readClock);
    LogCapture logs;
    manager.startSession();
    // 4990 ms logs as 5s but is under the store's 5-second minimum, so nothing is stored; a full 5
    // s below is stored.
    clock = clock.addMSecs(4990);
    manager.endSession();
    EXPECT_EQ(logs.linesContaining(QStringLiteral("Session closed (5s, assignment: general)")).size(), 1);
    EXPECT_TRUE(store.loadEntries().isEmpty());
    manager.startSession();
    clock = clock.addSecs(5);
    manager.endSession();
    EXPECT_EQ(store.loadEntries().size(), 1);
}

TEST_F(FocusSessionManagerTest, StartingWhileOneRunsRecordsTheRunningOneFirst)
{
    FocusSessionManager manager(&store, readClock);
    manager.startSession(1, QStringLiteral("First"), std::nullopt);
    clock = clock.addSecs(40);
    // The second start closes the first after 40 s and records it before the new session begins at
    // zero.
    manager.startSession(2, QStringLiteral("Second"), std::nullopt);
    EXPECT_EQ(manager.currentSessionDuration(), 0);
    EXPECT_EQ(manager.currentAssignmentId(), 2);
    EXPECT_TRUE(manager.isSessionActive());
    clock = clock.addSecs(30);
    manager.endSession();
    const auto entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].assignmentId, 1);
    EXPECT_DOUBLE_EQ(entries[0].duration, 40);
    EXPECT_EQ(entries[1].assignmentId, 2);
    EXPECT_DOUBLE_EQ(entries[1].duration, 30);
    EXPECT_DOUBLE_EQ(manager.todayTotal(), 70);
}

TEST_F(FocusSessionManagerTest, ASessionOpenAtQuitIsRecorded)
{
    FocusSessionManager manager(&store, readClock);
    manager.startSession();
    clock = clock.addSecs(90);
    // Emits the application's aboutToQuit signal synchronously, as a real quit would, so the open
    // 90 s session is closed and written.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(manager.isSessionActive());
    EXPECT_DOUBLE_EQ(store.todayTotal(), 90);

    // After a restart the new manager reads the recorded totals: the quit waited for the write.
    CanvasWebviewTimeStore reread(store.filePath(), readClock);
    // A fresh store reading the file sees the 90 s, so the write had finished by the time the quit
    // handler returned.
    EXPECT_DOUBLE_EQ(reread.todayTotal(), 90);
    FocusSessionManager restarted(&reread, readClock);
    EXPECT_DOUBLE_EQ(restarted.todayTotal(), 90);
    EXPECT_EQ(restarted.currentStreak(), 1);
}

TEST_F(FocusSessionManagerTest, ASessionAcrossMidnightCountsForTheNewDayAndTotalsRollOver)
{
    // Starts 10 minutes before midnight; the session ends 30 minutes later, at 00:20 on the 13th.
    clock = local(2026, 3, 12, 23, 50);
    FocusSessionManager manager(&store, readClock);
    manager.startSession();
    clock = local(2026, 3, 13, 0, 20);
    manager.tick();
    EXPECT_DOUBLE_EQ(manager.currentSessionDuration(), 1800);
    manager.endSession();
    EXPECT_DOUBLE_EQ(manager.todayTotal(), 1800);
    // All 1800 s go to the day the session ended; the 12th has no key, so value() gives 0.
    EXPECT_EQ(store.loadDayTotals().value(QStringLiteral("2026-03-12")), 0);

    // At the next midnight the manager refreshes itself: today starts empty again.
    clock = local(2026, 3, 14, 0, 0, 1);
    // On the 14th only the 13th holds time: today is 0, and the streak is 0 because today has
    // under a minute.
    manager.refreshTotals();
    EXPECT_EQ(manager.todayTotal(), 0);
    EXPECT_EQ(manager.currentStreak(), 0);
}

TEST(FocusMidnightTest, TheRefreshIsScheduledJustPastTheNextLocalMidnight)
{
    const QDateTime evening(QDate(2026, 3, 12), QTime(23, 59, 0));
    // 23:59:00 is 60,000 ms from midnight; the extra 1,000 ms puts the refresh one second past it.
    // At exactly 00:00:00 the midnight just reached is not used, so the next one is 86,400,000 ms
    // later, plus the same second.
    EXPECT_EQ(FocusSessionManager::msecsUntilNextMidnight(evening), 61'000);
    const QDateTime morning(QDate(2026, 3, 12), QTime(0, 0, 0));
    EXPECT_EQ(FocusSessionManager::msecsUntilNextMidnight(morning), 86'401'000);
}

TEST_F(FocusSessionManagerTest, StreakCountsDaysOfAtLeastAMinuteEndingToday)
{
    struct Case
    {
        const char *name;
        double today;
        int earlierDays;
        double earlier;
        int expected;
    };
    // A day counts toward the streak at 60 s or more, the run must include today, and it is capped
    // at 60: 59 s today gives 0 despite ten earlier days, 1 + 69 days gives 60, and an empty
    // yesterday stops the run at 1.
    const Case cases[] = {
        {"five days of a minute", 60, 4, 60, 5},
        {"59 seconds today breaks it", 59, 10, 600, 0},
        {"seventy days stop at sixty", 60, 69, 60, 60},
        {"a gap ends the run", 60, 0, 0, 1},
    };
    for (const Case &c : cases) {
        (void)store.flush();
        QDir(environment.dataDir()).removeRecursively();
        store.reloadForTesting(); // the store holds what it read: start it afresh too
        studied(1, c.today);
        studied(c.earlierDays, c.earlier, 1);
        // With earlierDays 0, studied() adds nothing, so this adds the day after the gap.
        if (c.earlierDays == 0)
            studied(1, 600, 2); // two days ago, after an empty yesterday
        FocusSessionManager manager(&store, readClock);
        EXPECT_EQ(manager.currentStreak(), c.expected) << c.name;
    }
}

TEST_F(FocusSessionManagerTest, DailyTotalsStartAtTodaysMidnight)
{
    studied(1, 300);
    studied(1, 120, 2);
    FocusSessionManager manager(&store, readClock);
    // Newest first: index 0 is today's midnight and index 6 is six days back, each paired with
    // that day's seconds.
    const auto days = manager.dailyTotals(7);
    ASSERT_EQ(days.size(), 7);
    EXPECT_EQ(days[0].first, QDate(2026, 3, 12).startOfDay());
    EXPECT_EQ(days[6].first, QDate(2026, 3, 6).startOfDay());
    EXPECT_DOUBLE_EQ(days[0].second, 300);
    EXPECT_DOUBLE_EQ(days[1].second, 0);
    EXPECT_DOUBLE_EQ(days[2].second, 120);
    EXPECT_TRUE(manager.dailyTotals(0).isEmpty());
    // Three days oldest first: two days ago 120, yesterday 0, today 300.
    EXPECT_EQ(manager.dailyTotalsOldestFirst(3), (QVariantList{120.0, 0.0, 300.0}));
}

TEST(FocusDurationTest, FormatsWholeMinutesAndHours)
{
    // Minutes are cut down to whole minutes (59.9 gives 0m, 125 gives 2m), hours begin at 3600
    // with no larger unit (90000 gives 25h 0m), and negative or NaN input gives 0m.
    const std::pair<double, const char *> cases[] = {
        {0, "0m"},       {59.9, "0m"},      {125, "2m"},       {3599, "59m"},  {3600, "1h 0m"},
        {3661, "1h 1m"}, {3725, "1h 2m"},   {90000, "25h 0m"}, {-5, "0m"},     {std::nan(""), "0m"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(FocusSessionManager::formatFocusDuration(seconds), QString::fromLatin1(expected)) << seconds;
}

TEST_F(FocusSessionManagerTest, TheOneSecondTickPublishesTheElapsedTime)
{
    // With no clock given, the manager uses real time, so a real timer tick has to arrive.
    FocusSessionManager manager(&store); // the system clock
    QSignalSpy duration(&manager, &FocusSessionManager::currentSessionDurationChanged);
    manager.startSession();
    // The first published duration comes from an actual tick, about a second after the start.
    ASSERT_TRUE(duration.wait(hangTimeoutMs));
    EXPECT_GE(manager.currentSessionDuration(), 0.9);
    manager.endSession();
    duration.clear();
    // Past the time the next tick was due (a second, give or take the timer's coarseness).
    ASSERT_TRUE(waitPastTimersDueWithin(1500));
    EXPECT_TRUE(duration.isEmpty()) << "the tick went on after the session";
}

} // namespace
