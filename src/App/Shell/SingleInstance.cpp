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

namespace {

// A path as the student reads it: "~" for the home folder.
QString shownPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QDir::toNativeSeparators(QStringLiteral("~") + path.mid(home.size()));
    return QDir::toNativeSeparators(path);
}

} // namespace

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
    bool letGo = false;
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
        if (const auto holder = m_lock.holder(); holder && !holder->onThisHost)
            return std::unexpected(SingleInstanceError::openElsewhere);
        // Nothing reaches an app here without a socket: said at once, not after a wait.
        if (!socketCanExist())
            return std::unexpected(SingleInstanceError::unreachable);
        switch (handOver(message, patience)) {
        case HandOver::delivered:
            return Role::Secondary;
        case HandOver::silent:
            if (m_stopWaiting)
                return std::unexpected(SingleInstanceError::stoppedWaiting);
            return std::unexpected(SingleInstanceError::notAnswering);
        case HandOver::letGo:
            // The app is quitting: wait for it to go, once as long again, and take its place.
            if (!letGo)
                patience.reachedAgain();
            letGo = true;
            break;
        case HandOver::unreachable:
            // The app is starting and listens not yet, or could not listen, or has just quit (then
            // the lock is free on the next round and this launch takes its place).
            break;
        }
        if (m_stopWaiting)
            return std::unexpected(SingleInstanceError::stoppedWaiting);
        const bool starting = !letGo && holderRuns();
        if (starting)
            noteStillStarting(patience);
        if (patience.isOver(starting)) {
            m_gaveUpAfter = patience.limit(starting);
            m_gaveUpWhileStarting = starting;
            return std::unexpected(letGo ? SingleInstanceError::closing : SingleInstanceError::notAnswering);
        }
        QThread::msleep(retryPauseMs);
    }
}

QString SingleInstance::processOfHolder() const
{
    const auto holder = m_lock.holder();
    return holder ? QStringLiteral(" (process %1)").arg(holder->process) : QString();
}

QString SingleInstance::notOpenedText() const
{
    if (m_addresses.isEmpty())
        return {};
    return (m_addresses.size() == 1 ? QStringLiteral("\n\nThis launch's address was not opened: %1")
                                    : QStringLiteral("\n\nThis launch's addresses were not opened: %1"))
        .arg(m_addresses.join(QStringLiteral(", ")));
}

QString SingleInstance::whyUnreachable() const
{
    if (!m_socketPath.isEmpty()) {
        return QStringLiteral("the folder its launch socket would be in (%1) is not yours alone. Switch to its "
                              "window; to have later launches reach it, make that folder yours alone (chmod 700) and "
                              "start Vemparisto again")
            .arg(shownPath(QFileInfo(m_socketPath).absolutePath()));
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!LaunchSocket::isPrivateFolder(runtime)) {
        return QStringLiteral("there is no runtime folder of yours alone ($XDG_RUNTIME_DIR) to reach it through, and "
                              "the path of its data folder (%1) is too long for one. Switch to its window; to have "
                              "later launches reach it, start Vemparisto from your desktop session")
            .arg(shownPath(m_dataFolder));
    }
    return QStringLiteral("the paths of the runtime folder (%1) and of the data folder (%2) are too long for the "
                          "address it would be reached by. Switch to its window")
        .arg(shownPath(runtime), shownPath(m_dataFolder));
}

QString SingleInstance::heading(SingleInstanceError error) const
{
    switch (error) {
    case SingleInstanceError::notAnswering:
        return m_gaveUpWhileStarting ? QStringLiteral("Vemparisto did not finish starting")
                                     : QStringLiteral("Vemparisto is not answering");
    case SingleInstanceError::closing:
        return QStringLiteral("Vemparisto was closing");
    case SingleInstanceError::openElsewhere:
        return QStringLiteral("Vemparisto is open on another computer");
    case SingleInstanceError::cannotLock:
        return QStringLiteral("Vemparisto cannot lock its data folder");
    case SingleInstanceError::unreachable:
        return QStringLiteral("Vemparisto is already open");
    case SingleInstanceError::stoppedWaiting:
        return QStringLiteral("Stopped waiting for Vemparisto");
    }
    return {};
}

