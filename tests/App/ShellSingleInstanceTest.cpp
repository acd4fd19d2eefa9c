// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One running app per data folder: a later launch hands its command line over and exits.
#include "App/Shell/SingleInstance.h"
#include "support/HangTimeout.h"
#include "support/ScopedEnvironment.h"
#include "support/web/WebWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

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

// The running instance, listening on a socket in `runtime`.
std::unique_ptr<SingleInstance> runningIn(const QTemporaryDir &runtime)
{
    auto running = std::make_unique<SingleInstance>(runtime.filePath(QStringLiteral("app.socket")));
    EXPECT_EQ(running->claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    return running;
}

} // namespace

TEST(ShellSingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningOne)
{
    QTemporaryDir runtime;
    const auto running = runningIn(runtime);
    const QString path = running->socketPath();
    QSignalSpy received(running.get(), &SingleInstance::argumentsReceived);

    // Spaces, non-Latin letters and an empty argument arrive as they were given.
    const QStringList second{"vemparisto", "vemparisto://oauth/callback?code=a b", "", "Übung ключ"};
    SingleInstance later(path);
    EXPECT_EQ(later.claimOrHandOver(second), SingleInstance::Role::Secondary);

    ASSERT_TRUE(received.wait(hangTimeoutMs));
    EXPECT_EQ(received.at(0).at(0).toStringList(), second);
    // The socket is the user's alone.
    const QFileInfo socket(path);
    EXPECT_FALSE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(ShellSingleInstance, ASocketLeftByACrashedRunIsTakenOver)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(QStringLiteral("app.socket"));
    leaveStaleSocket(path);

    SingleInstance instance(path);
    EXPECT_EQ(instance.claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);

    // It really listens now: the next launch is handed over to it.
    QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
    SingleInstance later(path);
    EXPECT_EQ(later.claimOrHandOver({"vemparisto", "vemparisto://x"}), SingleInstance::Role::Secondary);
    ASSERT_TRUE(received.wait(hangTimeoutMs));
}

// Something that is not a launch of ours (a command line far over the limit) is dropped, and the
// running instance still takes the next launch.
TEST(ShellSingleInstance, AnOversizedMessageIsDroppedAndTheNextLaunchStillArrives)
{
    QTemporaryDir runtime;
    const auto running = runningIn(runtime);
    QSignalSpy received(running.get(), &SingleInstance::argumentsReceived);

    QLocalSocket flood;
    flood.connectToServer(running->socketPath());
    ASSERT_TRUE(flood.waitForConnected(hangTimeoutMs));
    flood.write(QByteArray(64 * 1024 + 1, 'x'));
    // The running instance cuts the connection once the limit is passed.
    ASSERT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

    const QStringList next{"vemparisto", "vemparisto://next"};
    SingleInstance later(running->socketPath());
    EXPECT_EQ(later.claimOrHandOver(next), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), next);
}

// A launch still handing over when the app quits: its half-read command line is not acted on,
// and nothing of the connection outlives the instance (run under LeakSanitizer).
TEST(ShellSingleInstance, AConnectionOpenWhenTheAppQuitsIsLetGo)
{
    QTemporaryDir runtime;
    auto running = runningIn(runtime);
    QSignalSpy received(running.get(), &SingleInstance::argumentsReceived);

    QLocalSocket launch;
    launch.connectToServer(running->socketPath());
    ASSERT_TRUE(launch.waitForConnected(hangTimeoutMs));
    static const char half[] = "vemparisto\0vemparisto://half";
    launch.write(half, sizeof half - 1);
    ASSERT_TRUE(launch.waitForBytesWritten(hangTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return !running->findChildren<QLocalSocket *>().isEmpty(); }));

    running.reset();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return launch.state() == QLocalSocket::UnconnectedState; }));
}

TEST(ShellSingleInstance, EachDataFolderHasItsOwnSocketInTheRuntimeFolder)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    const QString a = SingleInstance::socketPathFor(QStringLiteral("/home/a/.local/share/Vemparisto"));
    const QString b = SingleInstance::socketPathFor(QStringLiteral("/tmp/test-data"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QDir(runtime.path()).absolutePath());
}

// The real executable: a second launch with an address hands it to the first and exits at once
// with success; the first prints the line it would print at launch.
TEST(ShellSingleInstance, SecondLaunchOfTheAppPassesItsAddressToTheFirst)
{
    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("VEMPARISTO_DATA_DIR"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("VEMPARISTO_CONFIG_DIR"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(VEMPARISTO_APP_PATH), {QStringLiteral("--uitesting")});
    ASSERT_TRUE(first.waitForStarted(hangTimeoutMs));
    const auto stopFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished(hangTimeoutMs);
    });
    ASSERT_TRUE(waitUntil([&] { return !QDir(runtime).entryList({"vemparisto-*.socket"}, QDir::System).isEmpty(); }))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VEMPARISTO_APP_PATH),
                 {QStringLiteral("vemparisto://oauth/callback?code=SECRETCODE")});
    // Exiting on its own while the first runs: it never opened a window of its own.
    ASSERT_TRUE(second.waitForFinished(hangTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_FALSE(second.readAllStandardOutput().contains("Received URL"));

    QByteArray output;
    ASSERT_TRUE(waitUntil([&] {
        output += first.readAllStandardOutput();
        return output.contains("Received URL: ");
    }));
    EXPECT_TRUE(output.contains("Received URL: vemparisto://oauth/callback\n")) << output.toStdString();
    EXPECT_FALSE(output.contains("SECRETCODE"));
    EXPECT_EQ(first.state(), QProcess::Running);
}
