// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/WindowActivation.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace WindowActivation {

namespace {

constexpr qsizetype pieceBytes = 20; // the data of one format-8 client message

// A value of a startup-notification message: quoted, with quotes and backslashes escaped, when
// it holds a space, a quote or a backslash.
QByteArray messageValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    if (!bytes.contains(' ') && !bytes.contains('"') && !bytes.contains('\\'))
        return bytes;
    bytes.replace('\\', "\\\\");
    bytes.replace('"', "\\\"");
    return '"' + bytes + '"';
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

void endStartupFeedback(xcb_connection_t *connection, xcb_window_t root, const QString &startupId)
{
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    const QList<QByteArray> pieces = startupRemovalPieces(startupId);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = root;
        event.type = i == 0 ? begin : more;
        std::memcpy(event.data.data8, pieces.at(i).constData(), size_t(pieces.at(i).size()));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
}

// Asks the window manager for the focus in the name of the user's action at `time`, which is
// what its focus-stealing prevention weighs.
void requestFocus(xcb_connection_t *connection, xcb_window_t root, QWindow *window, quint32 time)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // an application's request
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

LaunchToken fromEnvironment()
{
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

quint32 startupTime(const QString &startupId)
{
    static const QRegularExpression time(QStringLiteral("_TIME(\\d+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const quint32 value = match.captured(1).toUInt(&ok);
    return ok ? value : 0;
}

QList<QByteArray> startupRemovalPieces(const QString &startupId)
{
    QByteArray message = "remove: ID=" + messageValue(startupId);
    message.append('\0');
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < message.size(); at += pieceBytes) {
        QByteArray piece = message.mid(at, pieceBytes);
        piece.append(pieceBytes - piece.size(), '\0');
        pieces.append(piece);
    }
    return pieces;
}

void bringForward(const QList<QWindow *> &windows, const LaunchToken &token)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const xcb_window_t root = connection ? rootWindow(connection) : xcb_window_t(XCB_WINDOW_NONE);
    const quint32 time = startupTime(token.startupId);

    for (QWindow *window : windows) {
        if (!window || !window->isVisible())
            continue;
        // A minimized window comes back as it was before: maximized or full screen stays so.
        if (const Qt::WindowStates states = window->windowStates(); states & Qt::WindowMinimized)
            window->setWindowStates(states & ~Qt::WindowMinimized);
        window->raise();
        if (root != XCB_WINDOW_NONE && time != 0) {
            requestFocus(connection, root, window, time);
            continue;
        }
        // A Wayland token has no way into Qt 6.4's plugin but its private classes (it reads no
        // environment either), and the environment is never changed once threads run: the window
        // asks for itself, and the compositor decides.
        window->requestActivate();
    }
    if (root != XCB_WINDOW_NONE && !token.startupId.isEmpty())
        endStartupFeedback(connection, root, token.startupId);
    if (connection)
        xcb_flush(connection);
}

} // namespace WindowActivation
