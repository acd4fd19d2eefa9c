// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionRateLimiter.h"

#include "Platform/Log.h"

#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcRateLimiter, "com.vemparisto.ingestion", "RateLimiter")

IngestionRateLimiter::IngestionRateLimiter(double minInterval, std::int64_t burstSize, Clock clock, Sleep sleep)
    : m_minInterval(minInterval)
    , m_burstSize(burstSize)
    , m_clock(clock ? std::move(clock)
                    : Clock([] { return Duration(std::chrono::steady_clock::now().time_since_epoch()); }))
    , m_sleep(sleep ? std::move(sleep) : Sleep(&IngestionStop::pause))
{
}

std::shared_ptr<IngestionRateLimiter> IngestionRateLimiter::shared()
{
    static const auto instance = std::make_shared<IngestionRateLimiter>(1.0 / 6.0, 3);
    return instance;
}

std::vector<IngestionRateLimiter::Duration> IngestionRateLimiter::requestTimestamps() const
{
    std::lock_guard lock(m_mutex);
    return {m_stamps.begin(), m_stamps.end()};
}

IngestionRateLimiter::Duration IngestionRateLimiter::reserve(Counters &counters)
{
    const Duration now = m_clock();
    std::lock_guard lock(m_mutex);
    // A stamp exactly one second old still counts.
    const Duration cutoff = now - window;
    while (!m_stamps.empty() && m_stamps.front() < cutoff)
        m_stamps.pop_front();

    const auto count = std::int64_t(m_stamps.size());
    Duration wait{0};
    if (count > 2) {
        const double elapsed = std::chrono::duration<double>(now - m_stamps.front()).count();
        const double seconds = std::max(spacingSeconds, double(count) * spacingSeconds - elapsed);
        ++counters.throttleCount;
        counters.totalWaitTime += seconds;
        if (counters.throttleCount % 10 == 1)
            qCInfo(lcRateLimiter).noquote() << QStringLiteral("⏳ [RateLimiter] Throttling: waiting %1ms (total throttles: %2)")
                                                   .arg(seconds * 1000.0, 0, 'f', 0)
                                                   .arg(counters.throttleCount);
        wait = Duration(std::int64_t(seconds * 1e9));
    }
    // The moment is taken now, at the end of the wait, so that a caller arriving while this one
    // sleeps finds it in the window and queues behind it instead of picking the same moment.
    const Duration moment = now + wait;
    m_stamps.insert(std::upper_bound(m_stamps.begin(), m_stamps.end(), moment), moment);
    return wait;
}

QCoro::Task<void> IngestionRateLimiter::acquire(Counters &counters, std::shared_ptr<IngestionStop> stop)
{
    const Duration wait = reserve(counters);
    if (wait > Duration::zero())
        co_await m_sleep(wait, std::move(stop));
    ++counters.totalRequests;
}
