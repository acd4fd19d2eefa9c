// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SingleInstance.h"

#include "App/Shell/LaunchListener.h"
#include "App/Shell/LaunchSocket.h"
#include "App/Shell/LaunchUrls.h"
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
#include <QTimer>

#include <cerrno>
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
        , m_startDeadline(start)
        , m_answerDeadline(answer)
    {
    }

    void reachedAgain() { m_answerDeadline = QDeadlineTimer(m_answer); }
    bool isOver(bool starting) const { return (starting ? m_startDeadline : m_answerDeadline).hasExpired(); }

private:
    std::chrono::milliseconds m_answer;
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
}

std::expected<SingleInstance::Role, SingleInstanceError>
SingleInstance::claimOrHandOver(const QStringList &arguments, const WindowActivation::LaunchToken &token)
{
    m_addresses = LaunchUrls::shownAddresses(arguments);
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
    m_gaveUpWhileStarting = false;
    m_handed = Handed::no;
    // The app that let go of this launch without taking it: it is quitting. Another app that takes
    // the data folder after it is waited for as any other.
    std::optional<FileLock::Holder> quitting;
    const auto isQuitting = [&quitting](const std::optional<FileLock::Holder> &holder) {
        return quitting && holder && holder->process == quitting->process && holder->startTicks == quitting->startTicks;
    };
    for (;;) {
        switch (m_lock.tryLock()) {
        case FileLock::Outcome::acquired:
            // Told before the lock is kept fresh from another thread.
            warnOfLockProblems(false);
            serve();
            return Role::Primary;
        case FileLock::Outcome::readOnly:
            // Nothing can be written to this data folder, so a second app there harms nothing; an
            // app already open on it still takes the launch, as anywhere else.
            qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The data folder cannot be written ("
                                                  << m_lock.errorString() << "); handing the launch to an app open on it, else starting without its lock";
            if (socketCanExist()) {
                if (handOver(message, patience) == HandOver::delivered)
                    return Role::Secondary;
                if (m_stopWaiting)
                    return std::unexpected(SingleInstanceError::stoppedWaiting);
            }
            m_handed = Handed::no;
            warnOfLockProblems(true);
            serve();
            return Role::Primary;
        case FileLock::Outcome::failed:
            qCWarning(lcSingleInstance).noquote() << "❌ [SingleInstance] No lock can be had on the data folder:"
                                                  << m_lock.errorString();
            return std::unexpected(SingleInstanceError::cannotLock);
        case FileLock::Outcome::heldElsewhere:
            break;
        }
        const auto holder = m_lock.holder();
        if (holder && !holder->onThisHost)
            return std::unexpected(SingleInstanceError::openElsewhere);
        // Nothing reaches an app here without a socket, nor an app that has started and listens
        // where this launch does not look: said at once, not after a wait.
        if (!socketCanExist()) {
            m_outOfReach = OutOfReach::noSocketHere;
            return std::unexpected(SingleInstanceError::unreachable);
        }
        if (const auto outOfReach = startedOutOfReach()) {
            m_outOfReach = *outOfReach;
            return std::unexpected(SingleInstanceError::unreachable);
        }
        switch (handOver(message, patience)) {
        case HandOver::delivered:
            return Role::Secondary;
        case HandOver::silent:
            if (m_stopWaiting)
                return std::unexpected(SingleInstanceError::stoppedWaiting);
            return std::unexpected(SingleInstanceError::notAnswering);
        case HandOver::holderGone:
            // Its lock is free, or another launch has taken it meanwhile.
            noteHolderEnded();
            continue;
        case HandOver::letGo:
            // The app is quitting: wait for it to go, once as long again, and take its place.
            if (!isQuitting(holder))
                patience.reachedAgain();
            quitting = holder;
            break;
        case HandOver::unreachable:
            // The app is starting and listens not yet, or could not listen, or has just quit (then
            // the lock is free on the next round and this launch takes its place). One that has
            // started and listens where this launch looks has stopped listening: it is quitting.
            if (holder && holder->started && !isQuitting(holder)) {
                patience.reachedAgain();
                quitting = holder;
            }
            break;
        }
        if (m_stopWaiting)
            return std::unexpected(SingleInstanceError::stoppedWaiting);
        // An app that has ended did not fail to answer: the next round finds its lock free, or the
        // launch that took it.
        const HolderState state = holderState();
        if (state == HolderState::gone) {
            noteHolderEnded();
        } else {
            const bool starting = state != HolderState::stopped && !isQuitting(holder) && !(holder && holder->started);
            if (starting)
                noteStillStarting(patience);
            if (patience.isOver(starting)) {
                m_gaveUpWhileStarting = starting;
                return std::unexpected(isQuitting(holder) ? SingleInstanceError::closing
                                                          : SingleInstanceError::notAnswering);
            }
        }
        QThread::msleep(retryPauseMs);
    }
}

void SingleInstance::noteHolderEnded() const
{
    qCInfo(lcSingleInstance).noquote() << "ℹ️ [SingleInstance] The app that held the data folder" + processOfHolder()
                                              + " has ended; looking at its lock again";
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
    keepLockFresh();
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
    m_listening = listening;
    if (!listening)
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Could not listen on" << m_socketPath
                                              << "; a later launch cannot reach this app and will say so";
}

void SingleInstance::keepLockFresh()
{
    // On the socket's thread, which never waits for anything but the next launch: a window busy
    // for minutes does not let another computer take the data folder for abandoned. A stand-in the
    // disk had no room for is tried again every moment, so that it is there as soon as there is
    // room: until then a launch from another computer would not see this app.
    constexpr std::chrono::seconds roomRetry{1};
    const auto nextPeriod = [this, roomRetry] {
        const bool waitingForRoom = !m_lock.hasStandIn() && m_lock.problem().step == FileLock::Problem::Step::standInNotMade
            && (m_lock.standInError() == ENOSPC || m_lock.standInError() == EDQUOT);
        return waitingForRoom ? std::min<std::chrono::milliseconds>(m_refreshPeriod, roomRetry) : m_refreshPeriod;
    };
    auto *timer = new QTimer;
    timer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, timer, &QObject::deleteLater);
    connect(timer, &QTimer::timeout, timer, [this, timer, nextPeriod] {
        if (!m_lock.refresh()) {
            timer->stop(); // told once
            warnOfRival();
            return;
        }
        timer->setInterval(nextPeriod());
    });
    QMetaObject::invokeMethod(timer, [timer, period = nextPeriod()] { timer->start(period); }, Qt::QueuedConnection);
}

