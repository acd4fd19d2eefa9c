// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Whether a student can reach a control: scrolled to as the wheel would, it lies wholly inside the
// area the screen has (the window, a tab, a pane).
#include "support/QuickFrames.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include <gtest/gtest.h>

// Scrolls every Flickable above `item`, innermost first, just far enough to show it.
inline void scrollIntoView(QQuickItem *item)
{
    QQuickWindow *window = item->window();
    // Measured once the layout is current, and drawn once scrolled (a view makes the delegates
    // for where it now shows in its next frame).
    if (window) {
        EXPECT_TRUE(waitForNextFrame(*window));
    }
    for (QQuickItem *flickable = item->parentItem(); flickable; flickable = flickable->parentItem()) {
        if (!flickable->inherits("QQuickFlickable"))
            continue;
        auto *content = flickable->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF box = item->mapRectToItem(content, item->boundingRect());
        const auto scroll = [&](const char *position, const char *origin, const char *extent, double low,
                                double high, double view) {
            const double start = flickable->property(origin).toDouble();
            const double end = std::max(start, start + flickable->property(extent).toDouble() - view);
            double at = flickable->property(position).toDouble();
            if (low < at)
                at = low;
            else if (high > at + view)
                at = high - view;
            flickable->setProperty(position, std::clamp(at, start, end));
        };
        scroll("contentY", "originY", "contentHeight", box.top(), box.bottom(), flickable->height());
        scroll("contentX", "originX", "contentWidth", box.left(), box.right(), flickable->width());
    }
    if (window) {
        EXPECT_TRUE(waitForNextFrame(*window));
    }
}

// `item` wholly inside `area`, where the student sees it.
inline void expectInsideArea(QQuickItem *area, QQuickItem *item, const char *name)
{
    ASSERT_NE(item, nullptr) << name;
    const QRectF box = item->mapRectToItem(area, item->boundingRect());
    EXPECT_TRUE(QRectF(0, 0, area->width(), area->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
        << name << " at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " in "
        << area->width() << "x" << area->height();
}

// `item` can be scrolled wholly into `area`.
inline void expectReachable(QQuickItem *area, QQuickItem *item, const char *name)
{
    ASSERT_NE(item, nullptr) << name;
    scrollIntoView(item);
    expectInsideArea(area, item, name);
}

// Two items that must not cover each other (an icon and its label), each laid out at least at
// its own size: an icon squeezed to nothing is drawn over its neighbour.
inline void expectApart(QQuickItem *first, QQuickItem *second, const char *what)
{
    ASSERT_NE(first, nullptr) << what;
    ASSERT_NE(second, nullptr) << what;
    EXPECT_GE(first->width() + 0.5, first->implicitWidth()) << what;
    EXPECT_GE(second->width() + 0.5, std::min(second->implicitWidth(), 1.0)) << what;
    const QRectF a = first->mapRectToScene(first->boundingRect());
    const QRectF b = second->mapRectToScene(second->boundingRect());
    EXPECT_FALSE(a.intersected(b).width() > 0.5 && a.intersected(b).height() > 0.5) << what;
}

// A text drawn whole inside its own box: a text wider than its box, neither elided nor wrapped,
// runs out of it.
inline void expectTextFits(QQuickItem *text, const char *name)
{
    ASSERT_NE(text, nullptr) << name;
    EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << name;
    EXPECT_LE(text->property("contentHeight").toDouble(), text->height() + 0.5) << name;
}
