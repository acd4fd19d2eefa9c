// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/LaunchListener.h"

#include "App/Shell/LaunchSocket.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <memory>

namespace LaunchWire {

namespace {

// Size of the big-endian length prefix that encode writes and unframe reads back.
constexpr qsizetype lengthBytes = 4;

// Each field's UTF-8 bytes followed by a NUL, so an empty field still takes one byte and an empty
// list gives an empty array.
QByteArray joined(const QStringList &fields)
{
    QByteArray bytes;
    for (const QString &field : fields) {
        bytes += field.toUtf8();
        bytes += '\0';
    }
    return bytes;
}

} // namespace

QByteArray encode(const Launch &launch)
{
    // The token's two parts come first, so decode can take fields 0 and 1 as the token and all the
    // rest as the command line.
    const QByteArray body = joined(QStringList{launch.token.activationToken, launch.token.startupId} + launch.arguments);
    // The prefix counts the body only: token "a", "b" and arguments {"p"} give the body
    // "a\0b\0p\0", 6 bytes, so the prefix is 00 00 00 06.
    QByteArray framed(lengthBytes, '\0');
    qToBigEndian(quint32(body.size()), framed.data());
    return framed + body;
}

Unframed unframe(const QByteArray &received)
{
    // Fewer than four bytes: not even the length is known yet, so the result stays partial.
    if (received.size() < lengthBytes)
        return {};
    const qint64 length = qFromBigEndian<quint32>(received.constData());
    // Bytes past the frame mean a second message, which a launch never sends, so they are refused
    // rather than kept for later.
    if (length > maxMessageBytes || received.size() > lengthBytes + length)
        return {Unframed::Status::refused, {}};
    if (received.size() < lengthBytes + length)
        return {};
    // Here the size is exactly lengthBytes + length, so dropping the prefix leaves just the
    // message.
    return {Unframed::Status::whole, received.sliced(lengthBytes)};
}

std::optional<Launch> decode(const QByteArray &message)
{
    // Every field ends in a NUL: the two parts of the token, then at least the program.
    if (!message.endsWith('\0') || message.count('\0') < 3)
        return std::nullopt;
    QStringList fields;
    // The final NUL is dropped before splitting so split adds no empty last field: "a\0b\0p\0"
    // gives ["a", "b", "p"]. With at least three NULs there are always at least three fields for
    // at(0), at(1) and mid(2).
    for (const QByteArray &part : message.first(message.size() - 1).split('\0'))
        fields.append(QString::fromUtf8(part));
    Launch launch;
    launch.token = {fields.at(0), fields.at(1)};
    launch.arguments = fields.mid(2);
    return launch;
}

} // namespace LaunchWire

LaunchListener::LaunchListener(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

bool LaunchListener::listen(const QString &path)
{
    // A file left at `path` would make listen fail, so it goes first.
    QLocalServer::removeServer(path);
    // The unique_ptr deletes the server if listen fails; once released, this listener as parent
    // owns it.
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return false;
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several connections, so all pending ones are drained.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            take(socket);
    });
    return true;
}

void LaunchListener::acknowledge(quint64 ticket)
{
    // take removes the ticket, so a second acknowledge of it does nothing; the QPointer is null
    // once the socket was deleted after disconnecting.
    const QPointer<QLocalSocket> socket = m_waiting.take(ticket);
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(LaunchWire::acknowledgement);
    socket->flush();
}

void LaunchListener::close()
{
    // With the tickets gone, a later acknowledge of any of them finds nothing.
    m_waiting.clear();
    if (!m_server)
        return;
    // The connections are the server's children: they go with it, each one closed.
    delete m_server;
    m_server = nullptr;
}

void LaunchListener::take(QLocalSocket *socket)
{
    // Checked before the greeting, so a peer of another user hears nothing at all.
    if (!LaunchSocket::peerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The handler holds the buffer, so it goes with the socket's connection.
    const auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
        *received += socket->readAll();
        const LaunchWire::Unframed frame = LaunchWire::unframe(*received);
        if (frame.status == LaunchWire::Unframed::Status::partial)
            return;
        const auto launch = frame.status == LaunchWire::Unframed::Status::whole
            ? LaunchWire::decode(frame.message)
            : std::nullopt;
        // A refused or undecodable frame ends the connection; that launch never gets an
        // acknowledgement.
        if (!launch) {
            socket->abort();
            return;
        }
        // Whatever arrives next on this connection starts a new frame.
        received->clear();
        // Tickets start at 1 and only grow, so none is reused while the listener lives.
        const quint64 ticket = ++m_lastTicket;
        m_waiting.insert(ticket, socket);
        m_deliver(*launch, ticket);
        // Said before the acknowledgement, which comes back to this thread later.
        socket->write(m_started ? LaunchWire::started : LaunchWire::starting);
        socket->flush();
    });
    // Sent only after the handlers are connected, since the launch sends its frame once it reads
    // this.
    socket->write(LaunchWire::greeting);
    socket->flush();
}
