// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SingleInstance.h"

#include "App/Shell/LaunchListener.h"
#include "App/Shell/LaunchSocket.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

VEMPARISTO_LOG_CATEGORY(lcSingleInstance, "com.vemparisto.app", "SingleInstance")

namespace {

// Between attempts to reach an app that holds the data folder but does not listen yet (it is
// starting), or at all (its socket could not be made), or is quitting.
constexpr int retryPauseMs = 50;

enum class Received { whole, timedOut, closed };

// Reads from `socket` until `expected` has arrived whole, the other end closes, or the deadline
// passes.
Received receive(QLocalSocket &socket, const QByteArray &expected, const QDeadlineTimer &deadline)
{
    QByteArray received;
    while (received.size() < expected.size()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return socket.state() == QLocalSocket::ConnectedState ? Received::timedOut : Received::closed;
        received += socket.read(expected.size() - received.size());
    }
    return received == expected ? Received::whole : Received::closed;
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QString socketPath, QObject *parent)
    : QObject(parent)
    , m_dataFolder(dataFolder.isEmpty() ? Paths::dataDir() : std::move(dataFolder))
    , m_socketPath(socketPath.isEmpty() ? socketPathFor(m_dataFolder) : std::move(socketPath))
    , m_lock(lockPathFor(m_dataFolder))
{
    m_thread.setObjectName(QStringLiteral("launch listener"));
}

SingleInstance::~SingleInstance()
{
    if (m_listener) {
        // The listener and the connections it holds go with its thread.
        m_thread.quit();
        m_thread.wait();
    }
}

QString SingleInstance::socketPathFor(const QString &dataFolder)
{
    const QString absolute = QDir(dataFolder).absolutePath();
    // Qt hands out a runtime folder only when it is the user's alone (owner-only, not a link).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (LaunchSocket::isPrivateFolder(runtime)) {
        const QByteArray key = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        const QString inRuntime = runtime + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
        if (LaunchSocket::fitsAddress(inRuntime))
            return inRuntime;
    }
    // Never the shared temporary folder, where anyone may make the file first: the data folder is
    // owner-only (checked again where the socket is made and reached).
    const QString inData = absolute + QStringLiteral("/vemparisto.socket");
    return LaunchSocket::fitsAddress(inData) ? inData : QString();
}

QString SingleInstance::lockPathFor(const QString &dataFolder)
{
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("vemparisto.lock"));
}

