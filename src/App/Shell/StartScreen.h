// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <memory>

class QQmlApplicationEngine;

// The window a launch shows in place of the app (StartProblemWindow.qml): while it waits for an
// app on the same data folder that is still starting, and when it cannot start. One window, its
// texts replaced as the launch goes on; nothing is loaded until there is something to show.
class StartScreen : public QObject
{
    Q_OBJECT
public:
    explicit StartScreen(QObject *parent = nullptr);
    ~StartScreen() override;

    // While waiting, the window offers "Stop Waiting"; otherwise "Quit", which quits the app. The
    // addresses the launch carried are shown apart after `addressNote` (what became of them), to
    // be copied.
    void show(const QString &heading, const QString &message, bool waiting, const QString &addressNote = {},
              const QStringList &addresses = {});
    void close();
    // The window, once shown.
    QQuickWindow *window() const { return m_window; }

signals:
    // The student pressed "Stop Waiting" or closed the window while it waited.
    void stopWaitingRequested();

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};
