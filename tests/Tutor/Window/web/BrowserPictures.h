// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pictures of the study window around a live page. The page is drawn by the browser's own
// process: after the window's layout changes the browser's width, the window shows the page's last
// picture, as wide as the browser was (under a see-through pane, as its colour), until the page has
// been laid out and painted again. A picture waits for that as well as for the window's own rest.
#include "App/e2e/ScreenCapture.h"
#include "BrowserHarness.h"
#include "WebWait.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <cmath>

#include <gtest/gtest.h>

// Waits until the page has been laid out again at the browser's width and has painted that, and
// the window has drawn it.
inline bool pageDrawnAtTheBrowsersWidth(BrowserHarness &harness)
{
    const auto *view = qobject_cast<const QQuickItem *>(harness.webView());
    if (!view || !waitUntil([&] { return std::abs(harness.evaluate(QStringLiteral("window.innerWidth")).toDouble() - view->width()) <= 1.0; }))
        return false;
    harness.evaluate(QStringLiteral("window.vpPainted = false; requestAnimationFrame(function () {"
                                    " requestAnimationFrame(function () { window.vpPainted = true; }); }); true"));
    return waitUntil([&] { return harness.evaluate(QStringLiteral("window.vpPainted === true")).toBool(); })
           && waitForNextFrame(*harness.window()) && waitForNextFrame(*harness.window());
}

// A picture of the window once it and the page are at rest: a pane that comes meanwhile (the
// page's links found late) moves the browser's edge again, so both are waited for until neither
// moved.
inline QImage browserPictureAtRest(BrowserHarness &harness)
{
    QQuickWindow *window = harness.window();
    const auto *view = qobject_cast<const QQuickItem *>(harness.webView());
    const QDeadlineTimer deadline(hangTimeoutMs);
    while (!deadline.hasExpired()) {
        if (!waitForSceneAtRest(*window) || !pageDrawnAtTheBrowsersWidth(harness))
            return {};
        const double width = view ? view->width() : 0;
        QImage shot = grabAtRest(*window);
        if (sceneMotion(*window).isEmpty() && (!view || view->width() == width))
            return shot;
    }
    ADD_FAILURE() << "the window and its page never came to rest together";
    return {};
}

// The window in each appearance at each of `sizes`, each picture taken once the page is drawn at
// the browser's width, audited for contrast as ScreenCapture audits its own.
inline void captureBrowserPictures(BrowserHarness &harness, const QString &screen,
                                   const QList<QSize> &sizes = ScreenCapture::sizes())
{
    ScreenCapture(harness.window(), ContrastAudit::Scope::controls, sizes,
                  [&harness](QQuickWindow *) { return browserPictureAtRest(harness); })
        .capture(screen);
}