std::expected<SingleInstance::Role, SingleInstanceError>
SingleInstance::claimOrHandOver(const QStringList &arguments, const WindowActivation::LaunchToken &token)
{
    if (!Paths::makePrivatePath(m_dataFolder)) {
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The data folder cannot be made; starting without"
                                                 " checking for an open app";
        return Role::Primary;
    }
    const QByteArray message = LaunchWire::encode({arguments, token});
    QDeadlineTimer deadline(answerTimeout);
    bool letGo = false;
    for (;;) {
        switch (m_lock.tryLock()) {
        case FileLock::Outcome::acquired:
            serve();
            return Role::Primary;
        case FileLock::Outcome::readOnly:
            // Nothing can be written to this data folder, so a second app there harms nothing.
            qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The data folder cannot be written ("
                                                  << m_lock.errorString() << "); starting without checking for an open app";
            return Role::Primary;
        case FileLock::Outcome::failed:
            qCWarning(lcSingleInstance).noquote() << "❌ [SingleInstance] No lock can be had on the data folder:"
                                                  << m_lock.errorString();
            return std::unexpected(SingleInstanceError::cannotLock);
        case FileLock::Outcome::heldElsewhere:
            break;
        }
        if (const auto holder = m_lock.holder(); holder && !holder->host.isEmpty() && holder->host != FileLock::thisHost())
            return std::unexpected(SingleInstanceError::openElsewhere);
        switch (handOver(message, deadline)) {
        case HandOver::delivered:
            return Role::Secondary;
        case HandOver::silent:
            return std::unexpected(SingleInstanceError::notAnswering);
        case HandOver::letGo:
            // The app is quitting: wait for it to go, once as long again, and take its place.
            if (!letGo)
                deadline = QDeadlineTimer(answerTimeout);
            letGo = true;
            break;
        case HandOver::unreachable:
            // The app is starting, or runs without a socket, or has just quit (then the lock is
            // free on the next round and this launch takes its place).
            break;
        }
        if (deadline.hasExpired())
            return std::unexpected(letGo ? SingleInstanceError::closing : SingleInstanceError::notAnswering);
        QThread::msleep(retryPauseMs);
    }
}

QString SingleInstance::message(SingleInstanceError error) const
{
    switch (error) {
    case SingleInstanceError::notAnswering: {
        const auto holder = m_lock.holder();
        const QString who = holder ? QStringLiteral(" (process %1)").arg(holder->process) : QString();
        return QStringLiteral("Vemparisto is already open on this data folder%1 but did not answer within %2 seconds. "
                              "Switch to its window, or quit it and start Vemparisto again.")
            .arg(who)
            .arg(answerTimeout.count() / 1000);
    }
    case SingleInstanceError::closing:
        return QStringLiteral("Vemparisto was closing on this data folder and could not take this launch. "
                              "Start Vemparisto again once it has closed.");
    case SingleInstanceError::openElsewhere: {
        const auto holder = m_lock.holder();
        const QString where = holder ? QStringLiteral(" (%1)").arg(holder->host) : QString();
        return QStringLiteral("Vemparisto is already open on this data folder on another computer%1. "
                              "Quit it there, then start Vemparisto again.")
            .arg(where);
    }
    case SingleInstanceError::cannotLock:
        return QStringLiteral("Vemparisto cannot lock its data folder (%1), so it cannot make sure it is open only "
                              "once on it. Check that the folder can be written, then start Vemparisto again.")
            .arg(m_lock.errorString());
    }
    return {};
}

void SingleInstance::serve()
{
    m_listener = new LaunchListener([this](const LaunchWire::Launch &launch, quint64 ticket) {
        // Taken on this object's thread; dropped when the object is gone by then.
        QMetaObject::invokeMethod(this, [this, launch, ticket] { take(launch, ticket); }, Qt::QueuedConnection);
    });
    m_listener->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
    m_thread.start();
    m_serving = true;
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopServing);
    if (m_socketPath.isEmpty() || !LaunchSocket::isPrivateFolder(QFileInfo(m_socketPath).absolutePath())) {
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] No folder of this user's alone holds the launch"
                                                 " socket; a later launch cannot reach this app and will say so";
        return;
    }
    bool listening = false;
    QMetaObject::invokeMethod(m_listener, [this, &listening] { listening = m_listener->listen(m_socketPath); },
                              Qt::BlockingQueuedConnection);
    if (!listening)
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Could not listen on" << m_socketPath
                                              << "; a later launch cannot reach this app and will say so";
}

void SingleInstance::take(const LaunchWire::Launch &launch, quint64 ticket)
{
    // A launch taken while quitting would be lost with the app: unacknowledged, it starts anew.
    if (!m_serving)
        return;
    emit launchReceived(launch.arguments, launch.token);
    QMetaObject::invokeMethod(m_listener, [listener = m_listener, ticket] { listener->acknowledge(ticket); },
                              Qt::QueuedConnection);
}

void SingleInstance::stopServing()
{
    if (!m_serving)
        return;
    m_serving = false;
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->close(); }, Qt::BlockingQueuedConnection);
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray &message, const QDeadlineTimer &deadline) const
{
    // A socket anywhere another user could have made it is not asked: it could be theirs.
    if (m_socketPath.isEmpty() || !LaunchSocket::isPrivateFolder(QFileInfo(m_socketPath).absolutePath()))
        return HandOver::unreachable;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::unreachable;
    if (!LaunchSocket::peerIsThisUser(socket.socketDescriptor()))
        return HandOver::unreachable;
    // A stopped app's socket still takes connections: only its greeting says it is there.
    switch (receive(socket, LaunchWire::greeting, deadline)) {
    case Received::whole:
        break;
    case Received::timedOut:
        return HandOver::silent;
    case Received::closed:
        return HandOver::letGo;
    }
    socket.write(message);
    switch (receive(socket, LaunchWire::acknowledgement, deadline)) {
    case Received::whole:
        break;
    case Received::timedOut:
        return HandOver::silent;
    case Received::closed:
        return HandOver::letGo;
    }
    socket.disconnectFromServer();
    return HandOver::delivered;
}
