// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once


#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>


// Runs the event loop until `condition` holds or `timeoutMs` has passed (by default only a hang
// reaches it); true when it holds.
// (QTest's QTRY macros report to QTest, not to GoogleTest, so a failure there would pass.)
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = hangTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
