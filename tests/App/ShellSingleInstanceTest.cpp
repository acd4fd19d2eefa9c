// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One running app per data folder: the holder of the data folder's lock serves, and a later
// launch hands its command line over and exits, or says why it could not.
#include "App/Shell/LaunchListener.h"
#include "App/Shell/LaunchSocket.h"
#include "App/Shell/SingleInstance.h"
#include "Platform/LocalProcess.h"
#include "support/HangTimeout.h"
#include "support/LockRefusals.h"
#include "support/LogCapture.h"
#include "support/RuntimeFolders.h"
#include "support/ScopedEnvironment.h"
#include "support/ShortFolder.h"
#include "support/WithoutFileRightsOfRoot.h"
#include "support/web/WebWait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound and then abandoned, as a crashed run leaves it: the file is there, nobody listens.
void leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// A data folder and a socket of the test's own, in a folder whose path leaves room for a socket's
// address wherever the test's temporary folder is.
struct Folders
{
    ShortFolder root;
    QString data = root.filePath(QStringLiteral("data"));
    QString socket = root.filePath(QStringLiteral("app.socket"));

    std::unique_ptr<SingleInstance> instance() const { return std::make_unique<SingleInstance>(data, socket); }
};

// The running instance of `folders`.
std::unique_ptr<SingleInstance> runningIn(const Folders &folders)
{
    auto running = folders.instance();
    const auto role = running->claimOrHandOver({"vemparisto"});
    EXPECT_TRUE(role.has_value());
    EXPECT_EQ(role.value_or(SingleInstance::Role::Secondary), SingleInstance::Role::Primary);
    return running;
}

// A connection to the running instance that has been greeted.
void connectGreeted(QLocalSocket &socket, const QString &path)
{
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(hangTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return socket.bytesAvailable() >= qint64(std::strlen(LaunchWire::greeting)); }));
    EXPECT_EQ(socket.readAll(), QByteArray(LaunchWire::greeting));
}

using Claim = std::expected<SingleInstance::Role, SingleInstanceError>;

// A later launch on a thread of its own, as another process would be: the running instance takes
// a launch on this thread, which keeps turning while the launch waits for its acknowledgement.
Claim launchOn(const QString &data, const QString &socket, const QStringList &arguments,
               const WindowActivation::LaunchToken &token = {})
{
    Claim claim = std::unexpected(SingleInstanceError::notAnswering);
    std::atomic<bool> done = false;
    std::thread launch([&] {
        claim = SingleInstance(data, socket).claimOrHandOver(arguments, token);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    launch.join();
    return claim;
}

Claim launchOn(const Folders &folders, const QStringList &arguments, const WindowActivation::LaunchToken &token = {})
{
    return launchOn(folders.data, folders.socket, arguments, token);
}

} // namespace

TEST(ShellSingleInstance, ALaterLaunchHandsItsCommandLineAndTokenToTheRunningOne)
{
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    // Spaces, non-Latin letters and an empty argument arrive as they were given.
    const QStringList second{"vemparisto", "vemparisto://oauth/callback?code=a b", "", "Übung ключ"};
    const WindowActivation::LaunchToken token{QStringLiteral("wayland-token"), QStringLiteral("kwin-1_TIME42")};
    EXPECT_EQ(launchOn(folders, second, token), SingleInstance::Role::Secondary);

    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), second);
    EXPECT_EQ(received.at(0).at(1).value<WindowActivation::LaunchToken>(), token);
    // The socket and the lock file are the user's alone.
    for (const QString &path : {running->socketPath(), running->lockPath()}) {
        const QFileInfo file(path);
        EXPECT_TRUE(file.exists()) << path.toStdString();
        EXPECT_FALSE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
            << path.toStdString();
    }
}

// The lock, not the socket, says who serves: a socket file a crashed run left is the holder's to
// replace, and while the holder lives nobody else can take the data folder.
TEST(ShellSingleInstance, TheLockHolderServesAndASocketLeftByACrashedRunIsReplaced)
{
    const Folders folders;
    ASSERT_TRUE(QDir().mkpath(folders.data));
    leaveStaleSocket(folders.socket);

    auto running = runningIn(folders);
    FileLock other(running->lockPath());
    EXPECT_EQ(other.tryLock(), FileLock::Outcome::heldElsewhere);
    ASSERT_TRUE(other.holder().has_value());
    EXPECT_EQ(other.holder()->process, QCoreApplication::applicationPid());

    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    EXPECT_EQ(launchOn(folders, {"vemparisto", "vemparisto://x"}), SingleInstance::Role::Secondary);
    ASSERT_EQ(received.size(), 1);

    // Once the holder is gone the next launch serves.
    running.reset();
    EXPECT_EQ(other.tryLock(), FileLock::Outcome::acquired);
}

// Something that is not a launch of ours (a frame far over the limit, or one that does not hold a
// command line) is dropped, and the running instance still takes the next launch.
TEST(ShellSingleInstance, AMessageThatIsNoLaunchIsDroppedAndTheNextLaunchStillArrives)
{
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    const QByteArray noCommandLine = LaunchWire::encode({{}, {}}); // the token alone, no program
    for (const QByteArray &junk : {QByteArray(64 * 1024 + 8, 'x'), noCommandLine}) {
        QLocalSocket flood;
        connectGreeted(flood, running->socketPath());
        flood.write(junk);
        // The running instance cuts the connection.
        ASSERT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
    }

    const QStringList next{"vemparisto", "vemparisto://next"};
    EXPECT_EQ(launchOn(folders, next), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), next);
}

TEST(ShellSingleInstance, TheMessageKeepsEveryFieldAndRefusesWhatIsNotALaunch)
{
    const LaunchWire::Launch launch{{"vemparisto", "", "a\tb"}, {QString(), QStringLiteral("id_TIME1")}};
    const QByteArray framed = LaunchWire::encode(launch);
    const auto decoded = LaunchWire::decode(framed.sliced(4));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->arguments, launch.arguments);
    EXPECT_EQ(decoded->token, launch.token);

    for (const QByteArray &message : {QByteArray(), QByteArray("token\0id\0", 9), QByteArray("token\0id\0program", 16)})
        EXPECT_FALSE(LaunchWire::decode(message).has_value()) << message.toStdString();
}

// A launch still handing over when the app quits: its half-sent command line is not acted on,
// and nothing of the connection outlives the instance (run under LeakSanitizer).
TEST(ShellSingleInstance, AConnectionOpenWhenTheAppQuitsIsLetGo)
{
    const Folders folders;
    auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    QLocalSocket launch;
    connectGreeted(launch, running->socketPath());
    const QByteArray whole = LaunchWire::encode({{"vemparisto", "vemparisto://half"}, {}});
    launch.write(whole.first(whole.size() - 4));
    ASSERT_TRUE(launch.waitForBytesWritten(hangTimeoutMs));

    running.reset();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return launch.state() == QLocalSocket::UnconnectedState; }));
}

