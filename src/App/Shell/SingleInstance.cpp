// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SingleInstance.h"

#include "App/Shell/LaunchListener.h"
#include "App/Shell/LaunchSocket.h"
#include "Platform/LocalProcess.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <functional>
#include <optional>

VEMPARISTO_LOG_CATEGORY(lcSingleInstance, "com.vemparisto.app", "SingleInstance")

namespace {

// Between attempts to reach an app that holds the data folder but does not listen yet (it is
// starting), or at all (its socket could not be made), or is quitting.
constexpr int retryPauseMs = 50;
// How often a launch waiting on the socket looks again at how the app's process is.
constexpr std::chrono::milliseconds lookAgain{100};
// Longer than any line the app sends.
constexpr qsizetype longestLine = 64;

enum class Received { whole, timedOut, closed };

// Reads one line from `socket` (with its newline) while `keepWaiting` says so; `closed` when the
// other end closes first or sends something that is no line of ours.
Received receiveLine(QLocalSocket &socket, QByteArray *line, const std::function<bool()> &keepWaiting)
{
    line->clear();
    while (!line->endsWith('\n')) {
        if (line->size() >= longestLine)
            return Received::closed;
        if (socket.bytesAvailable() > 0) {
            char next = 0;
            if (socket.getChar(&next))
                line->append(next);
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState)
            return Received::closed;
        if (!keepWaiting())
            return Received::timedOut;
        socket.waitForReadyRead(int(lookAgain.count()));
    }
    return Received::whole;
}

} // namespace

// How long a launch still waits: for an app that is starting, until the start limit counted from
// the launch; for one that has started (or is stopped), until the answer limit counted from the
// last time the app was reached.
class SingleInstance::Patience
{
public:
    Patience(std::chrono::milliseconds answer, std::chrono::milliseconds start)
        : m_answer(answer)
        , m_start(start)
        , m_startDeadline(start)
        , m_answerDeadline(answer)
    {
    }

    void reachedAgain() { m_answerDeadline = QDeadlineTimer(m_answer); }
    bool isOver(bool starting) const { return (starting ? m_startDeadline : m_answerDeadline).hasExpired(); }
    std::chrono::milliseconds limit(bool starting) const { return starting ? m_start : m_answer; }

private:
    std::chrono::milliseconds m_answer;
    std::chrono::milliseconds m_start;
    QDeadlineTimer m_startDeadline;
    QDeadlineTimer m_answerDeadline;
};

SingleInstance::SingleInstance(QString dataFolder, QString socketPath, QObject *parent)
    : QObject(parent)
    , m_dataFolder(dataFolder.isEmpty() ? Paths::dataDir() : std::move(dataFolder))
    , m_socketPath(std::move(socketPath))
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
    // The folder's own path, whichever links lead to it.
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir(dataFolder).absolutePath() : canonical;
    // Qt hands out a runtime folder only when it is the user's alone (owner-only, not a link).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (LaunchSocket::isPrivateFolder(runtime)) {
        const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        const QString inRuntime = runtime + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
        if (LaunchSocket::fitsAddress(inRuntime))
            return inRuntime;
    }
    // Never the shared temporary folder, where anyone may make the file first: the data folder is
    // owner-only (checked again where the socket is made and reached).
    const QString inData = folder + QStringLiteral("/vemparisto.socket");
    return LaunchSocket::fitsAddress(inData) ? inData : QString();
}

QString SingleInstance::lockPathFor(const QString &dataFolder)
{
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("vemparisto.lock"));
}

void SingleInstance::setPatienceForTesting(std::chrono::milliseconds answer, std::chrono::milliseconds start)
{
    m_answerLimit = answer;
    m_startLimit = start;
    m_gaveUpAfter = answer;
}

