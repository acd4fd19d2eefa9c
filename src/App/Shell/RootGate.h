// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Which screen fills the window. The account comes first: while it is signed out the Canvas
// session is not consulted, so the Canvas sign-in never shows without an account.
class RootGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class Screen { AccountSignIn, CanvasSignIn, Dashboard };
    Q_ENUM(Screen)

    using QObject::QObject;

    static Screen screenFor(bool accountSignedIn, bool canvasConnected);
    Q_INVOKABLE RootGate::Screen screen(bool accountSignedIn, bool canvasConnected) const
    {
        return screenFor(accountSignedIn, canvasConnected);
    }
};