TEST(ShellSingleInstance, EachDataFolderHasItsOwnSocketInTheRuntimeFolderAndItsOwnLock)
{
    const OwnRuntimeFolder runtime;
    const QString a = SingleInstance::socketPathFor(QStringLiteral("/home/a/.local/share/Vemparisto"));
    const QString b = SingleInstance::socketPathFor(QStringLiteral("/tmp/test-data"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QDir(runtime.path()).absolutePath());
    EXPECT_EQ(SingleInstance::lockPathFor(QStringLiteral("/tmp/test-data")), QStringLiteral("/tmp/test-data/vemparisto.lock"));
}

namespace {

// Where the socket would be were it put in the shared temporary folder: a name anyone can compute.
QString sharedTemporarySocket(const QString &dataFolder)
{
    const QByteArray key = QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256).toHex().left(16);
    return QDir::tempPath() + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

} // namespace

// Without a runtime folder the socket goes into the data folder, which is the user's alone, never
// into the shared temporary folder; where even that path is too long for a socket's address the
// app runs without one.
TEST(ShellSingleInstance, WithoutARuntimeFolderTheSocketIsInTheDataFolderOrNowhere)
{
    const RefusedRuntimeFolder refused;
    ASSERT_TRUE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());
    // A data folder whose socket address fits, wherever the temporary folder of the run lies.
    const ShortFolder root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    EXPECT_EQ(SingleInstance::socketPathFor(data), data + QStringLiteral("/vemparisto.socket"));
    EXPECT_EQ(SingleInstance::socketPathFor(root.filePath(QString(120, u'd'))), QString());
}

// Another user who listens where the socket would be in the shared temporary folder hears
// nothing: a launch's command line, a sign-in code in it, reaches only the app.
TEST(ShellSingleInstance, ALaunchsArgumentsReachOnlyTheAppWhenQtGivesNoRuntimeFolder)
{
    ShortFolder root;
    const RefusedRuntimeFolder refused;
    const QString data = root.filePath(QStringLiteral("data"));
    auto running = std::make_unique<SingleInstance>(data);
    ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    // The other user made the file first.
    QLocalServer eavesdropper;
    QLocalServer::removeServer(sharedTemporarySocket(data));
    ASSERT_TRUE(eavesdropper.listen(sharedTemporarySocket(data)));
    const QStringList second{"vemparisto", "vemparisto://oauth/callback?code=SECRETCODE"};
    EXPECT_EQ(launchOn(data, {}, second), SingleInstance::Role::Secondary);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), second);
    EXPECT_FALSE(eavesdropper.hasPendingConnections() || eavesdropper.waitForNewConnection(0));

    // The socket's folder is the user's alone.
    const QFileInfo socket(running->socketPath());
    ASSERT_TRUE(socket.exists()) << running->socketPath().toStdString();
    const QFileInfo folder(socket.absolutePath());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    EXPECT_FALSE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther));
    EXPECT_FALSE(running->socketPath().startsWith(refused.temporaryFolder()));
}

// A socket in a folder others may write is not asked, even if something answers there.
TEST(ShellSingleInstance, ASocketInAFolderOthersMayWriteIsNeverAsked)
{
    ShortFolder root;
    const QString shared = root.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther);
    const QString socketPath = shared + QStringLiteral("/app.socket");
    const QString data = root.filePath(QStringLiteral("data"));
    SingleInstance running(data, socketPath);
    ASSERT_EQ(running.claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    QLocalServer stranger;
    QLocalServer::removeServer(socketPath);
    ASSERT_TRUE(stranger.listen(socketPath));

    // The launch finds nobody to hand over to and says so at once, naming the address it carried
    // (without its secret part), which was not opened.
    SingleInstance launch(data, socketPath);
    EXPECT_EQ(launch.claimOrHandOver({"vemparisto", "vemparisto://x?code=SECRET"}),
              std::unexpected(SingleInstanceError::unreachable));
    const QString message = launch.message(SingleInstanceError::unreachable);
    EXPECT_TRUE(message.contains(QStringLiteral("cannot reach it"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("address was not opened: vemparisto://x"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("SECRET"))) << message.toStdString();
    EXPECT_FALSE(stranger.hasPendingConnections() || stranger.waitForNewConnection(0));
}

// On a file system that gives no locks (ENOLCK) the data folder still has one app: a later launch
// hands over to it, as anywhere else.
TEST(ShellSingleInstance, WhereTheFileSystemGivesNoLocksThereIsStillOneApp)
{
    FileLock::setLockCallForTesting(&LockRefusals::refuseAll);
    const auto restore = qScopeGuard([] { FileLock::setLockCallForTesting(nullptr); });
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    EXPECT_EQ(launchOn(folders, {"vemparisto", "vemparisto://no-locks"}), SingleInstance::Role::Secondary);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"vemparisto", "vemparisto://no-locks"}));
}

// A launch is acknowledged once the app has taken it, not when it arrives: when the app notes it
// the launch is still waiting.
TEST(ShellSingleInstance, ALaunchIsAcknowledgedOnlyOnceTheAppHasTakenIt)
{
    const Folders folders;
    const auto running = runningIn(folders);
    running->markStarted();
    QLocalSocket launch;
    QByteArray receivedBeforeTaken = "(not taken)";
    QObject::connect(running.get(), &SingleInstance::launchReceived, running.get(), [&] {
        launch.waitForReadyRead(0);
        receivedBeforeTaken = launch.readAll();
    });
    connectGreeted(launch, running->socketPath());
    launch.write(LaunchWire::encode({{"vemparisto", "vemparisto://taken"}, {}}));
    ASSERT_TRUE(launch.waitForBytesWritten(hangTimeoutMs));
    QByteArray received;
    const QByteArray whole = QByteArray(LaunchWire::started) + LaunchWire::acknowledgement;
    ASSERT_TRUE(waitUntil([&] {
        received += launch.readAll();
        return receivedBeforeTaken + received == whole || received.size() > whole.size();
    })) << received.toStdString();
    // At most the listener's word that the app has started, never the acknowledgement.
    EXPECT_FALSE(receivedBeforeTaken.contains(LaunchWire::acknowledgement));
    EXPECT_EQ(receivedBeforeTaken + received, whole);
}

