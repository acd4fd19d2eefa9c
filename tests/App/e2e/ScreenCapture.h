// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ContrastAudit.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "WebWait.h"
#include "support/QuickFrames.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QSize>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

// Saves each screen of a walk through the window in the light and the dark appearance, at the
// smallest window size and at a large one, and fails the test when a stock control's text (with
// `Scope::allTexts`, any text) is closer than 4.5:1 to its background on any of them (3:1 for
// large text).
//
// Pictures go to $VEMPARISTO_SCREENSHOTS_DIR, else to the build folder's "screenshots", as
// <screen>-<light|dark>-<width>x<height>.png.
class ScreenCapture
{
public:
    // How a picture is taken once the window has its size (settledGrab unless given; a window
    // around a live page also waits for the page).
    using Grab = std::function<QImage(QQuickWindow *)>;

    explicit ScreenCapture(QQuickWindow *window, ContrastAudit::Scope scope = ContrastAudit::Scope::controls,
                           QList<QSize> sizes = ScreenCapture::sizes(), Grab grab = {})
        : m_window(window), m_scope(scope), m_sizes(std::move(sizes)), m_grab(grab ? std::move(grab) : Grab(settledGrab))
    {
    }

    static QString folder()
    {
        QString dir = qEnvironmentVariable("VEMPARISTO_SCREENSHOTS_DIR");
        if (dir.isEmpty())
            dir = QStringLiteral(VEMPARISTO_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        return dir;
    }

    static QList<QSize> sizes() { return {QSize(900, 600), QSize(1440, 900)}; }

    // Every appearance and size, then back to the light appearance at the first size.
    void capture(const QString &screen)
    {
        // Each appearance's sizes in the order that leaves the window as it is for the next
        // picture: the window is resized twice, not four times.
        QList<QSize> order = m_sizes;
        for (const char *mode : {"light", "dark"}) {
            setMode(QString::fromLatin1(mode));
            for (const QSize &size : std::as_const(order)) {
                m_window->resize(size);
                waitUntil([&] { return m_window->size() == size; });
                const QImage shot = m_grab(m_window);
                ASSERT_FALSE(shot.isNull()) << screen.toStdString();
                const QString name = QStringLiteral("%1-%2-%3x%4.png")
                                         .arg(screen, QString::fromLatin1(mode))
                                         .arg(size.width())
                                         .arg(size.height());
                EXPECT_TRUE(shot.save(folder() + QStringLiteral("/") + name)) << name.toStdString();
                for (const auto &finding :
                     ContrastAudit::lowContrastTexts(m_window, shot, ContrastAudit::minimumRatio, m_scope))
                    ADD_FAILURE() << name.toStdString() << ": " << ContrastAudit::describe(finding).toStdString();
            }
            std::reverse(order.begin(), order.end());
        }
        setMode(QStringLiteral("light"));
        m_window->resize(m_sizes.first());
        waitUntil([&] { return m_window->size() == m_sizes.first(); });
    }

    // A grab once nothing in the window moves by itself any more (layouts done, transitions and
    // animations ended, popups fully open or closed, loaders loaded), drawn as it is then.
    static QImage settledGrab(QQuickWindow *window) { return grabAtRest(*window); }

private:
    static void setMode(const QString &mode)
    {
        DefaultsStore::standard().setString(Theme::themeModeKey, mode);
    }

    QQuickWindow *m_window;
    ContrastAudit::Scope m_scope;
    QList<QSize> m_sizes;
    Grab m_grab;
};
