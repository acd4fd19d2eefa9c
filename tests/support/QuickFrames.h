// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Waiting for what a Qt Quick window shows, rather than for time: the next frame it draws (so a
// change is laid out and drawn), and a scene at rest (no transition, animation, popup, loader or
// one-off timer still under way), before a picture, a colour check or a click by position.
#include "support/HangTimeout.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace QuickFramesDetail {

// Waits for a frame the window draws after the call; with `settled`, for one whose scene was
// taken after the call, too (a frame a render thread of its own was drawing when the call came
// may have taken its scene before).
inline bool waitForFrame(QQuickWindow &window, bool settled, int timeoutMs)
{
    struct Frames
    {
        std::atomic<int> count = 0;
        std::atomic<bool> elsewhere = false;
    };
    auto frames = std::make_shared<Frames>();
    QThread *const here = QThread::currentThread();
    const auto connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [frames, here] {
            if (QThread::currentThread() != here)
                frames->elsewhere = true;
            ++frames->count;
        },
        Qt::DirectConnection);
    window.update();
    bool drawn = QTest::qWaitFor([&] { return frames->count >= 1; }, timeoutMs);
    if (drawn && settled && frames->elsewhere) {
        window.update();
        drawn = QTest::qWaitFor([&] { return frames->count >= 2; }, timeoutMs);
    }
    QObject::disconnect(connection);
    return drawn;
}

} // namespace QuickFramesDetail

// Waits until the window has drawn a frame that began after the call: what changed before it
// (bindings, the layouts' polish, the delegates a view makes for where it is scrolled) is laid
// out and on screen then. A window that is not on screen draws nothing; a grab lays it out the
// same way. False only when no frame came before `timeoutMs`.
inline bool waitForNextFrame(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    if (!window.isExposed()) {
        (void)window.grabWindow();
        return true;
    }
    return QuickFramesDetail::waitForFrame(window, true, timeoutMs);
}

// Resizes the window and waits until it has that size and has drawn itself laid out for it.
inline bool resizeAndDraw(QQuickWindow &window, QSize size, int timeoutMs = hangTimeoutMs)
{
    window.resize(size);
    return QTest::qWaitFor([&] { return window.size() == size; }, timeoutMs) && waitForNextFrame(window, timeoutMs);
}

namespace QuickFramesDetail {

inline void collect(QObject *object, QSet<QObject *> &seen, QList<QObject *> &out)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    out.append(object);
    // A web view is looked at but not entered: its inner objects belong to QtWebEngine, built
    // without type information, which the sanitizer's vptr check reports on any call into them.
    if (object->inherits("QQuickWebEngineView"))
        return;
    for (QObject *child : object->children())
        collect(child, seen, out);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        // Delegates and popups' items may belong to another object than the item that shows them.
        for (QQuickItem *child : item->childItems())
            collect(child, seen, out);
    }
}

inline QString describe(const QObject *object, const char *what)
{
    const QString name = object->objectName().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(object->objectName());
    return QStringLiteral("%1%2 %3").arg(QString::fromLatin1(object->metaObject()->className()), name,
                                        QString::fromLatin1(what));
}

} // namespace QuickFramesDetail