// A launch that arrives while the app quits is not acknowledged: it waits for the app to go and
// becomes the app itself, with its address.
TEST(ShellSingleInstance, ALaunchThatArrivesWhileTheAppQuitsTakesItsPlace)
{
    const Folders folders;
    auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    // A launch the listener has read but the app has not taken yet.
    QLocalSocket inFlight;
    connectGreeted(inFlight, running->socketPath());
    inFlight.write(LaunchWire::encode({{"vemparisto", "vemparisto://in-flight"}, {}}));
    ASSERT_TRUE(inFlight.waitForBytesWritten(hangTimeoutMs));
    running->stopServing();
    ASSERT_TRUE(waitUntil([&] { return inFlight.state() == QLocalSocket::UnconnectedState; }));
    // At most the listener's word that the app is starting: never an acknowledgement.
    const QByteArray answered = inFlight.readAll();
    EXPECT_TRUE(answered.isEmpty() || answered == LaunchWire::starting) << answered.toStdString();
    EXPECT_TRUE(received.isEmpty());

    std::optional<std::expected<SingleInstance::Role, SingleInstanceError>> role;
    auto later = folders.instance();
    std::thread launch([&] { role = later->claimOrHandOver({"vemparisto", "vemparisto://late"}); });
    running.reset();
    launch.join();
    EXPECT_EQ(role, SingleInstance::Role::Primary);
}

namespace {

// A later launch on a thread of its own that waits `answer` for an app that has started and
// `start` for one that is starting.
class PatientLaunch
{
public:
    PatientLaunch(const Folders &folders, const QStringList &arguments, std::chrono::milliseconds answer,
                  std::chrono::milliseconds start)
        : PatientLaunch(folders.data, folders.socket, arguments, answer, start)
    {
    }
    // One that looks for the app on `socket`.
    PatientLaunch(const QString &data, const QString &socket, const QStringList &arguments,
                  std::chrono::milliseconds answer, std::chrono::milliseconds start)
        : m_launch(std::make_unique<SingleInstance>(data, socket))
    {
        m_launch->setPatienceForTesting(answer, start);
        // Told on the launch's thread, as the window of a launch is told.
        QObject::connect(m_launch.get(), &SingleInstance::stillStarting, [this](const QString &, const QString &message) {
            std::lock_guard lock(m_mutex);
            m_waitingMessage = message;
        });
        m_thread = std::thread([this, arguments] {
            const Claim claim = m_launch->claimOrHandOver(arguments);
            std::lock_guard lock(m_mutex);
            m_claim = claim;
            m_message = claim ? QString() : m_launch->message(claim.error());
        });
    }
    ~PatientLaunch()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool done() const
    {
        std::lock_guard lock(m_mutex);
        return m_claim.has_value();
    }
    Claim claim() const
    {
        std::lock_guard lock(m_mutex);
        return m_claim.value_or(std::unexpected(SingleInstanceError::cannotLock));
    }
    QString message() const
    {
        std::lock_guard lock(m_mutex);
        return m_message;
    }
    // What the launch told the student while it waited for an app still starting; empty before.
    QString waitingMessage() const
    {
        std::lock_guard lock(m_mutex);
        return m_waitingMessage;
    }
    void stopWaiting() { m_launch->stopWaiting(); }
    // The launch itself: the app, once it has become one. Read once it is done.
    SingleInstance &instance() const { return *m_launch; }

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<SingleInstance> m_launch;
    std::optional<Claim> m_claim;
    QString m_message;
    QString m_waitingMessage;
    std::thread m_thread;
};

// Waits for `condition` while this thread takes no events, as the thread of an app that is busy
// (starting, or hung) would.
template<typename Condition>
bool waitBusy(Condition condition)
{
    QDeadlineTimer deadline(hangTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

constexpr std::chrono::milliseconds noPatience{1};
constexpr std::chrono::milliseconds allPatience{hangTimeoutMs};

} // namespace

// An app that is still starting (its process runs and it has not said it has started) is waited
// for well past the time an app that has started gets: the launch goes to it once it takes
// launches.
TEST(ShellSingleInstance, ALaunchWaitsForAnAppThatIsStillStarting)
{
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    const LogCapture log;

    const PatientLaunch launch(folders, {"vemparisto", "vemparisto://while-starting?code=SECRET"}, noPatience, allPatience);
    // The app's thread takes nothing until the launch says it waits on past the answer time: to
    // the student too, naming the address it will hand over (without its secret part).
    ASSERT_TRUE(waitBusy([&] { return launch.done() || !launch.waitingMessage().isEmpty(); }));
    EXPECT_FALSE(launch.done()) << launch.message().toStdString();
    EXPECT_FALSE(log.linesContaining("still starting").isEmpty());
    EXPECT_TRUE(launch.waitingMessage().contains(QStringLiteral("this launch hands it vemparisto://while-starting")))
        << launch.waitingMessage().toStdString();
    EXPECT_FALSE(launch.waitingMessage().contains(QStringLiteral("SECRET")));

    ASSERT_TRUE(waitUntil([&] { return launch.done(); }));
    EXPECT_EQ(launch.claim(), SingleInstance::Role::Secondary) << launch.message().toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"vemparisto", "vemparisto://while-starting?code=SECRET"}));
}

// A launch that waits for an app still starting stops when the student says so, whether the app
// listens yet or not, and says that it stopped and what becomes of its address: an app that
// listens has it already and opens it once it has started (and does), one that listens not yet
// never gets it.
TEST(ShellSingleInstance, ALaunchStopsWaitingWhenTold)
{
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "the app listens" : "the app listens not yet");
        const Folders folders;
        ASSERT_TRUE(QDir().mkpath(folders.data));
        std::unique_ptr<SingleInstance> running;
        std::unique_ptr<FileLock> holder;
        if (listening) {
            running = runningIn(folders);
        } else {
            holder = std::make_unique<FileLock>(SingleInstance::lockPathFor(folders.data));
            ASSERT_EQ(holder->tryLock(), FileLock::Outcome::acquired);
        }
        std::optional<QSignalSpy> received;
        if (running)
            received.emplace(running.get(), &SingleInstance::launchReceived);
        // This thread takes no events: the app takes nothing meanwhile.
        PatientLaunch launch(folders, {"vemparisto", "vemparisto://given-up"}, noPatience, allPatience);
        ASSERT_TRUE(waitBusy([&] { return launch.done() || !launch.waitingMessage().isEmpty(); }));
        launch.stopWaiting();
        ASSERT_TRUE(waitBusy([&] { return launch.done(); }));
        EXPECT_EQ(launch.claim(), std::unexpected(SingleInstanceError::stoppedWaiting));
        const QString said = listening ? QStringLiteral("Vemparisto (process %1) has this launch's address and opens it once "
                                                        "it has started: vemparisto://given-up")
                                             .arg(QCoreApplication::applicationPid())
                                       : QStringLiteral("This launch's address was not opened: vemparisto://given-up");
        EXPECT_TRUE(launch.message().contains(said)) << launch.message().toStdString();
        // As it said: the app that had it opens it once it runs on.
        if (running) {
            running->markStarted();
            EXPECT_TRUE(waitUntil([&] { return received->size() == 1; }));
        }
    }
}

