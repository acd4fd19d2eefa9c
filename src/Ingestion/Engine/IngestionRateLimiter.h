// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Engine/IngestionStop.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Paces the Canvas requests of ingestion runs: a sliding one-second window with a burst
// allowance. Up to two requests in the last second let the next one go at once; from the third
// on the caller waits at least 1/6 s, so a steady stream settles at about six requests a second.
//
// There is one limiter for the process: courses ingesting at the same time share its window, so
// together they stay at that rate (Canvas answers floods with 403s). Each run keeps its own
// counters (`Counters`) for its completion log.
//
// Used from the main thread; the window is guarded all the same. A wait does not hold the
// limiter: while one caller sleeps another can acquire.
class IngestionRateLimiter
{
public:
    using Duration = std::chrono::nanoseconds;
    // A monotonic clock (time since any fixed origin).
    using Clock = std::function<Duration()>;
    // Suspends for the duration, or less when the stop is requested; never fails.
    using Sleep = std::function<QCoro::Task<void>(Duration, std::shared_ptr<IngestionStop>)>;

    // One run's own figures, reset at the start of the run.
    struct Counters
    {
        std::int64_t totalRequests = 0;
        double totalWaitTime = 0.0; // seconds
        std::int64_t throttleCount = 0;

        void reset() { *this = {}; }
        bool operator==(const Counters &) const = default;
    };

    static constexpr Duration window = std::chrono::seconds(1);
    static constexpr double spacingSeconds = 1.0 / 6.0;

    // The pacing uses the fixed window and spacing above; `minInterval` and `burstSize` only
    // record the configuration (1/6 s and 3).
    explicit IngestionRateLimiter(double minInterval = 1.0 / 6.0, std::int64_t burstSize = 3, Clock clock = {},
                                  Sleep sleep = {});

    static std::shared_ptr<IngestionRateLimiter> shared();

    double minInterval() const { return m_minInterval; }
    std::int64_t burstSize() const { return m_burstSize; }

    // Returns when the caller may send its next Canvas request, counted in `counters`. A stop
    // request cuts a wait short; the request is recorded all the same.
    QCoro::Task<void> acquire(Counters &counters, std::shared_ptr<IngestionStop> stop = {});

    // The request moments in the window, oldest first (a throttled request's moment is the end
    // of its wait).
    std::vector<Duration> requestTimestamps() const;

private:
    // Decides the wait of one request and takes its moment in the window.
    Duration reserve(Counters &counters);

    const double m_minInterval;
    const std::int64_t m_burstSize;
    Clock m_clock;
    Sleep m_sleep;
    mutable std::mutex m_mutex;
    std::deque<Duration> m_stamps;
};
