// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Percentages as the screens show them.
#include "Platform/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

TEST(NumberText, APercentageRoundsToTheNearestButReadsAllOrNoneOnlyWhenItIs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double part;
        double whole;
        int percent;
    } cases[] = {
        {7, 18, 39}, {1, 3, 33}, {2, 3, 67}, {1, 2, 50}, {1, 8, 13},
        {199, 200, 99}, {1, 200, 1}, // a share that is neither none nor all
        {0, 5, 0}, {5, 5, 100}, {6, 5, 100},
        {0, 0, 0}, {3, 0, 0}, {3, -1, 0}, {-1, 5, 0}, {nan, 5, 0}, {1, nan, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wholePercent(c.part, c.whole), c.percent) << c.part << " of " << c.whole;
}