// A plain launch (no address) that stops waiting for an app still starting says that app comes to
// the front once it has started: it has the launch.
TEST(ShellSingleInstance, APlainLaunchThatStopsWaitingSaysTheAppComesToTheFront)
{
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    PatientLaunch launch(folders, {"vemparisto"}, noPatience, allPatience);
    ASSERT_TRUE(waitBusy([&] { return launch.done() || !launch.waitingMessage().isEmpty(); }));
    launch.stopWaiting();
    ASSERT_TRUE(waitBusy([&] { return launch.done(); }));
    EXPECT_EQ(launch.claim(), std::unexpected(SingleInstanceError::stoppedWaiting));
    EXPECT_TRUE(launch.message().endsWith(QStringLiteral("Vemparisto (process %1) has this launch and comes to the front once "
                                                         "it has started.")
                                              .arg(QCoreApplication::applicationPid())))
        << launch.message().toStdString();
    EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
}

// An app that holds the data folder and listens not yet (it has only just taken the lock) is
// starting too; here it goes away instead, and the launch takes its place.
TEST(ShellSingleInstance, ALaunchWaitsForAnAppThatHoldsTheDataFolderAndListensNotYet)
{
    const Folders folders;
    ASSERT_TRUE(QDir().mkpath(folders.data));
    auto holder = std::make_unique<FileLock>(SingleInstance::lockPathFor(folders.data));
    ASSERT_EQ(holder->tryLock(), FileLock::Outcome::acquired);
    const LogCapture log;

    const PatientLaunch launch(folders, {"vemparisto"}, noPatience, allPatience);
    ASSERT_TRUE(waitUntil([&] { return launch.done() || !log.linesContaining("still starting").isEmpty(); }));
    EXPECT_FALSE(launch.done()) << launch.message().toStdString();

    holder.reset();
    ASSERT_TRUE(waitUntil([&] { return launch.done(); }));
    EXPECT_EQ(launch.claim(), SingleInstance::Role::Primary) << launch.message().toStdString();
}

// An app that has started and then takes no launch (hung), and one that hangs while it starts:
// each is given up on, the first after the answer time, the second after the start time, and the
// launch says which it was, names the process it waited for and that the app has its address.
TEST(ShellSingleInstance, AnAppThatHangsIsToldApartFromOneThatStarts)
{
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "hung after it started" : "hung while it started");
        const Folders folders;
        const auto running = runningIn(folders);
        if (started)
            running->markStarted();
        const PatientLaunch launch(folders, {"vemparisto", "vemparisto://to-a-hung-app"}, noPatience,
                                   started ? allPatience : std::chrono::milliseconds(300));
        ASSERT_TRUE(waitBusy([&] { return launch.done(); }));
        EXPECT_EQ(launch.claim(), std::unexpected(SingleInstanceError::notAnswering));
        const QString said = started ? QStringLiteral("already open on this data folder (process %1) but did not answer")
                                     : QStringLiteral("has been starting on this data folder (process %1) for");
        EXPECT_TRUE(launch.message().contains(said.arg(QCoreApplication::applicationPid()))) << launch.message().toStdString();
        // The app was handed it before it hung, and takes it once it goes on.
        const QString then = started ? QStringLiteral("once it answers again") : QStringLiteral("once it has started");
        EXPECT_TRUE(launch.message().contains(QStringLiteral("has this launch's address and opens it %1: vemparisto://to-a-hung-app")
                                                  .arg(then)))
            << launch.message().toStdString();
        // As it said: the app takes the launch once it runs again; the launch has gone, and nothing breaks.
        QSignalSpy received(running.get(), &SingleInstance::launchReceived);
        EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
    }
}

// The data folder reached through a link is the same folder: the same lock and the same socket,
// so a launch made through the link reaches the app.
TEST(ShellSingleInstance, ThroughALinkToTheDataFolderALaunchReachesTheApp)
{
    const OwnRuntimeFolder runtime;
    ShortFolder root;
    const QString data = root.filePath(QStringLiteral("data"));
    const QString link = root.filePath(QStringLiteral("link-to-data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::link(data, link));
    EXPECT_EQ(SingleInstance::socketPathFor(link), SingleInstance::socketPathFor(data));

    auto running = std::make_unique<SingleInstance>(data);
    ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    EXPECT_EQ(launchOn(link, {}, {"vemparisto", "vemparisto://through-the-link"}), SingleInstance::Role::Secondary);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"vemparisto", "vemparisto://through-the-link"}));
}

// A socket path passes the check exactly when the listener can listen there, at the lengths
// around the limit of a socket's address and for both names the socket has.
TEST(ShellSingleInstance, TheSocketPathCheckMatchesWhatListeningAccepts)
{
    ShortFolder root;
    const QString base = root.path() + QStringLiteral("/");
    for (const QString &name : {QStringLiteral("vemparisto-0123456789abcdef.socket"), QStringLiteral("vemparisto.socket")}) {
        for (qsizetype length = 104; length <= 109; ++length) {
            SCOPED_TRACE(name.toStdString() + ", " + std::to_string(length) + " bytes");
            const QString folder = base + QString(length - base.size() - name.size() - 1, u'f');
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + u'/' + name;
            ASSERT_EQ(QFile::encodeName(path).size(), length);
            LaunchListener listener([](const LaunchWire::Launch &, quint64) {});
            EXPECT_EQ(LaunchSocket::fitsAddress(path), listener.listen(path));
            EXPECT_EQ(LaunchSocket::fitsAddress(path), length <= 106);
        }
    }
}

