// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QString wholeNumberAsPrintf(double value)
{
    char buffer[320]; // room for the largest double
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return QString::fromLatin1(buffer);
}

int wholePercent(double part, double whole)
{
    if (!(whole > 0) || !(part > 0)) // also when either is NaN
        return 0;
    if (part >= whole)
        return 100;
    const double percent = part / whole * 100.0;
    return std::clamp(int(std::lround(percent)), 1, 99);
}
