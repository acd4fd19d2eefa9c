// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Proof that something did not happen, without waiting for a quiet spell: a later event of the
// same kind that can only come after it.
#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

// Runs the event loop until every timer due within `within` from now has fired, had it still
// been running, and its handler has run: Qt fires due timers in the order of their deadlines, so
// a timer started now with a later deadline fires after them.
inline void passTimersDueWithin(std::chrono::milliseconds within)
{
    QTimer sentinel;
    sentinel.setSingleShot(true);
    sentinel.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&sentinel, &QTimer::timeout);
    // Coarse timers may fire up to 5 % late: the sentinel's deadline leaves them room.
    sentinel.start(within + within / 10 + std::chrono::milliseconds(1));
    EXPECT_TRUE(fired.wait(hangTimeoutMs)) << "the sentinel timer never fired";
}

// Runs the event loop until the calls and events queued on this thread so far have been
// delivered: they are delivered in the order they were posted, so one posted now comes after them.
inline void passQueuedCalls()
{
    auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [delivered] { *delivered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *delivered; }, hangTimeoutMs)) << "the queued sentinel never ran";
}
