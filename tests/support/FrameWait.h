// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Waiting for what a window shows rather than for a while: the frame drawn after a change (its
// layouts polished, the items of a changed model made), the end of the scene's animations and
// image loads, and a click placed where an item is once that frame has laid it out. A loaded
// machine may take many times a quiet one's time for any of these; only a hang reaches
// hangTimeoutMs.
#include "support/HangTimeout.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace framewait {

// Two values of an animated property alike: numbers, points, sizes and rectangles to within
// rounding (an animation ends on `from + (to - from) * 1.0`), colours to within a step of a
// channel, anything else exactly.
inline bool sameValue(const QVariant &shown, const QVariant &target)
{
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
    const auto isNumber = [](const QVariant &value) {
        const int id = value.metaType().id();
        return id == QMetaType::Double || id == QMetaType::Float || id == QMetaType::Int || id == QMetaType::LongLong
               || id == QMetaType::UInt || id == QMetaType::ULongLong;
    };
    if (isNumber(shown) && isNumber(target))
        return near(shown.toDouble(), target.toDouble());
    if (shown.metaType() != target.metaType())
        return shown == target;
    switch (shown.metaType().id()) {
    case QMetaType::QColor: {
        const QColor a = shown.value<QColor>().toRgb();
        const QColor b = target.value<QColor>().toRgb();
        const double step = 1.5 / 255;
        return std::abs(a.redF() - b.redF()) <= step && std::abs(a.greenF() - b.greenF()) <= step
               && std::abs(a.blueF() - b.blueF()) <= step && std::abs(a.alphaF() - b.alphaF()) <= step;
    }
    case QMetaType::QPointF: {
        const QPointF a = shown.toPointF(), b = target.toPointF();
        return near(a.x(), b.x()) && near(a.y(), b.y());
    }
    case QMetaType::QSizeF: {
        const QSizeF a = shown.toSizeF(), b = target.toSizeF();
        return near(a.width(), b.width()) && near(a.height(), b.height());
    }
    case QMetaType::QRectF: {
        const QRectF a = shown.toRectF(), b = target.toRectF();
        return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) && near(a.height(), b.height());
    }
    default:
        return shown == target;
    }
}

// Whether `object` is still on its way to what it will show: a running transition, a finite
// animation still running, a behaviour whose property is not yet at its target, or an image still
// loading (a PDF page renders on a thread of its own). Animations that loop for ever (a spinner)
// never end and are not waited for.
inline bool stillMoving(QObject *object)
{
    if (object->inherits("QQuickImageBase"))
        return object->property("status").toInt() == 2; // Image.Loading
    if (object->inherits("QQuickTransition"))
        return object->property("running").toBool();
    if (object->inherits("QQuickAbstractAnimation"))
        return object->property("running").toBool() && object->property("loops").toInt() >= 1
               && !object->property("paused").toBool();
    if (object->inherits("QQuickBehavior")) {
        if (!object->property("enabled").toBool())
            return false;
        const QVariant target = object->property("targetValue");
        const auto property = object->property("targetProperty").value<QQmlProperty>();
        return target.isValid() && property.isValid() && !sameValue(property.read(), target);
    }
    return false;
}

// Visits `object`, its QObject children and, for an item, its child items, each once. A web view
// is visited but not entered: its inner objects belong to QtWebEngine, built without type
// information, which the sanitizer's vptr check reports on any call into them.
template <class Visit>
void visitScene(QObject *object, QSet<QObject *> &seen, Visit &visit)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    visit(object);
    if (object->inherits("QQuickWebEngineView"))
        return;
    for (QObject *child : object->children())
        visitScene(child, seen, visit);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            visitScene(child, seen, visit);
    }
}

} // namespace framewait

// Waits until `window` has drawn a frame that began after this call: what was changed before it
// (bindings, layouts, which are polished just before a frame, delegates made for a changed model)
// is then on the screen. The first swap may belong to a frame already under way, so it takes two.
inline bool waitForFrame(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    int swapped = 0;
    QObject receiver;
    // Queued: with the threaded render loop the swap is reported from the render thread.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &receiver, [&swapped] { ++swapped; }, Qt::QueuedConnection);
    window.update();
    return QTest::qWaitFor([&] {
        if (swapped == 1)
            window.update();
        return swapped >= 2;
    }, timeoutMs);
}

// Whether any animation or image of the window's scene (its items, popups and their transitions)
// is still on its way.
inline bool sceneMoving(QQuickWindow &window)
{
    bool moving = false;
    QSet<QObject *> seen;
    auto visit = [&moving](QObject *object) { moving = moving || framewait::stillMoving(object); };
    framewait::visitScene(&window, seen, visit);
    QQuickItem *root = window.contentItem();
    while (root && root->parentItem())
        root = root->parentItem();
    framewait::visitScene(root, seen, visit);
    return moving;
}

// Waits until every finite animation of the window has ended and every image has loaded, then
// for the frame that shows it: before a picture or a check of what an animation moves (a fade, a
// growing ring, a resize). A frame may start more (a delegate it made loads its image), so this
// goes on until a frame leaves nothing on its way.
inline bool waitForStillScene(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto left = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    do {
        if (!QTest::qWaitFor([&] { return !sceneMoving(window); }, left()) || !waitForFrame(window, left()))
            return false;
    } while (sceneMoving(window));
    return true;
}

// A real mouse click in the middle of `item` as the next frame lays it out; the point must lie
// inside the window, where a student's click can land.
inline void clickInWindow(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitForFrame(window)) << "no frame drawn";
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(window.size())).contains(centre))
        << item->objectName().toStdString() << " lies outside the window, at " << centre.x() << "," << centre.y();
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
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
