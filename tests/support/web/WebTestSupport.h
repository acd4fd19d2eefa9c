// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMutex>
#include <QQmlEngine>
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
