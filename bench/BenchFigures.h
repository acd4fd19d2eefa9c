// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the timing tools share: waiting for the event loop to reach a state, and a range of
// figures printed as "low–high".

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// "1.2–3.4" with `format` for each end.
inline std::string range(const std::vector<double> &values, const char *format)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, *low);
    std::string out = buffer;
    std::snprintf(buffer, sizeof buffer, format, *high);
    return out + "–" + buffer;
}

} // namespace bench
