// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The school's sense of elapsed time for its request budget and token lifetimes: the monotonic
// clock plus whatever a test has added, so tests can let time pass without waiting for it.
#pragma once

#include <atomic>
#include <chrono>

namespace demoschool {

class DemoClock {
public:
    // Seconds on the school's clock (only differences mean anything).
    double seconds() const
    {
        const auto real = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double>(real).count() + double(m_skippedMicroseconds.load()) / 1e6;
    }
    void advance(std::chrono::microseconds by) { m_skippedMicroseconds += by.count(); }

private:
    std::atomic<long long> m_skippedMicroseconds{0};
};

} // namespace demoschool
