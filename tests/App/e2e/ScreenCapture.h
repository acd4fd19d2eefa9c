// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ContrastAudit.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "WebWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QSize>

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
    explicit ScreenCapture(QQuickWindow *window, ContrastAudit::Scope scope = ContrastAudit::Scope::controls,
                           QList<QSize> sizes = ScreenCapture::sizes())
        : m_window(window), m_scope(scope), m_sizes(std::move(sizes))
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
        for (const char *mode : {"light", "dark"}) {
            setMode(QString::fromLatin1(mode));
            for (const QSize &size : m_sizes) {
                m_window->resize(size);
                waitUntil([&] { return m_window->size() == size; });
                const QImage shot = settledGrab(m_window);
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
        }
        setMode(QStringLiteral("light"));
        m_window->resize(m_sizes.first());
        QTest::qWait(100);
    }

    // A grab once the picture stops changing (layout and animations done; a busy machine may take
    // a while), or the last one after a few seconds when something keeps moving (a spinner).
    static QImage settledGrab(QQuickWindow *window)
    {
        QTest::qWait(250);
        QImage previous = window->grabWindow();
        QDeadlineTimer deadline(4000);
        while (!deadline.hasExpired()) {
            QTest::qWait(150);
            QImage next = window->grabWindow();
            if (next == previous)
                return next;
            previous = std::move(next);
        }
        return previous;
    }

private:
    static void setMode(const QString &mode)
    {
        DefaultsStore::standard().setString(Theme::themeModeKey, mode);
    }

    QQuickWindow *m_window;
    ContrastAudit::Scope m_scope;
    QList<QSize> m_sizes;
};
