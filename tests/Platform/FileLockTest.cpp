// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The lock that keeps one app per data folder: the kernel's where it gives one, a lock file naming
// host and process where it does not (ENOLCK on a network file system without a lock service),
// and never a file reached through a link or emptied by a launch that did not get the lock.
#include "Platform/FileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file system whose kernel gives no locks, as NFS without its lock service.
int refuseWithoutLockService(int, int)
{
    errno = ENOLCK;
    return -1;
}

class NoKernelLocks
{
public:
    NoKernelLocks() { FileLock::setLockCallForTesting(&refuseWithoutLockService); }
    ~NoKernelLocks() { FileLock::setLockCallForTesting(nullptr); }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A process number no process has now: one that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    EXPECT_TRUE(process.waitForFinished());
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

TEST(FileLock, OneHolderAtATimeAndTheHolderNamesItself)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    for (const bool kernelLocks : {true, false}) {
        SCOPED_TRACE(kernelLocks ? "kernel lock" : "no kernel locks: the stand-in lock file");
        std::unique_ptr<NoKernelLocks> refusing = kernelLocks ? nullptr : std::make_unique<NoKernelLocks>();
        auto first = std::make_unique<FileLock>(path);
        ASSERT_EQ(first->tryLock(), FileLock::Outcome::acquired);
        FileLock second(path);
        EXPECT_EQ(second.tryLock(), FileLock::Outcome::heldElsewhere);
        const auto holder = second.holder();
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->process, QCoreApplication::applicationPid());
        EXPECT_EQ(holder->host, FileLock::thisHost());
        // The files are the user's alone.
        for (const QString &file : {path, FileLock::standInPathFor(path)}) {
            if (!QFileInfo::exists(file))
                continue;
            EXPECT_FALSE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                           | QFile::WriteOther))
                << file.toStdString();
        }
        first.reset();
        EXPECT_EQ(second.tryLock(), FileLock::Outcome::acquired);
    }
}

// A holder that met no kernel lock (the lock service was away) keeps the data folder when the
// kernel gives locks again.
TEST(FileLock, AStandInHeldWhileTheKernelGaveNoLocksStillCountsOnceItDoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    auto refusing = std::make_unique<NoKernelLocks>();
    FileLock first(path);
    ASSERT_EQ(first.tryLock(), FileLock::Outcome::acquired);
    refusing.reset();

    FileLock second(path);
    EXPECT_EQ(second.tryLock(), FileLock::Outcome::heldElsewhere);
    ASSERT_TRUE(second.holder().has_value());
    EXPECT_EQ(second.holder()->process, QCoreApplication::applicationPid());
}

// A crash leaves the stand-in's file behind: a holder gone from this host is taken over, one on
// another computer never is (nobody here can tell whether it still runs).
TEST(FileLock, TheStandInOfAHolderGoneIsTakenOverAndOneOnAnotherComputerIsNot)
{
    const NoKernelLocks refusing;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    QByteArray written;
    {
        FileLock model(path);
        ASSERT_EQ(model.tryLock(), FileLock::Outcome::acquired);
        written = contents(FileLock::standInPathFor(path));
    }
    QList<QByteArray> lines = written.split('\n');
    ASSERT_GE(lines.size(), 3);

    lines[0] = QByteArray::number(endedProcess());
    write(FileLock::standInPathFor(path), lines.join('\n'));
    FileLock afterACrash(path);
    EXPECT_EQ(afterACrash.tryLock(), FileLock::Outcome::acquired);

    FileLock elsewhere(folder.filePath(QStringLiteral("other.lock")));
    // Another computer's name, and its machine id where the file gives one.
    lines[2] = "lab-computer-7";
    if (lines.size() > 3 && !lines[3].isEmpty())
        lines[3] = "0123456789abcdef0123456789abcdef";
    write(FileLock::standInPathFor(elsewhere.path()), lines.join('\n'));
    EXPECT_EQ(elsewhere.tryLock(), FileLock::Outcome::heldElsewhere);
    ASSERT_TRUE(elsewhere.holder().has_value());
    EXPECT_EQ(elsewhere.holder()->host, QStringLiteral("lab-computer-7"));
}

// The lock file is opened without following a link and without emptying it: a link put in its
// place leaves its target as it was, and a launch that finds the lock held changes nothing.
TEST(FileLock, ALinkInTheLockFilesPlaceIsNotFollowedAndNothingIsEmptied)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("precious.txt"));
    write(target, "the student's notes\n");
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    ASSERT_TRUE(QFile::link(target, path));

    auto first = std::make_unique<FileLock>(path);
    EXPECT_EQ(first->tryLock(), FileLock::Outcome::acquired);
    FileLock second(path);
    EXPECT_EQ(second.tryLock(), FileLock::Outcome::heldElsewhere);
    EXPECT_EQ(contents(target), QByteArray("the student's notes\n"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    first.reset();

    // A held lock's file keeps its holder's name while later launches try it.
    QFile::remove(path);
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    const QByteArray named = contents(path);
    FileLock later(path);
    EXPECT_EQ(later.tryLock(), FileLock::Outcome::heldElsewhere);
    EXPECT_EQ(contents(path), named);
}

TEST(FileLock, AFolderThatCannotBeWrittenIsToldApartFromALockThatIsHeld)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder all the same";
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    FileLock lock(folder.filePath(QStringLiteral("app.lock")));
    EXPECT_EQ(lock.tryLock(), FileLock::Outcome::readOnly);
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Something that is no plain file in the lock's place (a FIFO would stall an open) is not used.
TEST(FileLock, AFifoInTheLockFilesPlaceDoesNotStallTheLaunch)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FileLock first(path);
    EXPECT_EQ(first.tryLock(), FileLock::Outcome::acquired);
    FileLock second(path);
    EXPECT_EQ(second.tryLock(), FileLock::Outcome::heldElsewhere);
}
