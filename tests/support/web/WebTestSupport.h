// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

// Loads the screens of the sign-in in a QML engine set up like the application's, and collects
// every QML warning (a broken binding, a missing property, a type error) so a test can fail on it.
class ScreenHarness
{
public:
    ScreenHarness();
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness &) = delete;
    ScreenHarness &operator=(const ScreenHarness &) = delete;

    QQmlEngine &engine() { return m_engine; }
    // Warnings from the QML engine and from Qt's QML and Quick logging, in order.
    QStringList warnings() const;

    // The address of one of the sign-in screens in the module's resources.
    static QUrl screenUrl(const QString &fileName);

private:
    QQmlEngine m_engine;
    QStringList m_engineWarnings;
};

// A window made from QML text in a ScreenHarness's engine (a failure to make it fails the test),
// for tests that put one component in a small window of their own.
class QmlTextWindow
{
public:
    QmlTextWindow(const char *qml, const QString &address);

    bool ready() const { return m_window != nullptr; }
    QQuickWindow &window() { return *m_window; }
    QStringList warnings() const { return m_screens.warnings(); }
    void reset() { m_window.reset(); }

protected:
    // Declared first so the engine outlives the window.
    ScreenHarness m_screens;
    std::unique_ptr<QQuickWindow> m_window;
};

// The first visible item below `root` (breadth first) whose class name contains `className` and
// whose "text" is `text`; nullptr when there is none.
QQuickItem *visibleWithText(QQuickItem *root, const char *className, const QString &text);
