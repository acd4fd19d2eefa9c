// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Waiting for the events already on their way instead of for a stretch of time: to show that
// something did NOT follow from what a test did, the test waits for a later event that would have
// come after it, never for a quiet spell.
#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

// Runs the event loop until everything posted to it before this call has been handled (queued
// calls and signals, Qt.callLater, zero-delay single shots): the way to show that something did
// NOT follow from what was done, since had it been set off it would have run by now.
inline bool waitForQueuedCalls(int timeoutMs = hangTimeoutMs)
{
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *reached; }, timeoutMs);
}

// Runs the event loop until a precise timer of `delay` started now has fired. Timers fire in the
// order they fall due, so every timer started before this call that is due no later (a precise one
// of at most `delay`; a coarse one may come up to 5 % late, so give it that margin) has fired
// too: the way to show that a timer was stopped, or never started.
inline bool waitPastTimers(std::chrono::milliseconds delay, int timeoutMs = hangTimeoutMs)
{
    auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(int(delay.count()), Qt::PreciseTimer, QCoreApplication::instance(), [reached] { *reached = true; });
    return QTest::qWaitFor([&] { return *reached; }, timeoutMs + int(delay.count()));
}
