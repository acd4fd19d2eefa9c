// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/NetworkSession.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Tells screens that some school's requests started or stopped waiting on its throttle (main
// thread); each throttle says whether its own requests wait (CanvasThrottle::isWaiting).
class CanvasThrottleWaits : public QObject
{
    Q_OBJECT
public:
    static CanvasThrottleWaits &shared();
Q_SIGNALS:
    void changed();
};

// How this app keeps within a school's request budget. Canvas gives every access token (and every
// signed-in user) a budget that each request spends and that refills over time; it reports what
// is left in "X-Rate-Limit-Remaining" and refuses requests past it ("403 Forbidden (Rate Limit
// Exceeded)"). One throttle per school is shared by every client of that school, so a background
// refresh and a sync slow down together:
//
// - when the budget (as reported last, and refilled since) is running low for that school's
//   bucket, the next request waits for it to refill to the low mark, no longer;
// - a request Canvas refused is tried again after a growing pause with jitter (or the server's
//   "Retry-After"), within a bounded number of tries and a bounded total wait.
//
// Every pause is a timer awaited by a coroutine: the window never stops.
class CanvasThrottle
{
public:
    // Marks a request as waiting on the school for as long as it lives.
    class WaitScope
    {
    public:
        explicit WaitScope(CanvasThrottle &throttle);
        ~WaitScope();
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;

    private:
        CanvasThrottle &m_throttle;
    };

    struct Policy
    {
        int maxAttempts = 6;                                       // tries of one request, the first included
        std::chrono::milliseconds maxTotalWait{std::chrono::seconds(90)}; // pauses between tries, summed
        std::chrono::milliseconds firstDelay{std::chrono::seconds(2)};    // doubled after each try
        std::chrono::milliseconds longestDelay{std::chrono::seconds(30)};
        // Canvas lets a request in while more than this is left: it reserves as much while the
        // request runs.
        double reserve = 50;
        // Below the low mark requests are paced: the reserve plus this share of the rest of the
        // school's bucket (the largest budget it has reported), at most `lowBudget`. Canvas's
        // bucket is 600 by default, whose low mark is 100 (twice the reserve, so two requests
        // still fit); a school with a bucket of 100 is paced below 62.5, not from the start.
        double lowShare = 0.25;
        double lowBudget = 100;
        double refillPerSecond = 10;      // what Canvas's budget regains per second by default
        std::chrono::milliseconds longestPacing{std::chrono::seconds(10)};
    };

    // The shared throttle of the school at `baseURL` (by scheme, host and port).
    static std::shared_ptr<CanvasThrottle> forSchool(const QString &baseURL);
    // Forgets every school's throttle.
    static void resetForTesting();
    // Tests replace real pauses: the hook sees each planned pause and returns how long to really
    // wait (zero, usually). Also counts as the benchmark's record of pauses.
    static inline std::function<std::chrono::milliseconds(std::chrono::milliseconds)> pauseHookForTesting;

    Policy policy() const;
    void setPolicy(const Policy &policy);

    // Reads the budget a reply reports; an accepted reply that reports none means no budget applies.
    void noteReply(const HttpResponse &response);
    // The wait before the next request: zero while the budget is not low.
    std::chrono::milliseconds pacingDelay() const;
    // The budget below which requests are paced, judged against the school's bucket; nothing
    // while the school has reported no budget.
    std::optional<double> lowMark() const;
    // The pause before try `attemptsMade + 1` of a throttled request, having paused `waitedSoFar`
    // already; nothing when it should give up. A "Retry-After" is waited out in full.
    std::optional<std::chrono::milliseconds> retryDelay(int attemptsMade, std::chrono::milliseconds waitedSoFar,
                                                        std::optional<std::chrono::milliseconds> retryAfter);

    static QCoro::Task<void> pause(std::chrono::milliseconds duration);

    // What happened so far (for logs and the benchmark).
    struct Counters
    {
        int throttledReplies = 0;
        int retries = 0;
        int pacedRequests = 0;
        std::chrono::milliseconds waited{0};
    };
    Counters counters() const;
    // Whether a request to this school waits now, for its budget or after a refusal.
    bool isWaiting() const;
    void noteThrottled();
    void noteRetry(std::chrono::milliseconds delay);
    void notePacing(std::chrono::milliseconds delay);

private:
    double lowMarkLocked() const;
    // What the budget holds now: the last reported budget and what it regained since (the time
    // a pause already credited counts once).
    std::optional<double> remainingNowLocked() const;
    void creditLocked(std::chrono::milliseconds delay);

    mutable QMutex m_mutex;
    Policy m_policy;
    std::optional<double> m_remaining;
    std::chrono::steady_clock::time_point m_remainingAt; // when `m_remaining` held
    double m_bucket = 0; // the largest budget the school has reported
    Counters m_counters;
    int m_waiting = 0;   // requests in a pause now
};
