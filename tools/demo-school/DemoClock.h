// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The school's sense of elapsed time for its request budget and token lifetimes: the monotonic
// clock plus whatever a test has added, so tests can let time pass without waiting for it; a test
// that checks a refill exactly holds the clock, so that only the time it adds passes.
#pragma once

#include <atomic>
#include <chrono>

namespace demoschool {

class DemoClock {
public:
    // Seconds on the school's clock (only differences mean anything).
    double seconds() const
    {
        const double real = m_held ? m_heldAt.load() : monotonicSeconds();
        return real + double(m_skippedMicroseconds.load()) / 1e6;
    }
    void advance(std::chrono::microseconds by) { m_skippedMicroseconds += by.count(); }
    // From now on only advance() moves the clock.
    void hold()
    {
        m_heldAt = monotonicSeconds();
        m_held = true;
    }

private:
    static double monotonicSeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<long long> m_skippedMicroseconds{0};
    std::atomic<double> m_heldAt{0};
    std::atomic<bool> m_held{false};
};

} // namespace demoschool
