// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "KeyboardFocus.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

void askForKeyboard(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        window->requestActivate(); // a display of this program's own: nobody else asks
        return;
    }
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}

} // namespace

bool takeKeyboard(QWindow *window, int timeoutMs)
{
    if (!window || !window->isVisible())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // Each round asks once and waits a little for the answer: another program may have taken the
    // keyboard again before it came.
    constexpr int roundMs = 2000;
    while (!window->isActive() && !deadline.hasExpired()) {
        if (!QTest::qWaitForWindowExposed(window, int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        askForKeyboard(window);
        (void)QTest::qWaitFor([&] { return window->isActive(); },
                        int(std::clamp<qint64>(deadline.remainingTime(), 1, roundMs)));
    }
    return window->isActive();
}

void pressKey(QWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!takeKeyboard(window)) {
        ADD_FAILURE() << "the window never got the keyboard for key " << key;
        return;
    }
    QTest::keyClick(window, key, modifiers);
}
