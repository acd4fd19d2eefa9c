// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SingleInstance.h"

#include "App/Shell/LaunchListener.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

VEMPARISTO_LOG_CATEGORY(lcSingleInstance, "com.vemparisto.app", "SingleInstance")

namespace {

// Between attempts to reach an app that holds the data folder but does not listen yet (it is
// starting) or at all (its socket could not be made).
constexpr int retryPauseMs = 50;

// Reads from `socket` until `expected` has arrived whole, or the deadline passes.
bool receive(QLocalSocket &socket, const QByteArray &expected, const QDeadlineTimer &deadline)
{
    QByteArray received;
    while (received.size() < expected.size()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        received += socket.read(expected.size() - received.size());
    }
    return received == expected;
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
    // Qt makes the runtime folder owner-only when it has to create it, and refuses one that is not.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256).toHex().left(16);
    return runtime + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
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
    const QDeadlineTimer deadline(answerTimeout);
    for (;;) {
        switch (m_lock.tryLock()) {
        case FileLock::Outcome::acquired:
            serve();
            return Role::Primary;
        case FileLock::Outcome::failed:
            // Nothing can be written to this data folder, so a second app there harms nothing.
            qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Cannot lock the data folder ("
                                                  << m_lock.errorString() << "); starting without checking for an open app";
            return Role::Primary;
        case FileLock::Outcome::heldElsewhere:
            break;
        }
        switch (handOver(message, deadline)) {
        case HandOver::delivered:
            return Role::Secondary;
        case HandOver::silent:
            return std::unexpected(SingleInstanceError::notAnswering);
        case HandOver::unreachable:
            // The app is starting, or runs without a socket, or has just quit (then the lock is
            // free on the next round and this launch takes its place).
            if (deadline.hasExpired())
                return std::unexpected(SingleInstanceError::notAnswering);
            QThread::msleep(retryPauseMs);
            break;
        }
    }
}

QString SingleInstance::message(SingleInstanceError error) const
{
    switch (error) {
    case SingleInstanceError::notAnswering: {
        const auto holder = FileLock::holderProcess(m_lock.path());
        const QString who = holder ? QStringLiteral(" (process %1)").arg(*holder) : QString();
        return QStringLiteral("Vemparisto is already open on this data folder%1 but did not answer within %2 seconds. "
                              "Switch to its window, or quit it and start Vemparisto again.")
            .arg(who)
            .arg(answerTimeout.count() / 1000);
    }
    }
    return {};
}

void SingleInstance::serve()
{
    m_listener = new LaunchListener([this](const LaunchWire::Launch &launch) {
        // Published on this object's thread; dropped when the object is gone by then.
        QMetaObject::invokeMethod(this, [this, launch] { emit launchReceived(launch.arguments, launch.token); },
                                  Qt::QueuedConnection);
    });
    m_listener->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
    m_thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(m_listener, [this, &listening] { listening = m_listener->listen(m_socketPath); },
                              Qt::BlockingQueuedConnection);
    if (!listening)
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Could not listen on" << m_socketPath
                                              << "; a later launch cannot reach this app and will say so";
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray &message, const QDeadlineTimer &deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::unreachable;
    // A stopped app's socket still takes connections: only its greeting says it is there.
    if (!receive(socket, LaunchWire::greeting, deadline))
        return HandOver::silent;
    socket.write(message);
    if (!receive(socket, LaunchWire::acknowledgement, deadline))
        return HandOver::silent;
    socket.disconnectFromServer();
    return HandOver::delivered;
}
