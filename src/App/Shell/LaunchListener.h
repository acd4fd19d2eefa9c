// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/WindowActivation.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// What a later launch and the running app say to each other over the socket:
//   app → launch:  the greeting, once the app has taken the connection;
//   launch → app:  the length of the rest (4 bytes, big-endian), then the launch token's two
//                  parts and the command line, each ending in a NUL;
//   app → launch:  at once, whether the app has finished starting: "started", or "starting" (it
//                  takes the launch once it has, which may take a while on a loaded machine);
//   app → launch:  the acknowledgement, once the app has taken the whole command line.
// A launch sends nothing before the greeting, so a launch that gave up on a stopped app leaves
// nothing for it to act on when it runs again.
namespace LaunchWire {

inline constexpr char greeting[] = "vemparisto-launch 1\n";
inline constexpr char starting[] = "starting\n";
inline constexpr char started[] = "started\n";
inline constexpr char acknowledgement[] = "ok\n";
// A command line is a few addresses; anything longer is not a launch of ours.
inline constexpr qint64 maxMessageBytes = 64 * 1024;

struct Launch
{
    QStringList arguments;
    WindowActivation::LaunchToken token;
};

// The framed message, length first.
QByteArray encode(const Launch &launch);

// The first frame of what has arrived so far.
struct Unframed
{
    enum class Status {
        partial, // more is to come
        whole,   // `message` holds the frame's message, without its length
        refused, // over the limit, or with more after it: not a launch of ours
    };
    Status status = Status::partial;
    QByteArray message;
};
Unframed unframe(const QByteArray &received);

// The message without its length; none when it is not one.
std::optional<Launch> decode(const QByteArray &message);

} // namespace LaunchWire

// The running app's end of the socket. It lives on a thread of its own, so launches are taken
// while the window is busy (starting up, loading a screen); each one is handed to `deliver` on
// that thread with a ticket, and the launch is acknowledged only once acknowledge(ticket) says
// the app has taken it. A launch still waiting when the listener closes (the app quits) is let go
// without an acknowledgement, so it knows it was not taken.
class LaunchListener : public QObject
{
public:
    using Deliver = std::function<void(const LaunchWire::Launch &, quint64 ticket)>;

    explicit LaunchListener(Deliver deliver);
    // Listens on `path`, replacing whatever file is there: only the holder of the data folder's
    // lock listens, and only in a folder of this user's alone, so a file left there is a crashed
    // run's.
    bool listen(const QString &path);
    // Acknowledges the launch of `ticket`, if its connection is still open.
    void acknowledge(quint64 ticket);
    // Stops listening and lets go of every connection, acknowledged or not.
    void close();
    // The app has finished starting: launches are told so from now on.
    void markStarted() { m_started = true; }

private:
    void take(QLocalSocket *socket);

    Deliver m_deliver;
    QLocalServer *m_server = nullptr;
    quint64 m_lastTicket = 0;
    bool m_started = false;
    QHash<quint64, QPointer<QLocalSocket>> m_waiting;
};
