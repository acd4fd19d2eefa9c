// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/MessageWindow.h"

#include <algorithm>
#include <cmath>

double MessageWindow::top(double full, double limit, double visibleTop, double visibleBottom, double currentTop)
{
    // The negated test also sends a NaN height to 0.
    if (!(full > limit))
        return 0;
    if (visibleBottom <= 0 || visibleTop >= full)
        return -1;
    // The margin is the room on each side once the shown part sits in the window's middle. For
    // full 5000, limit 2000 and shown 1000–1600, the margin is 700 and the part plus half a margin
    // is 650–1950. A window at 600 covers that and is kept. Otherwise the top becomes 300, leaving
    // 700 above and below.
    const double margin = (limit - (visibleBottom - visibleTop)) / 2;
    const double from = std::max(0.0, visibleTop - margin / 2);
    const double to = std::min(full, visibleBottom + margin / 2);
    const bool kept = currentTop >= 0 && currentTop <= full - limit && from >= currentTop && to <= currentTop + limit;
    if (kept)
        return currentTop;
    return std::round(std::max(0.0, std::min(full - limit, visibleTop - margin)));
}
