// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The process's pacing of Canvas requests, on a fake clock: nothing here waits real seconds.
#include "IngestionEngineTestSupport.h"
#include "support/HangTimeout.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QCoro/QCoroTimer>

using namespace IngestionTest;
using namespace std::chrono_literals;

namespace {

constexpr double sixth = 1.0 / 6.0;

std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::nanoseconds(std::int64_t(value * 1e9));
}

class IngestionRateLimiterTest : public ::testing::Test
{
protected:
    void acquireAt(double at, IngestionRateLimiter::Counters &counters)
    {
        time.now = origin + seconds(at);
        QCoro::waitFor(limiter.acquire(counters));
    }
    void acquireAt(double at) { acquireAt(at, counters); }
    double lastWait() const { return time.sleeps.empty() ? 0.0 : std::chrono::duration<double>(time.sleeps.back()).count(); }

    const std::chrono::nanoseconds origin = std::chrono::hours(1);
    FakeTime time;
    IngestionRateLimiter limiter{1.0 / 6.0, 3, time.clock(), time.sleep()};
    IngestionRateLimiter::Counters counters;
};

TEST_F(IngestionRateLimiterTest, ThreeGoAtOnceThenTheFourthWaits)
{
    acquireAt(0.0);
    acquireAt(0.0);
    acquireAt(0.0);
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(limiter.requestTimestamps().size(), 3u);
    acquireAt(0.0);
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_DOUBLE_EQ(lastWait(), 0.5) << "three stamps taken now: 3 x 1/6";
    EXPECT_EQ(counters, (IngestionRateLimiter::Counters{4, 0.5, 1}));
    EXPECT_EQ(limiter.minInterval(), 1.0 / 6.0);
    EXPECT_EQ(limiter.burstSize(), 3);
}

TEST_F(IngestionRateLimiterTest, WaitsFollowTheSlidingWindow)
{
    // The worked example: stamps at 0.0, 0.1, 0.2; a call at 0.3 waits 0.2 and goes at 0.5;
    // a call at 0.5 finds four stamps and waits 1/6.
    acquireAt(0.0);
    acquireAt(0.1);
    acquireAt(0.2);
    acquireAt(0.3);
    EXPECT_NEAR(lastWait(), 0.2, 1e-9);
    EXPECT_EQ(limiter.requestTimestamps().back(), origin + seconds(0.5));
    acquireAt(0.5);
    EXPECT_NEAR(lastWait(), sixth, 1e-9);

    // Three stamps whose oldest is 0.9 s old: the floor of 1/6 s.
    IngestionRateLimiter fresh{1.0 / 6.0, 3, time.clock(), time.sleep()};
    IngestionRateLimiter::Counters run;
    for (double at : {0.0, 0.5, 0.8}) {
        time.now = origin + seconds(10 + at);
        QCoro::waitFor(fresh.acquire(run));
    }
    time.now = origin + seconds(10.9);
    QCoro::waitFor(fresh.acquire(run));
    EXPECT_NEAR(lastWait(), sixth, 1e-9);
}

TEST_F(IngestionRateLimiterTest, AStampExactlyOneSecondOldStillCounts)
{
    acquireAt(0.0);
    acquireAt(0.5);
    acquireAt(0.6);
    const size_t before = time.sleeps.size();
    acquireAt(1.0); // the stamp at 0.0 is exactly one second old: three in the window
    EXPECT_EQ(time.sleeps.size(), before + 1);

    IngestionRateLimiter fresh{1.0 / 6.0, 3, time.clock(), time.sleep()};
    IngestionRateLimiter::Counters run;
    for (double at : {0.0, 0.5, 0.6}) {
        time.now = origin + seconds(20 + at);
        QCoro::waitFor(fresh.acquire(run));
    }
    time.now = origin + seconds(21.0) + 1ns; // a moment older: dropped, two left
    const size_t sleepsBefore = time.sleeps.size();
    QCoro::waitFor(fresh.acquire(run));
    EXPECT_EQ(time.sleeps.size(), sleepsBefore);
    EXPECT_EQ(run.throttleCount, 0);
}

