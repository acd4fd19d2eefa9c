// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/MessageWindow.h"

#include <gtest/gtest.h>

namespace {

struct WindowCase
{
    const char *what;
    double full, limit, visibleTop, visibleBottom, currentTop;
    double expected;
};

// A list 400 px tall showing part of a message; the window may be 800 px tall.
TEST(MessageWindow, PlacesTheWindowAroundWhatTheListShows)
{
    const WindowCase cases[] = {
        {"a message that fits has no window to move", 600, 600, 100, 500, 0, 0},
        {"a message that fits, scrolled before", 600, 800, 100, 500, 300, 0},
        {"out of sight below the list", 15000, 800, -900, -500, 0, -1},
        {"out of sight above the list", 15000, 800, 15000, 15400, 4000, -1},
        {"its top in sight: the window starts at the message's top", 15000, 800, -200, 200, 0, 0},
        {"the middle, far from the window: the shown part goes to its middle", 15000, 800, 7000, 7400, 0, 6800},
        {"within the window with half a margin to spare: kept", 15000, 800, 7000, 7400, 6850, 6850},
        {"less than half a margin above: moved", 15000, 800, 7000, 7400, 6950, 6800},
        {"less than half a margin below: moved", 15000, 800, 7000, 7400, 6650, 6800},
        {"its end in sight: the window ends at the message's end", 15000, 800, 14800, 15200, 0, 14200},
        {"a window past the end is not kept", 15000, 800, 14500, 14900, 14500, 14200},
        {"fractional positions give whole pixels", 15000, 800, 7000.4, 7400.4, 0, 6800},
    };
    for (const WindowCase &c : cases)
        EXPECT_EQ(MessageWindow::top(c.full, c.limit, c.visibleTop, c.visibleBottom, c.currentTop), c.expected) << c.what;
}

} // namespace