// Where the socket's path in the runtime folder is one byte too long to listen on, the socket is
// in the data folder, and a later launch reaches the app there.
TEST(ShellSingleInstance, ARuntimeSocketPathTooLongToListenOnLeavesTheDataFolders)
{
    ShortFolder root;
    // "/vemparisto-" and 16 hexadecimal digits and ".socket" after it make 107 bytes.
    const QString runtime = root.filePath(QString(107 - 35 - root.path().size() - 1, u'r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime);
    const QString data = root.filePath(QStringLiteral("data"));

    auto running = std::make_unique<SingleInstance>(data);
    ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    EXPECT_EQ(running->socketPath(), QFileInfo(data).canonicalFilePath() + QStringLiteral("/vemparisto.socket"));
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    EXPECT_EQ(launchOn(data, {}, {"vemparisto", "vemparisto://x"}), SingleInstance::Role::Secondary);
    EXPECT_EQ(received.size(), 1);
}

namespace {

// A holder's record as this computer writes it, with `edit` applied to its lines.
QByteArray recordEdited(const std::function<void(QList<QByteArray> &)> &edit)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("model.lock"));
    FileLock model(path);
    EXPECT_EQ(model.tryLock(), FileLock::Outcome::acquired);
    QFile written(FileLock::standInPathFor(path));
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = written.readAll().split('\n');
    edit(lines);
    return lines.join('\n');
}

void putFile(const QString &path, const QByteArray &bytes, std::chrono::seconds age = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const timespec then{std::time(nullptr) - age.count(), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A stand-in of another computer's app, last touched `age` ago; `earlierVersion`: as the version
// before this one wrote it, which never touched it.
std::function<void(const QString &data)> anotherComputersApp(std::chrono::seconds age, bool earlierVersion = false)
{
    return [age, earlierVersion](const QString &data) {
        putFile(FileLock::standInPathFor(SingleInstance::lockPathFor(data)), recordEdited([earlierVersion](auto &lines) {
                    lines[2] = "lab-computer-7";
                    lines[6] = "kernel";
                    if (earlierVersion)
                        lines = lines.first(7) << QByteArray();
                }),
                age);
    };
}

// Where a launch's folder keeps what the kernel's lock does not tell: locks that stay on each
// computer (an app on another computer holds the kernel's lock there, not here), none at all, or
// none for the data folder while the runtime folder, where launches take turns, is local.
enum class Locks { here, refused, refusedButTheTurn };

// A launch on this computer has looked at the data folder already, and this computer's clock has
// moved on by `later` since.
std::function<void(const QString &data)> lookedAt(std::chrono::seconds later)
{
    return [later](const QString &data) {
        FileLock(SingleInstance::lockPathFor(data)).tryLock();
        FileLock::setClockOffsetForTesting(later);
    };
}

} // namespace

// How a launch meets its data folder, each in a folder of its own, as its process would: it
// starts on the kernel's lock alone where the stand-in cannot be made, read or replaced (saying so
// where the student can do something, naming the folder at fault), it takes another computer's
// stand-in only once this computer has seen it untouched for five minutes by its own clock (and
// says when that is), and it takes over an abandoned stand-in also where every lock is refused.
// A launch that cannot lock the data folder names the file, folder or process in the way.
TEST(ShellSingleInstance, HowALaunchMeetsItsDataFolder)
{
    // Where launches take turns to replace a stand-in.
    const OwnRuntimeFolder runtime;
    const QString ended = [] {
        QProcess process;
        process.start(QStringLiteral("true"), {});
        process.waitForFinished();
        return QString::number(process.processId());
    }();
    const auto leftByAnAppThatHasGone = [&ended](const QString &data) {
        putFile(FileLock::standInPathFor(SingleInstance::lockPathFor(data)),
                recordEdited([&ended](auto &lines) { lines[0] = ended.toUtf8(); }));
    };
    const auto noRoomInTheRuntimeFolder = [leftByAnAppThatHasGone](const QString &data) {
        leftByAnAppThatHasGone(data);
        FileLock::setMakeFailureForTesting([](const QString &path) { return path.contains("/vemparisto-takeover-") ? ENOSPC : 0; });
    };
    std::vector<int> heldTurns;
    const auto anotherLaunchStuckInTheTurn = [&](const QString &data) {
        leftByAnAppThatHasGone(data);
        FileLock::setTurnWaitForTesting(std::chrono::milliseconds(50));
        const QString turn = FileLock::takeoverTurnFor(SingleInstance::lockPathFor(data)) + QStringLiteral(".lock");
        const int descriptor = ::open(QFile::encodeName(turn).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
        heldTurns.push_back(descriptor);
    };
    constexpr auto allPeriods = FileLock::refreshPeriod * FileLock::stalePeriods;
    const QString thisProcess = QString::number(QCoreApplication::applicationPid());
    const struct
    {
        const char *name;
        Locks locks;
        std::function<void(const QString &data)> leave;
        Claim expected;
        QString warningTitle;  // told in the window; empty: nothing
        QString said;          // in the message of a launch that does not start
    } cases[] = {
        {"a full disk", Locks::here,
         [](const QString &) {
             FileLock::setMakeFailureForTesting([](const QString &path) { return path.endsWith(".host") ? ENOSPC : 0; });
         },
         SingleInstance::Role::Primary, QStringLiteral("The disk is full"), {}},
        {"another computer's app, touched lately, its locks staying there", Locks::here,
         anotherComputersApp(FileLock::refreshPeriod), std::unexpected(SingleInstanceError::openElsewhere), {},
         QStringLiteral("on another computer (lab-computer-7). Quit it there, then start Vemparisto again. If that "
                        "computer stopped without quitting it, the data folder is free again in 5 minutes.")},
        {"another computer's app whose time is an hour old, seen for the first time", Locks::here,
         anotherComputersApp(std::chrono::hours(1)), std::unexpected(SingleInstanceError::openElsewhere), {},
         QStringLiteral("free again in 5 minutes.")},
        {"another computer's app six minutes behind this computer's clock, touched lately", Locks::here,
         anotherComputersApp(FileLock::refreshPeriod + std::chrono::minutes(6)),
         std::unexpected(SingleInstanceError::openElsewhere), {}, QStringLiteral("free again in 5 minutes.")},
        {"another computer's app, seen untouched four minutes ago", Locks::here,
         [](const QString &data) {
             anotherComputersApp(FileLock::refreshPeriod)(data);
             lookedAt(std::chrono::minutes(4))(data);
         },
         std::unexpected(SingleInstanceError::openElsewhere), {}, QStringLiteral("free again in 1 minute.")},
        {"another computer's app, seen untouched five minutes ago", Locks::here,
         [](const QString &data) {
             anotherComputersApp(FileLock::refreshPeriod)(data);
             lookedAt(allPeriods)(data);
         },
         SingleInstance::Role::Primary, {}, {}},
        {"another computer's app of an earlier version", Locks::here,
         anotherComputersApp(FileLock::refreshPeriod * 100, true), std::unexpected(SingleInstanceError::openElsewhere), {},
         QStringLiteral("If it is not open there any more, remove")},
        {"an app that has gone, every lock refused", Locks::refused, leftByAnAppThatHasGone, SingleInstance::Role::Primary,
         {}, {}},
        {"an app that has gone, no room for the turn in the runtime folder, the kernel's lock here", Locks::here,
         noRoomInTheRuntimeFolder, SingleInstance::Role::Primary, QStringLiteral("The runtime folder is full"), {}},
        {"an app that has gone, no room for the turn in the runtime folder, no lock for the data folder",
         Locks::refusedButTheTurn, noRoomInTheRuntimeFolder, std::unexpected(SingleInstanceError::cannotLock), {},
         QStringLiteral("your runtime folder (%1) has no room for a new file").arg(qEnvironmentVariable("XDG_RUNTIME_DIR"))},
        {"an app that has gone, another launch stuck in the turn, the kernel's lock here", Locks::here,
         anotherLaunchStuckInTheTurn, SingleInstance::Role::Primary, {}, {}},
        {"an app that has gone, another launch stuck in the turn, no lock for the data folder", Locks::refusedButTheTurn,
         anotherLaunchStuckInTheTurn, std::unexpected(SingleInstanceError::cannotLock), {},
         QStringLiteral("another launch of Vemparisto on this computer (process %1) has been replacing its lock file "
                        "(%2) for over 5 seconds. If it is stuck, end that process (kill %1)")
             .arg(thisProcess, QStringLiteral("%1"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Folders folders;
        ASSERT_TRUE(QDir().mkpath(folders.data));
        const auto restore = qScopeGuard([&heldTurns] {
            FileLock::setLockCallForTesting(nullptr);
            FileLock::setMakeFailureForTesting({});
            FileLock::setClockOffsetForTesting({});
            FileLock::setTurnWaitForTesting(FileLock::turnWait);
            for (const int descriptor : heldTurns)
                ::close(descriptor);
            heldTurns.clear();
        });
        c.leave(folders.data);
        if (c.locks == Locks::refused)
            FileLock::setLockCallForTesting(&LockRefusals::refuseAll);
        else if (c.locks == Locks::refusedButTheTurn)
            FileLock::setLockCallForTesting(&LockRefusals::refuseAllButTheTurn);
        auto launch = folders.instance();
        QSignalSpy warnings(launch.get(), &SingleInstance::warning);
        const Claim claim = launch->claimOrHandOver({"vemparisto", "vemparisto://x"});
        EXPECT_EQ(claim, c.expected);
        if (!claim) {
            const QString message = launch->message(claim.error());
            EXPECT_TRUE(message.contains(QString(c.said).replace(QStringLiteral("%1"), FileLock::standInPathFor(launch->lockPath()))))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("address was not opened: vemparisto://x"))) << message.toStdString();
        }
        ASSERT_EQ(warnings.size(), c.warningTitle.isEmpty() ? 0 : 1);
        if (!c.warningTitle.isEmpty())
            EXPECT_EQ(warnings.at(0).at(0).toString(), c.warningTitle);
    }
}

// A data folder the student made read-only (0500): the first launch starts without the lock and
// says the folder cannot be written; a second launch goes to it rather than open a second window.
// (The launches run without root's rights over files, as a student's do.)
TEST(ShellSingleInstance, ALaterLaunchOnAReadOnlyDataFolderGoesToTheOpenApp)
{
    const Folders folders;
    ASSERT_TRUE(QDir().mkpath(folders.data));
    ASSERT_TRUE(QFile::setPermissions(folders.data, QFile::ReadOwner | QFile::ExeOwner));
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(folders.data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    auto running = folders.instance();
    QSignalSpy warnings(running.get(), &SingleInstance::warning);
    Claim first = std::unexpected(SingleInstanceError::cannotLock);
    std::thread([&] {
        const WithoutFileRightsOfRoot asAStudent;
        first = running->claimOrHandOver({"vemparisto"});
    }).join();
    ASSERT_EQ(first, SingleInstance::Role::Primary);
    ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("The data folder cannot be written"));
    EXPECT_FALSE(QFileInfo::exists(running->lockPath()));

    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    Claim second = std::unexpected(SingleInstanceError::cannotLock);
    std::atomic<bool> done = false;
    std::thread later([&] {
        const WithoutFileRightsOfRoot asAStudent;
        second = SingleInstance(folders.data, folders.socket).claimOrHandOver({"vemparisto", "vemparisto://read-only"});
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    later.join();
    EXPECT_EQ(second, SingleInstance::Role::Secondary);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"vemparisto", "vemparisto://read-only"}));
}

// The app keeps its lock's stand-in fresh from the socket's thread, however long its window is
// busy: another computer never takes it for abandoned.
TEST(ShellSingleInstance, TheAppKeepsItsStandInFreshWhileItsWindowIsBusy)
{
    const Folders folders;
    auto running = folders.instance();
    running->setRefreshPeriodForTesting(std::chrono::milliseconds(10));
    ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    const QString standIn = FileLock::standInPathFor(running->lockPath());
    const QByteArray record = [&] {
        QFile file(standIn);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(record.isEmpty());
    putFile(standIn, record, FileLock::refreshPeriod * (FileLock::stalePeriods + 1));
    const qint64 setBack = QFileInfo(standIn).lastModified().toSecsSinceEpoch();
    // This thread takes no events meanwhile.
    EXPECT_TRUE(waitBusy([&] { return QFileInfo(standIn).lastModified().toSecsSinceEpoch() > setBack; }));
}

// Another app's stand-in in the place of the app's own: the app says it is open twice, and where
// the other is, on this computer (naming its process) or on another one.
TEST(ShellSingleInstance, AnAppWhoseStandInAnotherTookSaysWhereTheOtherIs)
{
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted(hangTimeoutMs));
    const auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(hangTimeoutMs);
    });
    const QByteArray otherProcess = QByteArray::number(other.processId());
    const struct
    {
        const char *name;
        std::function<void(QList<QByteArray> &lines)> edit;
        QString said;
    } cases[] = {
        {"a process of this computer",
         [&](QList<QByteArray> &lines) {
             lines[0] = otherProcess;
             lines[5] = QByteArray::number(LocalProcess::startTicks(other.processId()).value_or(0));
         },
         QStringLiteral("a second time on this data folder (%1) on this computer (process %2) while it was open here")},
        {"another computer's app", [](QList<QByteArray> &lines) { lines[2] = "lab-computer-7"; },
         QStringLiteral("on this data folder (%1) on another computer (lab-computer-7) while it was open here")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Folders folders;
        auto running = folders.instance();
        running->setRefreshPeriodForTesting(std::chrono::milliseconds(10));
        QSignalSpy warnings(running.get(), &SingleInstance::warning);
        ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
        // Put in place whole, as a holder makes it: the app's touches go on meanwhile.
        const QString standIn = FileLock::standInPathFor(running->lockPath());
        putFile(standIn + QStringLiteral(".other"), recordEdited(c.edit));
        ASSERT_EQ(::rename(QFile::encodeName(standIn + QStringLiteral(".other")).constData(),
                           QFile::encodeName(standIn).constData()),
                  0);
        ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }));
        EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("Vemparisto is open twice on this data folder"));
        const QString message = warnings.at(0).at(1).toString();
        // The folder as the student reads it: "~" for the home folder, wherever that is.
        const QString home = QDir::homePath();
        const QString shown = folders.data.startsWith(home + u'/') ? u'~' + folders.data.mid(home.size()) : folders.data;
        const QString said = QString(c.said).replace(QStringLiteral("%1"), shown).replace(QStringLiteral("%2"), QString::fromUtf8(otherProcess));
        EXPECT_TRUE(message.contains(said)) << message.toStdString();
    }
}

