// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SingleInstance.h"

#include "Platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int writeTimeoutMs = 5000;
// A command line is a few addresses; anything longer is not a launch of ours.
constexpr qint64 maxMessageBytes = 64 * 1024;

QByteArray encode(const QStringList &arguments)
{
    QByteArray message;
    for (const QString &argument : arguments) {
        message += argument.toUtf8();
        message += '\0';
    }
    return message;
}

QStringList decode(const QByteArray &message)
{
    QStringList arguments;
    for (const QByteArray &part : message.split('\0'))
        arguments.append(QString::fromUtf8(part));
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast(); // every argument ends with a terminator
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? socketPathFor(Paths::dataDir()) : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString &dataFolder)
{
    // Qt makes the runtime folder owner-only when it has to create it, and refuses one that is not.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256).toHex().left(16);
    return runtime + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::claimOrHandOver(const QStringList &arguments)
{
    if (listen())
        return Role::Primary;
    if (handOver(arguments))
        return Role::Secondary;
    // Nobody answers on the socket: a crashed run left it behind.
    QLocalServer::removeServer(m_socketPath);
    if (!listen())
        qWarning("Could not listen on %s; a second launch will open a second window.",
                 qPrintable(m_socketPath));
    return Role::Primary;
}

bool SingleInstance::listen()
{
    // With access options Qt binds elsewhere and renames the socket into place, which would
    // replace a running instance's socket instead of failing.
    if (QFileInfo::exists(m_socketPath))
        return false;
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath))
        return false;
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

bool SingleInstance::handOver(const QStringList &arguments) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(encode(arguments));
    if (!socket.waitForBytesWritten(writeTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeTimeoutMs);
    return true;
}

void SingleInstance::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Both handlers hold the buffer, so it goes with the socket's connections even when the
        // app quits before the connection ends.
        const auto message = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
            *message += socket->readAll();
            if (message->size() > maxMessageBytes)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message] {
            *message += socket->readAll();
            if (message->size() <= maxMessageBytes && !message->isEmpty())
                emit argumentsReceived(decode(*message));
            socket->deleteLater();
        });
    }
}
