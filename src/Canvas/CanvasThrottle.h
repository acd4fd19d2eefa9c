// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/NetworkSession.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <chrono>
#include <deque>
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
// signed-in user) a leaky bucket: each request reserves a fixed amount while it runs and is
// refused ("403 Forbidden (Rate Limit Exceeded)") when that reservation does not fit, then costs
// what it cost ("X-Request-Cost"); the budget refills at the school's own rate, and every answer
// reports what is left ("X-Rate-Limit-Remaining"). One throttle per school is shared by every
// client of that school, so a background refresh and a sync slow down together:
//
// - the school's refill rate is learned from how the reported budget grows between answers, and
//   its bucket from the recent answers (a school may change either while the app runs);
// - a request waits only when the budget it would find, refilled since the last answer, would not
//   cover the reservation and the next request's expected cost, and only as long as the learned
//   refill needs;
// - a request Canvas refused is tried again after a growing pause with jitter (or the server's
//   "Retry-After"), within a bounded number of tries and a bounded total wait.
//
// Every pause is a timer awaited by a coroutine: the window never stops.
class CanvasThrottle
{
public:
    using Clock = std::chrono::steady_clock;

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
        // Canvas reserves this much while a request runs and lets it in only while more than
        // that is left.
        double reserve = 50;
        // The refill assumed until the school's answers show their own: Canvas's default.
        double refillPerSecond = 10;
        // Answers older than this say nothing about the school's budget now.
        std::chrono::milliseconds memory{std::chrono::seconds(60)};
        std::chrono::milliseconds longestPacing{std::chrono::seconds(60)};
        bool pacing = true; // false: requests never wait for the budget, only after refusals
    };

    // What the throttle believes of the school's budget now.
    struct Budget
    {
        double remaining = 0;         // reported last, refilled since (at most the bucket)
        double refilled = 0;          // the same before the bucket caps it
        double bucket = 0;            // the largest budget the recent answers imply
        double refillPerSecond = 0;   // learned, or the policy's until it is
        bool refillLearned = false;
        double expectedCost = 0;      // of the next request, from the recent answers
    };

    // The shared throttle of the school at `baseURL` (by scheme, host and port).
    static std::shared_ptr<CanvasThrottle> forSchool(const QString &baseURL);
    // Forgets every school's throttle.
    static void resetForTesting();
    // Tests replace real pauses: the hook sees each planned pause and returns how long to really
    // wait (zero, usually); the throttles' clock runs ahead by the rest, as the stand-in school's
    // does. Also counts as the benchmark's record of pauses.
    static inline std::function<std::chrono::milliseconds(std::chrono::milliseconds)> pauseHookForTesting;
    // The time the throttles judge by: the steady clock plus the pauses a test hook skipped.
    static Clock::time_point now();

    Policy policy() const;
    void setPolicy(const Policy &policy);

    // Sends one API request to the school, marked in flight while it runs, and notes the budget
    // its reply reports. Every client's API requests go through here: a reply that looks alone
    // while another request ran would teach the throttle a wrong refill.
    QCoro::Task<HttpResponse> send(QNetworkRequest request, HttpRequestOptions options);
    // Reads the budget a reply reports; an accepted reply that reports none means no budget applies.
    void noteReply(const HttpResponse &response);
    // The wait before the next request: zero while the budget covers it.
    std::chrono::milliseconds pacingDelay() const;
    // Nothing while the school has reported no budget.
    std::optional<Budget> budget() const;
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
    // A refusal for the budget; one that reports nothing left means nothing is.
    void noteThrottled(const HttpResponse &response);
    void noteRetry(std::chrono::milliseconds delay);
    // A request held back for the budget, counted once however many looks its wait takes; each
    // of its waits adds to the time waited.
    void notePacedRequest();
    void notePacingWait(std::chrono::milliseconds delay);

private:
    // Marks a request as sent and not yet answered: each one holds a reservation of the budget,
    // and answers that overlap others say nothing certain about the refill.
    class InFlight
    {
    public:
        explicit InFlight(CanvasThrottle &throttle);
        ~InFlight();
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;

    private:
        CanvasThrottle &m_throttle;
    };

    // One answer's report of the budget.
    struct Sample
    {
        Clock::time_point at;
        double remaining = 0;
        double cost = 0;        // what the request cost (nothing for a refusal)
        bool costKnown = false;
        bool alone = true;      // no other request held a reservation when it was answered
        bool continuous = false; // the budget grew from the previous answer's by the refill alone
    };

    void addSampleLocked(Sample sample);
    std::optional<Budget> budgetLocked(Clock::time_point at) const;

    mutable QMutex m_mutex;
    Policy m_policy;
    std::deque<Sample> m_samples;      // the recent answers, oldest first
    Clock::time_point m_lastOverlap{}; // when requests last ran side by side
    Counters m_counters;
    int m_waiting = 0;   // requests in a pause now
    int m_inFlight = 0;  // requests sent and not yet answered
};