void SingleInstance::markStarted()
{
    if (!m_listener)
        return;
    // Waits for the listener's thread, which never waits for anything but the next launch. The
    // stand-in tells later launches that this app is no longer starting, and where it listens.
    QMetaObject::invokeMethod(m_listener,
                              [this] {
                                  m_listener->markStarted();
                                  m_lock.announce(true, m_listening ? m_socketPath : QString());
                              },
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
    qCInfo(lcSingleInstance).noquote() << "ℹ️ [SingleInstance] Vemparisto is still starting on this data folder"
                                              + processOfHolder() + "; waiting for it";
    emit stillStarting(waitingHeading(), waitingMessage());
}

bool SingleInstance::socketCanExist() const
{
    // A socket anywhere another user could have made it is neither made nor asked: it could be theirs.
    return !m_socketPath.isEmpty() && LaunchSocket::isPrivateFolder(QFileInfo(m_socketPath).absolutePath());
}

SingleInstance::HolderState SingleInstance::holderState() const
{
    const auto holder = m_lock.holder();
    // The kernel's lock is held by a process that has not named itself yet: it has only just taken it.
    if (!holder)
        return HolderState::unnamed;
    if (!holder->onThisHost)
        return HolderState::running;
    switch (LocalProcess::state(holder->process, holder->startTicks)) {
    case LocalProcess::State::gone:
        return HolderState::gone;
    case LocalProcess::State::stopped:
        return HolderState::stopped;
    case LocalProcess::State::running:
        break;
    }
    return HolderState::running;
}

std::optional<SingleInstance::OutOfReach> SingleInstance::startedOutOfReach() const
{
    const auto holder = m_lock.holder();
    if (!holder || !holder->started || holderState() != HolderState::running)
        return std::nullopt;
    if (holder->socket.isEmpty())
        return OutOfReach::noSocketThere;
    // The same socket however its folder is named.
    const QFileInfo theirs(holder->socket);
    const QFileInfo ours(m_socketPath);
    const QString theirFolder = QFileInfo(theirs.path()).canonicalFilePath();
    const QString ourFolder = QFileInfo(ours.path()).canonicalFilePath();
    if (theirs.fileName() == ours.fileName() && !ourFolder.isEmpty() && theirFolder == ourFolder)
        return std::nullopt;
    return OutOfReach::otherSocket;
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray &message, Patience &patience)
{
    m_handed = Handed::no;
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
    // An app whose process has ended did not fail to answer: the launch looks at the lock again.
    bool holderWent = false;
    const auto keepWaiting = [&] {
        if (m_stopWaiting)
            return false;
        const HolderState state = holderState();
        if (state == HolderState::gone) {
            holderWent = true;
            return false;
        }
        const bool waitForStart = heard != Heard::started && state != HolderState::stopped;
        if (waitForStart && heard == Heard::starting)
            noteStillStarting(patience);
        if (!patience.isOver(waitForStart))
            return true;
        m_gaveUpWhileStarting = waitForStart;
        return false;
    };
    QByteArray line;
    // The next line, or how the hand-over ends without one.
    const auto nextLine = [&]() -> std::optional<HandOver> {
        switch (receiveLine(socket, &line, keepWaiting)) {
        case Received::whole:
            return std::nullopt;
        case Received::timedOut:
            if (!holderWent)
                return HandOver::silent; // what it was handed, it still has
            break;
        case Received::closed:
            break;
        }
        // Let go of, or gone with the app: nothing of this launch's is left with it.
        m_handed = Handed::no;
        return holderWent || holderState() == HolderState::gone ? HandOver::holderGone : HandOver::letGo;
    };
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::greeting) {
        m_handed = Handed::no;
        return HandOver::letGo;
    }
    socket.write(message);
    m_handed = Handed::maybe;
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::starting && line != LaunchWire::started) {
        m_handed = Handed::no;
        return HandOver::letGo;
    }
    heard = line == LaunchWire::starting ? Heard::starting : Heard::started;
    // Said once the listener has it: the app takes it once it has started (or answers again).
    m_handed = Handed::yes;
    patience.reachedAgain();
    if (const auto end = nextLine())
        return *end;
    if (line != LaunchWire::acknowledgement) {
        m_handed = Handed::no;
        return HandOver::letGo;
    }
    socket.disconnectFromServer();
    return HandOver::delivered;
}
