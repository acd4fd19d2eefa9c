// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/HangTimeout.h"

#include <Qt>

class QWindow;

// The keyboard for a test's window. Under xvfb-run every test program of a run shares one X
// display, and a window there may lose the keyboard to another program's window at any moment.
// Qt then asks X for it back with the time of the last event this program saw, a request X
// ignores once another program has taken the keyboard later than that: the window would never
// get it back. These ask with the current time instead, which X always grants.

// Gives `window` the keyboard and waits until Qt sees it active; asks again while another
// program takes it away. False when it never arrived within `timeoutMs`.
[[nodiscard]] bool takeKeyboard(QWindow *window, int timeoutMs = hangTimeoutMs);

// A key press as the student makes it: into `window`, once it has the keyboard (a test failure
// when it never gets it).
void pressKey(QWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