TEST_F(IngestionRateLimiterTest, TheThrottleLineComesOnTheFirstEleventhAndTwentyFirstWait)
{
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        acquireAt(0.0);
    for (int i = 0; i < 21; ++i)
        QCoro::waitFor(limiter.acquire(counters)); // the fake sleep moves the clock on
    EXPECT_EQ(counters.throttleCount, 21);
    const QStringList lines = log.linesContaining(QStringLiteral("[RateLimiter] Throttling"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("⏳ [RateLimiter] Throttling: waiting 500ms (total throttles: 1)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("(total throttles: 11)")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("(total throttles: 21)")));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("com.vemparisto.ingestion.RateLimiter ")));
    // A steady stream: about six a second.
    const auto stamps = limiter.requestTimestamps();
    const double span = std::chrono::duration<double>(stamps.back() - stamps.front()).count();
    EXPECT_NEAR(double(stamps.size() - 1) / span, 6.0, 0.6);
}

TEST_F(IngestionRateLimiterTest, AStoppedWaitStillRecordsTheRequest)
{
    // The real pause, cut short by the run's stop: the request counts all the same. Its length is
    // a hang's limit, so that only the stop can end it while the test runs, however busy the machine.
    const auto untilStopped = [](IngestionRateLimiter::Duration, std::shared_ptr<IngestionStop> stop) {
        return IngestionStop::pause(std::chrono::milliseconds(hangTimeoutMs), std::move(stop));
    };
    IngestionRateLimiter real{1.0 / 6.0, 3, time.clock(), untilStopped};
    IngestionRateLimiter::Counters run;
    for (int i = 0; i < 3; ++i)
        QCoro::waitFor(real.acquire(run));
    auto stop = std::make_shared<IngestionStop>();
    QTimer::singleShot(0, stop.get(), [stop] { stop->request(); });
    QElapsedTimer clock;
    clock.start();
    // Three stamps taken "now" on a clock that stands still: a wait, ended by the stop.
    QCoro::waitFor(real.acquire(run, stop));
    EXPECT_EQ(run.totalRequests, 4);
    EXPECT_EQ(run.throttleCount, 1);
    EXPECT_EQ(real.requestTimestamps().size(), 4u);
    // Already stopped: no wait at all.
    QCoro::waitFor(real.acquire(run, stop));
    EXPECT_EQ(run.totalRequests, 5);
    EXPECT_LT(clock.elapsed(), hangTimeoutMs) << "the stop ends the wait";
}

TEST_F(IngestionRateLimiterTest, RunsShareTheWindowButCountForThemselves)
{
    IngestionRateLimiter::Counters first;
    IngestionRateLimiter::Counters second;
    acquireAt(0.0, first);
    acquireAt(0.0, second);
    acquireAt(0.0, first);
    acquireAt(0.0, second); // the fourth request of the process waits, whichever run asks
    EXPECT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(first, (IngestionRateLimiter::Counters{2, 0.0, 0}));
    EXPECT_EQ(second.totalRequests, 2);
    EXPECT_EQ(second.throttleCount, 1);

    // A new run resets its own counters, never the window the other run's requests are in.
    first.reset();
    EXPECT_EQ(first, IngestionRateLimiter::Counters{});
    EXPECT_EQ(limiter.requestTimestamps().size(), 4u);
    acquireAt(0.6, first);
    EXPECT_EQ(first.throttleCount, 1);
}

QCoro::Task<void> acquireAndNote(IngestionRateLimiter *limiter, IngestionRateLimiter::Counters *counters,
                                 std::vector<int> *order, int id)
{
    co_await limiter->acquire(*counters);
    order->push_back(id);
}

TEST_F(IngestionRateLimiterTest, CallersWaitingTogetherQueueOneBehindTheOther)
{
    // Sleeps that really suspend, on a clock that stands still: both callers wait at once.
    std::vector<std::chrono::nanoseconds> waits;
    IngestionRateLimiter shared{
        1.0 / 6.0, 3, time.clock(),
        [&waits](std::chrono::nanoseconds duration, std::shared_ptr<IngestionStop>) -> QCoro::Task<void> {
            waits.push_back(duration);
            return QCoro::sleepFor(1ms);
        }};
    IngestionRateLimiter::Counters a, b;
    for (int i = 0; i < 3; ++i)
        QCoro::waitFor(shared.acquire(a));
    std::vector<int> order;
    auto first = acquireAndNote(&shared, &a, &order, 1);
    auto second = acquireAndNote(&shared, &b, &order, 2);
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_NEAR(std::chrono::duration<double>(waits[0]).count(), 0.5, 1e-9);
    EXPECT_NEAR(std::chrono::duration<double>(waits[1] - waits[0]).count(), sixth, 1e-9)
        << "the second caller's moment is after the first one's, not the same";
    const auto stamps = shared.requestTimestamps();
    ASSERT_EQ(stamps.size(), 5u);
    EXPECT_LT(stamps[3], stamps[4]);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
