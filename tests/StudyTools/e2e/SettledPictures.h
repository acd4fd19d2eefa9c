// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The study-tool screens' pictures: taken once what they show is drawn, not after a while.
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Waits until every rendered message on screen shows its text (the web engine draws it after the
// window shows) and nothing moves any more.
inline void settleForPicture(QQuickWindow &window)
{
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem *item : allItemsBelow(window.contentItem())) {
            const QVariant shows = item->property("showsContent");
            if (item->isVisible() && shows.isValid() && !shows.toBool())
                return false;
        }
        return true;
    }, hangTimeoutMs)) << "a rendered message never showed its text";
    EXPECT_TRUE(waitForSceneAtRest(window));
}
