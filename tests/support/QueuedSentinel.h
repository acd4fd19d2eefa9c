// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Proof that something did not happen, without waiting for a quiet spell: a later event that the
// event loop can only deliver after the ones in question.
#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

// A call queued now runs after every event already posted to the main thread (queued slots,
// resumed replies, a model's next turn): once it has run, what those would have done is done.
inline bool waitForQueuedEvents(int timeoutMs = hangTimeoutMs)
{
    bool ran = false;
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return ran; }, timeoutMs);
}

// A precise timer started now that falls due `milliseconds` from now fires after every timer due
// before then (timers fire in the order they fall due): once it has, and the calls those timers
// queued have run, a debounce or a tick due within that time has had its turn.
inline bool waitPastTimersDueWithin(int milliseconds, int timeoutMs = hangTimeoutMs)
{
    bool fired = false;
    QTimer sentinel;
    sentinel.setSingleShot(true);
    sentinel.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sentinel, &QTimer::timeout, [&fired] { fired = true; });
    sentinel.start(milliseconds);
    return QTest::qWaitFor([&] { return fired; }, timeoutMs) && waitForQueuedEvents(timeoutMs);
}