namespace QuickFramesDetail {

// The objects of the kinds that can move by themselves (see sceneMotion), once per look at the
// tree: the waits then ask only these, however large the window.
inline QList<QPointer<QObject>> movers(QQuickWindow &window)
{
    QSet<QObject *> seen;
    QList<QObject *> objects;
    collect(&window, seen, objects);
    if (QQuickItem *content = window.contentItem())
        collect(content->parentItem() ? content->parentItem() : content, seen, objects);
    QList<QPointer<QObject>> found;
    for (QObject *object : std::as_const(objects)) {
        for (const char *kind : {"QQuickAbstractAnimation", "QQuickTransition", "QQuickPopup", "QQuickStackView",
                                 "QQuickLoader", "QQuickImageBase", "QQuickFlickable", "QQuickWebEngineView",
                                 "QQmlTimer"}) {
            if (object->inherits(kind)) {
                found.append(object);
                break;
            }
        }
    }
    return found;
}

// An animation a Behavior runs on an item that is hidden, other than on what shows it (its opacity
// or visibility), changes nothing the window shows: a closed panel kept past the window's edge
// follows the window's width that way.
inline bool movesOnlyHidden(const QObject *animation)
{
    const QObject *behavior = animation->parent();
    if (!behavior || !behavior->inherits("QQuickBehavior"))
        return false;
    const auto property = behavior->property("targetProperty").value<QQmlProperty>();
    const auto *item = qobject_cast<const QQuickItem *>(property.object());
    return item && !item->isVisible() && property.name() != QLatin1String("opacity")
        && property.name() != QLatin1String("visible");
}

inline QString motionOf(const QList<QPointer<QObject>> &movers)
{
    constexpr int loadingStatus = 2; // Loader.Loading, Image.Loading
    for (const QPointer<QObject> &pointer : movers) {
        QObject *object = pointer.data();
        if (!object)
            continue;
        if (object->inherits("QQuickAbstractAnimation")) {
            // Animation.Infinite is negative.
            if (object->property("running").toBool() && !object->property("paused").toBool()
                && object->property("loops").toInt() >= 0 && !movesOnlyHidden(object))
                return describe(object, "is running");
        } else if (object->inherits("QQuickTransition")) {
            if (object->property("running").toBool())
                return describe(object, "is running");
        } else if (object->inherits("QQuickPopup")) {
            // Entering (shown, not yet open) or leaving (still shown, no longer open).
            if (object->property("visible").toBool() != object->property("opened").toBool())
                return describe(object, "is opening or closing");
        } else if (object->inherits("QQuickStackView")) {
            if (object->property("busy").toBool())
                return describe(object, "is changing pages");
        } else if (object->inherits("QQuickLoader") || object->inherits("QQuickImageBase")) {
            if (object->property("status").toInt() == loadingStatus)
                return describe(object, "is loading");
        } else if (object->inherits("QQuickFlickable")) {
            if (object->property("moving").toBool())
                return describe(object, "is moving");
        } else if (object->inherits("QQuickWebEngineView")) {
            if (object->property("loading").toBool())
                return describe(object, "is loading");
        } else if (object->inherits("QQmlTimer")) {
            if (object->property("running").toBool() && !object->property("repeat").toBool())
                return describe(object, "is due to fire");
        }
    }
    return {};
}

// `motionOf`, and first a resize the scene has not taken yet: the window reports the size it was
// given at once, its content takes it when the window system's answer comes.
inline QString motionOf(QQuickWindow &window, const QList<QPointer<QObject>> &movers)
{
    const QQuickItem *content = window.contentItem();
    if (content && content->size().toSize() != window.size())
        return QStringLiteral("the window's content is not yet resized");
    return motionOf(movers);
}

} // namespace QuickFramesDetail

// What in the window will still change its picture by itself, described; empty when nothing
// will. An animation that loops for ever (a spinner) is a resting state, not a change.
inline QString sceneMotion(QQuickWindow &window)
{
    return QuickFramesDetail::motionOf(window, QuickFramesDetail::movers(window));
}

// Waits until nothing in the window moves by itself any more (see sceneMotion), then for a frame
// that shows it. Fails the test, naming what still moves, when a hang keeps it from resting.
inline bool waitForSceneAtRest(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A frame may start something new (a loader its layout made active): at rest after a frame.
    for (;;) {
        const QList<QPointer<QObject>> movers = QuickFramesDetail::movers(window);
        if (!QTest::qWaitFor([&] { return QuickFramesDetail::motionOf(window, movers).isEmpty(); }, int(deadline.remainingTime()))
            || !waitForNextFrame(window, int(deadline.remainingTime()))) {
            ADD_FAILURE() << "the window never came to rest: " << sceneMotion(window).toStdString();
            return false;
        }
        if (sceneMotion(window).isEmpty())
            return true;
    }
}

// A picture of the window once it is at rest. The grab itself lays the window out and draws it
// as it is then, without a frame to wait for; what that layout starts (a loader made active, an
// image to load) is waited for and the window grabbed again.
inline QImage grabAtRest(QQuickWindow &window, int timeoutMs = hangTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<QPointer<QObject>> movers = QuickFramesDetail::movers(window);
        if (!QTest::qWaitFor([&] { return QuickFramesDetail::motionOf(window, movers).isEmpty(); }, int(deadline.remainingTime()))) {
            ADD_FAILURE() << "the window never came to rest: " << sceneMotion(window).toStdString();
            return {};
        }
        QImage shot = window.grabWindow();
        // A grab draws at the size the render loop took for its last frame: after a resize, a
        // frame at the new size comes first (any frame: a grab after one still too early shows it).
        if (window.isExposed() && shot.deviceIndependentSize().toSize() != window.size()) {
            if (!QuickFramesDetail::waitForFrame(window, false, int(deadline.remainingTime()))) {
                ADD_FAILURE() << "the window drew no frame at its new size";
                return {};
            }
            continue;
        }
        if (sceneMotion(window).isEmpty())
            return shot;
    }
}
