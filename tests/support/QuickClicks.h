// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A real mouse click on an item, as the screen tests press buttons: the item scrolled into view
// as a student would, and the click on a pixel that lies both in the item and in the window.
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"
#include "support/ReachableItems.h"

#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTest>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

// Where a click on `item` lands, in the window's coordinates: the pixel nearest the middle of the
// part of the item the window shows. Nothing while no whole pixel of it lies inside the window.
// (A pixel x covers [x, x + 1), so an item whose edge is the window's last row plus a fraction
// has its middle rounded back inside, never onto the row past the window.)
inline std::optional<QPoint> clickPoint(const QQuickWindow &window, const QQuickItem &item)
{
    const QRectF shown = item.mapRectToScene(item.boundingRect()) & QRectF(0, 0, window.width(), window.height());
    if (shown.isEmpty())
        return std::nullopt;
    const auto pixel = [](double low, double high) -> std::optional<int> {
        const int first = int(std::ceil(low));
        const int last = int(std::ceil(high)) - 1;
        if (last < first)
            return std::nullopt;
        return std::clamp(int(std::floor((low + high) / 2)), first, last);
    };
    const auto x = pixel(shown.left(), shown.right());
    const auto y = pixel(shown.top(), shown.bottom());
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

// Where a press, a drag or a move made by hand on `item` starts: the pixel a click takes (see
// clickPoint), or for an item of no width or height (a handle whose handlers reach past it) its
// middle; fails the test when that lies outside the window, where the pointer cannot go.
inline QPoint centreInWindow(const QQuickWindow &window, const QQuickItem *item)
{
    if (!item) {
        ADD_FAILURE() << "no item to point at";
        return {};
    }
    if (const std::optional<QPoint> at = clickPoint(window, *item))
        return *at;
    const QPoint middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (!QRect(QPoint(0, 0), window.size()).contains(middle))
        ADD_FAILURE() << item->objectName().toStdString() << "'s middle (" << middle.x() << ", " << middle.y()
                      << ") lies outside the " << window.width() << "x" << window.height() << " window";
    return middle;
}

// Clicks `item` once it is on screen, then waits for the frame that shows what the click changed.
inline void clickItem(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    scrollIntoView(item);
    std::optional<QPoint> at;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (at = clickPoint(window, *item)).has_value(); }, hangTimeoutMs))
        << item->objectName().toStdString() << " never came inside the window";
    QTest::mouseClick(&window, Qt::LeftButton, {}, *at);
    EXPECT_TRUE(waitForNextFrame(window));
}
