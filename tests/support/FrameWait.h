// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Waiting for a window's next frame instead of for a stretch of time: a loaded machine draws it
// when it can, and a wait that ends on the frame itself neither fails there nor idles on a quick
// one. Clicks aimed from an item's mapped geometry, checked to land inside the window.
#include "support/HangTimeout.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// Runs the event loop until `window` has shown a frame that began after this call: the items
// polished (layouts and list views placed), the scene synchronised and drawn. False when no such
// frame came within `timeoutMs` (the window is hidden, or the render loop is stuck).
inline bool waitForFrame(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    // A frame already past its synchronisation when this was called does not count: the render
    // thread (when there is one) reports both steps, so both are noted atomically.
    auto stage = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection synced = QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [stage] {
            int expected = 0;
            stage->compare_exchange_strong(expected, 1);
        },
        Qt::DirectConnection);
    const QMetaObject::Connection shown = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [stage] {
            int expected = 1;
            stage->compare_exchange_strong(expected, 2);
        },
        Qt::DirectConnection);
    window.update();
    const bool drawn = QTest::qWaitFor([&] { return stage->load() == 2; }, timeoutMs);
    QObject::disconnect(synced);
    QObject::disconnect(shown);
    return drawn;
}

// The middle of `item` in window coordinates, for a real mouse event; fails the test when that
// point lies outside the window (an item not laid out yet, or scrolled away), where a click would
// land on nothing.
inline QPoint centreInWindow(QQuickWindow &window, const QQuickItem *item)
{
    if (!item) {
        ADD_FAILURE() << "no item to click";
        return {};
    }
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (!QRect(QPoint(0, 0), window.size()).contains(centre))
        ADD_FAILURE() << "the item's middle (" << centre.x() << ", " << centre.y() << ") lies outside the "
                      << window.width() << "x" << window.height() << " window";
    return centre;
}
