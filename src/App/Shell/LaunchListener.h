// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/WindowActivation.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// What a later launch and the running app say to each other over the socket:
//   app → launch:  the greeting, once the app has taken the connection;
//   launch → app:  the length of the rest (4 bytes, big-endian), then the launch token's two
//                  parts and the command line, each ending in a NUL;
//   app → launch:  the acknowledgement, once the app has the whole command line.
// A launch sends nothing before the greeting, so a launch that gave up on a stopped app leaves
// nothing for it to act on when it runs again.
namespace LaunchWire {

inline constexpr char greeting[] = "vemparisto-launch 1\n";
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
// that thread.
class LaunchListener : public QObject
{
public:
    using Deliver = std::function<void(const LaunchWire::Launch &)>;

    explicit LaunchListener(Deliver deliver);
    // Listens on `path`, replacing whatever file is there: only the holder of the data folder's
    // lock listens, so a file left there is a crashed run's.
    bool listen(const QString &path);

private:
    void take(QLocalSocket *socket);

    Deliver m_deliver;
    QLocalServer *m_server = nullptr;
};
