// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One running app per data folder: the holder of the data folder's lock serves, and a later
// launch hands its command line over and exits, or says why it could not.
#include "App/Shell/LaunchListener.h"
#include "App/Shell/SingleInstance.h"
#include "support/HangTimeout.h"
#include "support/ScopedEnvironment.h"
#include "support/web/WebWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <sys/socket.h>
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

// A data folder and a runtime folder of the test's own.
struct Folders
{
    QTemporaryDir root;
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

} // namespace

TEST(ShellSingleInstance, ALaterLaunchHandsItsCommandLineAndTokenToTheRunningOne)
{
    const Folders folders;
    const auto running = runningIn(folders);
    QSignalSpy received(running.get(), &SingleInstance::launchReceived);

    // Spaces, non-Latin letters and an empty argument arrive as they were given.
    const QStringList second{"vemparisto", "vemparisto://oauth/callback?code=a b", "", "Übung ключ"};
    const WindowActivation::LaunchToken token{QStringLiteral("wayland-token"), QStringLiteral("kwin-1_TIME42")};
    const auto later = folders.instance();
    EXPECT_EQ(later->claimOrHandOver(second, token), SingleInstance::Role::Secondary);

    ASSERT_TRUE(received.wait(hangTimeoutMs));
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
    EXPECT_EQ(FileLock::holderProcess(running->lockPath()), QCoreApplication::applicationPid());

    QSignalSpy received(running.get(), &SingleInstance::launchReceived);
    EXPECT_EQ(folders.instance()->claimOrHandOver({"vemparisto", "vemparisto://x"}), SingleInstance::Role::Secondary);
    ASSERT_TRUE(received.wait(hangTimeoutMs));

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
    EXPECT_EQ(folders.instance()->claimOrHandOver(next), SingleInstance::Role::Secondary);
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
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    const QString a = SingleInstance::socketPathFor(QStringLiteral("/home/a/.local/share/Vemparisto"));
    const QString b = SingleInstance::socketPathFor(QStringLiteral("/tmp/test-data"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QDir(runtime.path()).absolutePath());
    EXPECT_EQ(SingleInstance::lockPathFor(QStringLiteral("/tmp/test-data")), QStringLiteral("/tmp/test-data/vemparisto.lock"));
}