std::expected<SingleInstance::Role, SingleInstanceError>
SingleInstance::claimOrHandOver(const QStringList &arguments, const WindowActivation::LaunchToken &token)
{
    if (!Paths::makePrivatePath(m_dataFolder)) {
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The data folder cannot be made; starting without"
                                                 " checking for an open app";
        return Role::Primary;
    }
    // Named by the folder's own path, now that it exists.
    if (m_socketPath.isEmpty())
        m_socketPath = socketPathFor(m_dataFolder);
    const QByteArray message = LaunchWire::encode({arguments, token});
    Patience patience(m_answerLimit, m_startLimit);
    m_notedStarting = false;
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
        if (const auto holder = m_lock.holder(); holder && !holder->onThisHost)
            return std::unexpected(SingleInstanceError::openElsewhere);
        switch (handOver(message, patience)) {
        case HandOver::delivered:
            return Role::Secondary;
        case HandOver::silent:
            return std::unexpected(SingleInstanceError::notAnswering);
        case HandOver::letGo:
            // The app is quitting: wait for it to go, once as long again, and take its place.
            if (!letGo)
                patience.reachedAgain();
            letGo = true;
            break;
        case HandOver::unreachable:
            // The app is starting and listens not yet, or runs without a socket, or has just quit
            // (then the lock is free on the next round and this launch takes its place).
            break;
        }
        const bool starting = !letGo && socketCanExist() && holderRuns();
        if (starting)
            noteStillStarting(patience);
        if (patience.isOver(starting)) {
            m_gaveUpAfter = patience.limit(starting);
            return std::unexpected(letGo ? SingleInstanceError::closing : SingleInstanceError::notAnswering);
        }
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
            .arg(std::chrono::duration_cast<std::chrono::seconds>(m_gaveUpAfter).count());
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
    if (!socketCanExist()) {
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

void SingleInstance::markStarted()
{
    if (!m_listener)
        return;
    // Waits for the listener's thread, which never waits for anything but the next launch.
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->markStarted(); },
                              Qt::BlockingQueuedConnection);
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

void SingleInstance::noteStillStarting(const Patience &patience)
{
    // Said once, when an app that had started would have been given up on: this launch is not
    // stuck, it waits for the app's window.
    if (m_notedStarting || !patience.isOver(false))
        return;
    m_notedStarting = true;
    const auto holder = m_lock.holder();
    const QString who = holder ? QStringLiteral(" (process %1)").arg(holder->process) : QString();
    qCInfo(lcSingleInstance).noquote() << "ℹ️ [SingleInstance] Vemparisto is still starting on this data folder" + who
                                              + "; waiting for it";
}

bool SingleInstance::socketCanExist() const
{
    // A socket anywhere another user could have made it is neither made nor asked: it could be theirs.
    return !m_socketPath.isEmpty() && LaunchSocket::isPrivateFolder(QFileInfo(m_socketPath).absolutePath());
}

bool SingleInstance::holderRuns() const
{
    const auto holder = m_lock.holder();
    // The kernel's lock is held by a process that has not named itself yet: it has only just taken it.
    if (!holder)
        return true;
    return holder->onThisHost
        && LocalProcess::state(holder->process, holder->startTicks) == LocalProcess::State::running;
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray &message, Patience &patience)
{
    if (!socketCanExist())
        return HandOver::unreachable;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(m_answerLimit.count())))
        return HandOver::unreachable;
    if (!LaunchSocket::peerIsThisUser(socket.socketDescriptor()))
        return HandOver::unreachable;
    patience.reachedAgain();
    // The listener greets and says whether the app has started from a thread of its own, so an
    // app whose process runs says both in the end however busy it is; a stopped one's socket
    // still takes connections, and only its greeting says it is there. Only then does an app
    // that has started have the answer time to take the launch.
    enum class Heard { nothing, starting, started } heard = Heard::nothing;
    const auto keepWaiting = [&] {
        const bool waitForStart = heard != Heard::started && holderRuns();
        if (waitForStart && heard == Heard::starting)
            noteStillStarting(patience);
        if (!patience.isOver(waitForStart))
            return true;
        m_gaveUpAfter = patience.limit(waitForStart);
        return false;
    };
    QByteArray line;
    // The next line, or how the hand-over ends without one.
    const auto nextLine = [&]() -> std::optional<HandOver> {
        switch (receiveLine(socket, &line, keepWaiting)) {
        case Received::whole:
            return std::nullopt;
        case Received::timedOut:
            return HandOver::silent;
        case Received::closed:
            break;
        }
        return HandOver::letGo;
    };
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::greeting)
        return HandOver::letGo;
    socket.write(message);
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::starting && line != LaunchWire::started)
        return HandOver::letGo;
    heard = line == LaunchWire::starting ? Heard::starting : Heard::started;
    patience.reachedAgain();
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::acknowledgement)
        return HandOver::letGo;
    socket.disconnectFromServer();
    return HandOver::delivered;
}
