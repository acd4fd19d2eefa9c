// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Shell/WindowNotice.h"

class QJSEngine;
class QQmlEngine;

// What the student should know of the data folder the app serves: it started on a full disk or on
// a folder it cannot write, or another computer's app has taken the folder since
// (SingleInstance::warning).
class StartNotice : public WindowNotice
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static StartNotice &shared();
    static StartNotice *create(QQmlEngine *, QJSEngine *);

    // On the main thread.
    void report(const QString &title, const QString &message);

private:
    // One for the process (`shared()`); QML is handed that one, never a new one.
    explicit StartNotice(QObject *parent) : WindowNotice(parent) {}
};