QString SingleInstance::message(SingleInstanceError error) const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_gaveUpAfter).count();
    QString text;
    switch (error) {
    case SingleInstanceError::notAnswering:
        if (m_gaveUpWhileStarting) {
            text = QStringLiteral("Vemparisto has been starting on this data folder%1 for %2 seconds and has not "
                                  "finished. It may be stuck: quit it (or end that process), then start Vemparisto "
                                  "again.")
                       .arg(processOfHolder())
                       .arg(seconds);
        } else {
            text = QStringLiteral("Vemparisto is already open on this data folder%1 but did not answer within %2 "
                                  "seconds. Switch to its window, or quit it and start Vemparisto again.")
                       .arg(processOfHolder())
                       .arg(seconds);
        }
        break;
    case SingleInstanceError::closing:
        text = QStringLiteral("Vemparisto was closing on this data folder and could not take this launch. "
                              "Start Vemparisto again once it has closed.");
        break;
    case SingleInstanceError::openElsewhere: {
        const auto holder = m_lock.holder();
        const QString where = holder ? QStringLiteral(" (%1)").arg(holder->host) : QString();
        text = QStringLiteral("Vemparisto is already open on this data folder on another computer%1. "
                              "Quit it there, then start Vemparisto again.")
                   .arg(where);
        if (holder && holder->touchesStandIn) {
            const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(FileLock::refreshPeriod
                                                                                  * FileLock::stalePeriods)
                                     .count();
            text += QStringLiteral(" If that computer stopped without quitting it, the data folder is free again "
                                   "%1 minutes later.")
                        .arg(minutes);
        } else if (holder) {
            text += QStringLiteral(" If it is not open there any more, remove %1, then start Vemparisto again.")
                        .arg(shownPath(FileLock::standInPathFor(m_lock.path())));
        }
        break;
    }
    case SingleInstanceError::cannotLock:
        text = QStringLiteral("Vemparisto cannot lock its data folder (%1), so it cannot make sure it is open only "
                              "once on it. Check that the folder can be written, then start Vemparisto again.")
                   .arg(m_lock.errorString());
        break;
    case SingleInstanceError::unreachable:
        text = QStringLiteral("Vemparisto is already open on this data folder%1, but this launch cannot reach it: %2.")
                   .arg(processOfHolder(), whyUnreachable());
        break;
    case SingleInstanceError::stoppedWaiting:
        text = QStringLiteral("This launch stopped waiting for Vemparisto to finish starting.");
        break;
    }
    return text + notOpenedText();
}

QString SingleInstance::waitingHeading() const
{
    return QStringLiteral("Vemparisto is still starting");
}

QString SingleInstance::waitingMessage() const
{
    const QString then = m_addresses.isEmpty()
        ? QStringLiteral("its window comes to the front")
        : QStringLiteral("this launch hands it %1").arg(m_addresses.join(QStringLiteral(", ")));
    return QStringLiteral("Vemparisto is opening on this data folder%1 and is taking longer than usual. Once it has "
                          "started, %2.")
        .arg(processOfHolder(), then);
}

void SingleInstance::warnOfLockProblems(bool readOnly)
{
    const int cause = m_lock.standInError();
    const QString folder = shownPath(m_dataFolder);
    if (cause == ENOSPC || cause == EDQUOT) {
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The disk is full; running on the kernel's lock alone";
        emit warning(QStringLiteral("The disk is full"),
                     QStringLiteral("The disk that holds Vemparisto's data folder (%1) is full. Vemparisto has "
                                    "started, but what you change may not be saved until you free up some space.")
                         .arg(folder));
        return;
    }
    if (readOnly || cause == EROFS || ((cause == EACCES || cause == EPERM) && !QFileInfo(m_dataFolder).isWritable())) {
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] The data folder cannot be written";
        emit warning(QStringLiteral("The data folder cannot be written"),
                     QStringLiteral("Vemparisto cannot write to its data folder (%1). It has started, but nothing you "
                                    "change can be saved there. Check the folder's permissions, then start Vemparisto "
                                    "again.")
                         .arg(folder));
        return;
    }
    if (cause != 0)
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Running on the kernel's lock alone:"
                                              << m_lock.errorString();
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
    if (!listening)
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Could not listen on" << m_socketPath
                                              << "; a later launch cannot reach this app and will say so";
}

void SingleInstance::keepLockFresh()
{
    // On the socket's thread, which never waits for anything but the next launch: a window busy
    // for minutes does not let another computer take the data folder for abandoned.
    auto *timer = new QTimer;
    timer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, timer, &QObject::deleteLater);
    connect(timer, &QTimer::timeout, timer, [this, timer] {
        if (m_lock.refresh())
            return;
        timer->stop(); // told once
        qCWarning(lcSingleInstance).noquote() << "⚠️ [SingleInstance] Another app has taken the data folder's lock";
        emit warning(QStringLiteral("Vemparisto is open twice on this data folder"),
                     QStringLiteral("Vemparisto has been opened on this data folder (%1) on another computer while it "
                                    "was open here, perhaps while this computer was asleep. Quit Vemparisto here or "
                                    "there: changes made in both may overwrite each other.")
                         .arg(shownPath(m_dataFolder)));
    });
    QMetaObject::invokeMethod(timer, [timer, period = m_refreshPeriod] { timer->start(period); }, Qt::QueuedConnection);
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
    qCInfo(lcSingleInstance).noquote() << "ℹ️ [SingleInstance] Vemparisto is still starting on this data folder"
                                              + processOfHolder() + "; waiting for it";
    emit stillStarting(waitingHeading(), waitingMessage());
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
        if (m_stopWaiting)
            return false;
        const bool waitForStart = heard != Heard::started && holderRuns();
        if (waitForStart && heard == Heard::starting)
            noteStillStarting(patience);
        if (!patience.isOver(waitForStart))
            return true;
        m_gaveUpAfter = patience.limit(waitForStart);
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