// Where no socket can be made (no runtime folder of the user's alone, a data folder whose path is
// too long for one), a later launch says at once that it cannot reach the open app, why, and which
// address it did not open.
TEST(ShellSingleInstance, WithoutASocketALaterLaunchSaysAtOnceItCannotReachTheApp)
{
    const RefusedRuntimeFolder refused;
    QTemporaryDir root;
    const QString data = root.filePath(QString(120, u'd'));
    auto running = std::make_unique<SingleInstance>(data);
    ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    ASSERT_TRUE(running->socketPath().isEmpty());

    SingleInstance launch(data);
    EXPECT_EQ(launch.claimOrHandOver({"vemparisto", "vemparisto://oauth/callback?code=SECRETCODE"}),
              std::unexpected(SingleInstanceError::unreachable));
    const QString message = launch.message(SingleInstanceError::unreachable);
    EXPECT_TRUE(message.contains(QStringLiteral("(process %1), but this launch cannot reach it: there is no runtime folder")
                                     .arg(QCoreApplication::applicationPid())))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("address was not opened: vemparisto://oauth/callback"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("SECRETCODE")));
}

// An app and a later launch that look for the socket in different places (another login session:
// ssh, su, sudo; an XDG_RUNTIME_DIR naming a folder missing on one side, so that one socket is in
// the data folder): once the app has started, the launch says at once that it cannot reach it,
// where the app listens and where it looked, and keeps its address for the student; while the app
// still starts, the launch waits and says so as soon as the start is over. Both ways round.
TEST(ShellSingleInstance, ALaunchLookingElsewhereSaysAtOnceItCannotReachAnAppThatHasStarted)
{
    const ShortFolder root;
    const QString data = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString inRuntime = root.filePath(QStringLiteral("run-a/vemparisto-0123456789abcdef.socket"));
    const QString inOtherRuntime = root.filePath(QStringLiteral("run-b/vemparisto-0123456789abcdef.socket"));
    const QString inData = data + QStringLiteral("/vemparisto.socket");
    for (const QString &folder : {data, root.filePath(QStringLiteral("run-a")), root.filePath(QStringLiteral("run-b"))}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const struct
    {
        const char *name;
        QString app;
        QString launch;
    } cases[] = {
        {"another session's runtime folder", inRuntime, inOtherRuntime},
        {"the app in its runtime folder, the launch without one", inRuntime, inData},
        {"the app without a runtime folder, the launch in its own", inData, inRuntime},
    };
    for (const auto &c : cases) {
        for (const bool startedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (startedFirst ? ", the app has started" : ", the app still starts"));
            auto running = std::make_unique<SingleInstance>(data, c.app);
            ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
            if (startedFirst)
                running->markStarted();
            const PatientLaunch launch(data, c.launch, {"vemparisto", "vemparisto://course/42?code=SECRET"}, noPatience,
                                       allPatience);
            if (!startedFirst) {
                ASSERT_TRUE(waitUntil([&] { return launch.done() || !launch.waitingMessage().isEmpty(); }));
                EXPECT_FALSE(launch.done()) << "an app that still starts is waited for: " << launch.message().toStdString();
                running->markStarted();
            }
            ASSERT_TRUE(waitUntil([&] { return launch.done(); }));
            EXPECT_EQ(launch.claim(), std::unexpected(SingleInstanceError::unreachable));
            if (startedFirst) {
                EXPECT_TRUE(launch.waitingMessage().isEmpty()) << "said at once, without waiting";
            }
            const QString message = launch.message();
            EXPECT_TRUE(message.contains(QStringLiteral("(process %1), but this launch cannot reach it: it takes launches on "
                                                        "%2, but this launch, which has another runtime folder "
                                                        "($XDG_RUNTIME_DIR, as in another login session: ssh, su, "
                                                        "sudo), looks for it on %3.")
                                             .arg(QString::number(QCoreApplication::applicationPid()), c.app, c.launch)))
                << message.toStdString();
            EXPECT_EQ(launch.instance().addresses(), QStringList{QStringLiteral("vemparisto://course/42")});
            EXPECT_EQ(launch.instance().addressNote(), QStringLiteral("This launch's address was not opened"));
            EXPECT_FALSE(message.contains(QStringLiteral("SECRET")));
            running.reset();
        }
    }
}

