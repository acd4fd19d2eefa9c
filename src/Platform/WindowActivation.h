// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

class QWindow;

// Bringing a window forward for a launch the desktop started. The desktop hands each launch a
// token: on Wayland XDG_ACTIVATION_TOKEN, which lets the compositor give that launch the focus;
// on X11 DESKTOP_STARTUP_ID, which names the launch's busy feedback and carries the time of the
// click that started it. A launch that hands its command line to a window already open passes its
// token along, so the open window may take the focus and the feedback ends.
namespace WindowActivation {

struct LaunchToken
{
    QString activationToken; // Wayland
    QString startupId;       // X11

    bool isEmpty() const { return activationToken.isEmpty() && startupId.isEmpty(); }
    friend bool operator==(const LaunchToken &, const LaunchToken &) = default;
};

// This process's own launch token. Read it once, before the application object and any thread
// exist: Qt's X11 connection takes DESKTOP_STARTUP_ID out of the environment when it is made, and
// nothing here writes the environment afterwards.
LaunchToken fromEnvironment();

// Brings the visible windows among `windows` back from being minimized (a maximized one stays
// maximized), raises them and asks for the focus with `token` (on X11 the time of the click it
// carries), and ends the busy feedback of the launch the token names, also when no window is
// visible yet. The process environment is left as it is.
void bringForward(const QList<QWindow *> &windows, const LaunchToken &token);

// The time of the user's action in an X11 startup id ("…_TIME<n>"), 0 when it names none.
quint32 startupTime(const QString &startupId);

// The X11 startup-notification message that ends the launch `startupId`, with its terminating
// NUL, as the 20-byte pieces the protocol sends it in (the first one as _NET_STARTUP_INFO_BEGIN,
// the rest as _NET_STARTUP_INFO).
QList<QByteArray> startupRemovalPieces(const QString &startupId);

} // namespace WindowActivation

Q_DECLARE_METATYPE(WindowActivation::LaunchToken)
