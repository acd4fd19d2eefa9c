// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Proof that something did not happen, without waiting for a quiet spell: a later event that the
// event loop can only deliver after the ones in question.
#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

// Runs the event loop until everything posted to the main thread before this call has been
// handled (queued calls and signals, resumed replies, Qt.callLater, zero-delay single shots): they
// are delivered in the order they were posted, so a call queued now runs after them.
inline bool waitForQueuedEvents(int timeoutMs = hangTimeoutMs)
{
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *reached; }, timeoutMs);
}

// Runs the event loop until a precise timer started now that falls due `within` from now has
// fired, and the calls queued by then have run. Timers fire in the order they fall due, so every
// timer due no later (a debounce, a tick, a retry) has had its turn: the way to show that a timer
// was stopped, or never started.
inline bool waitPastTimersDueWithin(std::chrono::milliseconds within, int timeoutMs = hangTimeoutMs)
{
    auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(int(within.count()), Qt::PreciseTimer, QCoreApplication::instance(), [reached] { *reached = true; });
    return QTest::qWaitFor([&] { return *reached; }, timeoutMs + int(within.count())) && waitForQueuedEvents(timeoutMs);
}

inline bool waitPastTimersDueWithin(int milliseconds, int timeoutMs = hangTimeoutMs)
{
    return waitPastTimersDueWithin(std::chrono::milliseconds(milliseconds), timeoutMs);
}

// The same as checks of their own, for tests that go on after them.
inline void passQueuedCalls()
{
    EXPECT_TRUE(waitForQueuedEvents()) << "the queued sentinel never ran";
}

// A coarse timer may fire up to 5 % late: the sentinel's deadline leaves it room.
inline void passTimersDueWithin(std::chrono::milliseconds within)
{
    EXPECT_TRUE(waitPastTimersDueWithin(within + within / 10 + std::chrono::milliseconds(1)))
        << "the sentinel timer never fired";
}
