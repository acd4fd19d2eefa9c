// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/NetworkSession.h"

#include <QMutex>
#include <QString>

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// How this app keeps within a school's request budget. Canvas gives every access token (and every
// signed-in user) a budget that each request spends and that refills over time; it reports what
// is left in "X-Rate-Limit-Remaining" and refuses requests past it ("403 Forbidden (Rate Limit
// Exceeded)"). One throttle per school is shared by every client of that school, so a background
// refresh and a sync slow down together:
//
// - when the budget reported last is running low, the next request waits for it to refill a bit;
// - a throttled request is tried again after a growing pause with jitter (or the server's
//   "Retry-After"), within a bounded number of tries and a bounded total wait.
//
// Every pause is a timer awaited by a coroutine: the window never stops.
class CanvasThrottle
{
public:
    struct Policy
    {
        int maxAttempts = 6;                                       // tries of one request, the first included
        std::chrono::milliseconds maxTotalWait{std::chrono::seconds(90)}; // pauses between tries, summed
        std::chrono::milliseconds firstDelay{std::chrono::seconds(2)};    // doubled after each try
        std::chrono::milliseconds longestDelay{std::chrono::seconds(30)};
        // Below this remaining budget requests are paced: twice what Canvas reserves while a
        // request runs (50), so the next one still fits. Canvas's budget is 600 by default, so a
        // client asking one thing at a time never comes near it.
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
    void noteThrottled();
    void noteRetry(std::chrono::milliseconds delay);
    void notePacing(std::chrono::milliseconds delay);

private:
    mutable QMutex m_mutex;
    Policy m_policy;
    std::optional<double> m_remaining;
    Counters m_counters;
};
