// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/RequestBudget.h"

#include <algorithm>

namespace demoschool {

// Drains the bucket by the time since it was last touched times the outflow rate, never below
// zero, then stamps it with `now`. A `touched` of 0 marks a bucket that was never used, so it has
// nothing to drain. Example: level 100, last touched 4 s ago, outflow 10 per second → level 60.
void RequestBudget::leak(Bucket &bucket, double now) const
{
    if (bucket.touched > 0)
        bucket.level = std::max(0.0, bucket.level - (now - bucket.touched) * m_settings.outflowPerSecond);
    bucket.touched = now;
}

RequestBudget::Admission RequestBudget::begin(const std::string &client)
{
    std::lock_guard lock(m_mutex);
    Bucket &bucket = m_buckets[client];
    leak(bucket, m_clock.seconds());
    // The reservation is capped at `maximum`. The request is then refused while the level stands
    // at or above `highWater`. With the defaults, a level of 560 becomes 610 and is refused, so
    // the 50 is taken back and 40 remains.
    bucket.level = std::min(m_settings.maximum, bucket.level + m_settings.upFrontCost);
    Admission admission;
    admission.allowed = bucket.level < m_settings.highWater;
    if (!admission.allowed)
        bucket.level = std::max(0.0, bucket.level - m_settings.upFrontCost);
    admission.remaining = m_settings.highWater - bucket.level;
    return admission;
}

double RequestBudget::finish(const std::string &client, double cost)
{
    std::lock_guard lock(m_mutex);
    Bucket &bucket = m_buckets[client];
    leak(bucket, m_clock.seconds());
    // Takes the reservation back and adds the real cost, clamped to [0, maximum]. Example: a level
    // of 600 that includes the 50 reservation, with cost 1, ends at 551, so 49 remains.
    bucket.level = std::clamp(bucket.level + cost - m_settings.upFrontCost, 0.0, m_settings.maximum);
    return m_settings.highWater - bucket.level;
}

ThrottleSettings RequestBudget::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void RequestBudget::setSettings(ThrottleSettings settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
    // Every client starts again from an empty bucket.
    m_buckets.clear();
}

void RequestBudget::adjust(ThrottleSettings settings)
{
    std::lock_guard lock(m_mutex);
    // All buckets drain to one clock reading, so none gains or loses time against another.
    const double now = m_clock.seconds();
    // The old rate applies up to now, the new one from now on.
    for (auto &[client, bucket] : m_buckets)
        leak(bucket, now);
    m_settings = settings;
    // Only the new maximum is enforced. A level above the new `highWater` stays there until it
    // drains.
    for (auto &[client, bucket] : m_buckets)
        bucket.level = std::min(bucket.level, m_settings.maximum);
}

} // namespace demoschool