// An app started on a full disk holds its data folder on the kernel's lock alone. Once room is
// freed, a launch whose lock call gets no answer (the lock service went away) finds the kernel's
// lock held here, never makes a stand-in of its own, and hands over to the app; the app makes its
// stand-in as soon as there is room, not at its next touch, and never says it is open twice.
TEST(ShellSingleInstance, AnAppStartedOnAFullDiskStaysTheOnlyOneOnceThereIsRoom)
{
    for (const bool standInFirst : {false, true}) {
        SCOPED_TRACE(standInFirst ? "the launch comes once the app has made its stand-in"
                                  : "the launch comes as soon as room is freed");
        const Folders folders;
        FileLock::setMakeFailureForTesting([](const QString &path) { return path.endsWith(".host") ? ENOSPC : 0; });
        const auto restore = qScopeGuard([] {
            FileLock::setMakeFailureForTesting({});
            FileLock::setLockCallForTesting(nullptr);
        });
        auto running = folders.instance();
        // Its touch, an hour off: only the wait for room makes the stand-in.
        running->setRefreshPeriodForTesting(std::chrono::hours(1));
        QSignalSpy warnings(running.get(), &SingleInstance::warning);
        ASSERT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
        ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }));
        EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("The disk is full"));
        const QString standIn = FileLock::standInPathFor(running->lockPath());
        ASSERT_FALSE(QFileInfo::exists(standIn));

        FileLock::setMakeFailureForTesting({}); // room again
        if (standInFirst) {
            EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(standIn); })) << "made as soon as there is room";
        }
        FileLock::setLockCallForTesting(&LockRefusals::refuseAll);
        QSignalSpy received(running.get(), &SingleInstance::launchReceived);
        EXPECT_EQ(launchOn(folders, {"vemparisto", "vemparisto://no-lock-service"}), SingleInstance::Role::Secondary);
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"vemparisto", "vemparisto://no-lock-service"}));
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(standIn); }));
        QFile file(standIn);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        EXPECT_EQ(warnings.size(), 1) << "nothing more to tell: " << warnings.last().at(1).toString().toStdString();
    }
}

namespace {

// Set in the environment of a child of this test that holds a data folder: its path, how ("app":
// an app that listens and is still starting; "lock": the lock alone, listening not yet) and its
// socket.
constexpr const char *heldFolderVariable = "VEMPARISTO_TEST_HELD_DATA_FOLDER";
constexpr const char *holdingVariable = "VEMPARISTO_TEST_HOLDING";
constexpr const char *heldSocketVariable = "VEMPARISTO_TEST_HELD_SOCKET";

} // namespace

// Runs only as a child of the test below: holds the data folder until it is killed, taking no
// event on its main thread (an app still starting). Told to on its standard input, its main thread
// ends first while another thread holds on, as a kill takes a process of many threads down: this
// computer shows the process as ended while its lock and socket are still open.
TEST(ShellSingleInstanceChild, DISABLED_HoldTheDataFolder)
{
    if (qEnvironmentVariableIsEmpty(heldFolderVariable))
        GTEST_SKIP() << "runs only as a child of the killed-holder test";
    const QString data = qEnvironmentVariable(heldFolderVariable);
    std::unique_ptr<SingleInstance> app;
    std::unique_ptr<FileLock> lock;
    if (qEnvironmentVariable(holdingVariable) == u"app") {
        app = std::make_unique<SingleInstance>(data, qEnvironmentVariable(heldSocketVariable));
        ASSERT_EQ(app->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    } else {
        ASSERT_TRUE(QDir().mkpath(data));
        lock = std::make_unique<FileLock>(SingleInstance::lockPathFor(data));
        ASSERT_EQ(lock->tryLock(), FileLock::Outcome::acquired);
    }
    std::fputs("HOLDING\n", stdout);
    std::fflush(stdout);
    char told[16] = {};
    if (std::fgets(told, sizeof told, stdin)) {
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        // This thread alone, at once: nothing unwinds, nothing of the process's is torn down.
        ::syscall(SYS_exit, 0);
    }
    for (;;)
        ::pause();
}

// Two launches wait for an app still starting, which is killed: an app that ended did not "not
// answer". One of them becomes the app, the other hands its address over to it, whether the killed
// app had taken their command lines already (it listened, still starting) or listened not yet.
// The kill of an app that listens comes in two steps, as it takes a process of many threads down:
// its main thread ends first (this computer shows it as ended) while its socket and lock are still
// open, and the launches connected to it see that, then the rest.
TEST(ShellSingleInstance, LaunchesWaitingForAnAppThatIsKilledGoOnWithoutIt)
{
    const LogCapture log;
    for (const char *holding : {"app", "lock"}) {
        SCOPED_TRACE(std::string("the killed holder: ") + holding);
        const Folders folders;
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(heldFolderVariable), folders.data);
        environment.insert(QString::fromLatin1(holdingVariable), QString::fromLatin1(holding));
        environment.insert(QString::fromLatin1(heldSocketVariable), folders.socket);
        holder.setProcessEnvironment(environment);
        holder.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=ShellSingleInstanceChild.DISABLED_HoldTheDataFolder"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(holder.waitForStarted(hangTimeoutMs));
        QByteArray said;
        ASSERT_TRUE(waitUntil([&] {
            said += holder.readAllStandardOutput();
            return said.contains("HOLDING\n") || holder.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(said.contains("HOLDING\n")) << said.toStdString() << holder.readAllStandardError().toStdString();

        // Waiting past the time an app that has started would have to answer.
        std::vector<std::unique_ptr<PatientLaunch>> waiting;
        for (const char *address : {"vemparisto://first-waiter", "vemparisto://second-waiter"})
            waiting.push_back(std::make_unique<PatientLaunch>(folders, QStringList{"vemparisto", address}, noPatience, allPatience));
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(waiting.begin(), waiting.end(), [](const auto &launch) {
                return !launch->waitingMessage().isEmpty() || launch->done();
            });
        }));
        for (const auto &launch : waiting)
            ASSERT_FALSE(launch->done()) << launch->message().toStdString();
        // Whichever becomes the app takes the other's address on this thread.
        std::vector<std::unique_ptr<QSignalSpy>> received;
        for (const auto &launch : waiting)
            received.push_back(std::make_unique<QSignalSpy>(&launch->instance(), &SingleInstance::launchReceived));

        const bool listens = std::string(holding) == "app";
        const qsizetype endedBefore = log.linesContaining(QStringLiteral("has ended; looking at its lock again")).size();
        if (listens) {
            holder.write("end the main thread\n");
            ASSERT_TRUE(holder.waitForBytesWritten(hangTimeoutMs));
        }
        // Each launch connected to it sees it has ended, and waits on for whoever holds the data folder.
        ASSERT_TRUE(waitUntil([&] {
            return !listens
                || log.linesContaining(QStringLiteral("has ended; looking at its lock again")).size() >= endedBefore + 2
                || std::any_of(waiting.begin(), waiting.end(), [](const auto &launch) { return launch->done(); });
        }));
        for (const auto &launch : waiting)
            ASSERT_FALSE(launch->done()) << launch->message().toStdString();
        ASSERT_EQ(holder.state(), QProcess::Running);

        holder.kill();
        ASSERT_TRUE(holder.waitForFinished(hangTimeoutMs));
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(waiting.begin(), waiting.end(), [](const auto &launch) { return launch->done(); });
        }));
        const auto app = std::find_if(waiting.begin(), waiting.end(), [](const auto &launch) {
            return launch->claim() == SingleInstance::Role::Primary;
        });
        ASSERT_NE(app, waiting.end()) << waiting[0]->message().toStdString() << " / " << waiting[1]->message().toStdString();
        const qsizetype appIndex = app - waiting.begin();
        const qsizetype otherIndex = 1 - appIndex;
        EXPECT_EQ(waiting[otherIndex]->claim(), SingleInstance::Role::Secondary) << waiting[otherIndex]->message().toStdString();
        ASSERT_EQ(received[appIndex]->size(), 1);
        EXPECT_EQ(received[appIndex]->at(0).at(0).toStringList().value(1),
                  otherIndex == 0 ? QStringLiteral("vemparisto://first-waiter") : QStringLiteral("vemparisto://second-waiter"));
        EXPECT_TRUE(received[otherIndex]->isEmpty());
    }
}
