// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The lock that keeps one app per data folder: the kernel's where it gives one, a lock file naming
// host and process where it does not (ENOLCK on a network file system without a lock service),
// and never a file reached through a link or emptied by a launch that did not get the lock.
#include "Platform/FileLock.h"
#include "support/LockRefusals.h"
#include "support/RuntimeFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class NoKernelLocks
{
public:
    explicit NoKernelLocks(FileLock::LockCall call = &LockRefusals::refuseAll) { FileLock::setLockCallForTesting(call); }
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
    // Another computer's name, and its machine's key where the file gives one.
    lines[2] = "lab-computer-7";
    if (lines.size() > 8 && !lines[8].isEmpty())
        lines[8] = "0123456789abcdef0123456789abcdef";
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

namespace {

// The ways a launch meets the kernel's lock.
enum class Kernel { givesLocks, refusesLocks, refusesTheLockFileOnly };

std::unique_ptr<NoKernelLocks> meeting(Kernel kernel)
{
    switch (kernel) {
    case Kernel::givesLocks:
        break;
    case Kernel::refusesLocks:
        return std::make_unique<NoKernelLocks>();
    case Kernel::refusesTheLockFileOnly:
        return std::make_unique<NoKernelLocks>(&LockRefusals::refuseAllButTheTurn);
    }
    return nullptr;
}

const char *describe(Kernel kernel)
{
    switch (kernel) {
    case Kernel::givesLocks:
        return "the kernel gives locks";
    case Kernel::refusesLocks:
        return "the kernel refuses locks (ENOLCK)";
    case Kernel::refusesTheLockFileOnly:
        return "the kernel refuses the lock file's lock (ENOLCK), not the turn's in the runtime folder";
    }
    return "";
}

// A holder's record as this computer writes it, with `edit` applied to its lines.
QByteArray editedRecord(const std::function<void(QList<QByteArray> &)> &edit)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("model.lock"));
    FileLock model(path);
    EXPECT_EQ(model.tryLock(), FileLock::Outcome::acquired);
    QList<QByteArray> lines = contents(FileLock::standInPathFor(path)).split('\n');
    EXPECT_GE(lines.size(), 10);
    edit(lines);
    return lines.join('\n');
}

// This process's record as the version before this one wrote it: the system's machine and boot
// identifiers themselves, and nothing after the kind of lock (it never touched its stand-in).
QByteArray earlierVersionsRecord(const std::function<void(QList<QByteArray> &)> &edit)
{
    return editedRecord([&edit](QList<QByteArray> &lines) {
        lines[3] = QSysInfo::machineUniqueId();
        lines[4] = QSysInfo::bootUniqueId();
        lines = lines.first(7);
        lines.append(QByteArray());
        edit(lines);
    });
}

// Sets back when `path` was last written or touched by `age`.
void untouchedFor(const QString &path, std::chrono::seconds age)
{
    const timespec then{std::time(nullptr) - age.count(), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Long enough for a holder that touches its stand-in to have given up.
constexpr std::chrono::seconds abandonedFor = FileLock::refreshPeriod * (FileLock::stalePeriods + 1);
// A holder that touched it a period ago: still there.
constexpr std::chrono::seconds touchedLately = FileLock::refreshPeriod;

// What a holder on another computer leaves in the stand-in's place: its record, naming that
// computer and `lockKind` ("kernel" or "stand-in"), how it holds the lock there, last touched
// `age` ago.
std::function<void(const QString &standIn)> leftOnAnotherComputer(const QByteArray &lockKind, std::chrono::seconds age)
{
    return [lockKind, age](const QString &standIn) {
        write(standIn, editedRecord([&lockKind](auto &lines) {
            lines[2] = "lab-computer-7";
            lines[6] = lockKind;
        }));
        untouchedFor(standIn, age);
    };
}

} // namespace

// Whoever holds the kernel's lock holds the stand-in too: a launch that meets no kernel lock (the
// lock service went away, or another computer on the same network home) finds it held.
TEST(FileLock, TheKernelsHolderHoldsTheStandInToo)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    ASSERT_TRUE(QFileInfo::exists(FileLock::standInPathFor(path)));

    const NoKernelLocks refusing;
    FileLock launch(path);
    EXPECT_EQ(launch.tryLock(), FileLock::Outcome::heldElsewhere);
    ASSERT_TRUE(launch.holder().has_value());
    EXPECT_EQ(launch.holder()->process, QCoreApplication::applicationPid());
    EXPECT_TRUE(launch.holder()->onThisHost);
}

// A stand-in that no live process holds is taken over, whether or not the kernel gives locks, and
// whatever is in its place; a link there is removed, never followed. "Held" is said only of a
// process that may hold it: one of this computer that runs, one of another computer that this
// computer has not yet seen leave it untouched long enough (its kernel's lock may stay on its own
// computer, as on a network file system mounted without shared locks), and one of another computer
// that an earlier version wrote, which never touched it. Records an earlier version wrote are
// judged as they were.
TEST(FileLock, AStandInWithoutALiveHolderIsTakenOverAndNoneWithOneIs)
{
    using Outcome = FileLock::Outcome;
    QTemporaryDir elsewhere;
    const QString notes = elsewhere.filePath(QStringLiteral("notes.txt"));
    write(notes, "the student's notes\n");
    const QByteArray ended = QByteArray::number(endedProcess());

    const struct
    {
        const char *name;
        std::function<void(const QString &standIn)> leave;
        Outcome givesLocks;
        Outcome refusesLocks;
    } cases[] = {
        {"empty", [](const QString &standIn) { write(standIn, ""); }, Outcome::acquired, Outcome::acquired},
        {"garbled", [](const QString &standIn) { write(standIn, "\x01\xffnot a holder\n"); }, Outcome::acquired,
         Outcome::acquired},
        {"cut short", [](const QString &standIn) { write(standIn, editedRecord([](auto &) {}).left(3)); },
         Outcome::acquired, Outcome::acquired},
        {"a link to the student's notes", [&](const QString &standIn) { QFile::link(notes, standIn); },
         Outcome::acquired, Outcome::acquired},
        {"a link to nowhere", [&](const QString &standIn) { QFile::link(elsewhere.filePath("gone"), standIn); },
         Outcome::acquired, Outcome::acquired},
        {"a process of this computer that has ended",
         [&](const QString &standIn) { write(standIn, editedRecord([&](auto &lines) { lines[0] = ended; })); },
         Outcome::acquired, Outcome::acquired},
        {"this process, started at another time (its number reused)",
         [](const QString &standIn) {
             write(standIn, editedRecord([](auto &lines) { lines[5] = QByteArray::number(lines[5].toULongLong() + 1); }));
         },
         Outcome::acquired, Outcome::acquired},
        {"this computer before it started again",
         [](const QString &standIn) {
             write(standIn, editedRecord([](auto &lines) { lines[9] = "0123456789abcdef0123456789abcdef"; }));
         },
         Outcome::acquired, Outcome::acquired},
        {"a kernel holder on another computer, touched lately", leftOnAnotherComputer("kernel", touchedLately),
         Outcome::heldElsewhere, Outcome::heldElsewhere},
        {"a stand-in holder on another computer, touched lately", leftOnAnotherComputer("stand-in", touchedLately),
         Outcome::heldElsewhere, Outcome::heldElsewhere},
        // One look never takes another computer's stand-in, however old its time: see below.
        {"a kernel holder on another computer, its time several periods old",
         leftOnAnotherComputer("kernel", abandonedFor), Outcome::heldElsewhere, Outcome::heldElsewhere},
        {"this process", [](const QString &standIn) { write(standIn, editedRecord([](auto &) {})); },
         Outcome::heldElsewhere, Outcome::heldElsewhere},
        // As the version before this one wrote them.
        {"this process, as an earlier version wrote it",
         [](const QString &standIn) { write(standIn, earlierVersionsRecord([](auto &) {})); }, Outcome::heldElsewhere,
         Outcome::heldElsewhere},
        {"a process of this computer that has ended, as an earlier version wrote it",
         [&](const QString &standIn) { write(standIn, earlierVersionsRecord([&](auto &lines) { lines[0] = ended; })); },
         Outcome::acquired, Outcome::acquired},
        {"a kernel holder on another computer, as an earlier version wrote it long ago",
         [](const QString &standIn) {
             write(standIn, earlierVersionsRecord([](auto &lines) {
                 lines[2] = "lab-computer-7";
                 lines[3] = "0123456789abcdef0123456789abcdef";
             }));
             untouchedFor(standIn, abandonedFor * 10);
         },
         Outcome::heldElsewhere, Outcome::heldElsewhere},
    };
    for (const auto &c : cases) {
        for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
            SCOPED_TRACE(std::string(c.name) + ", " + describe(kernel));
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("app.lock"));
            const QString standIn = FileLock::standInPathFor(path);
            c.leave(standIn);
            const auto refusing = meeting(kernel);
            FileLock launch(path);
            const Outcome expected = kernel == Kernel::givesLocks ? c.givesLocks : c.refusesLocks;
            EXPECT_EQ(launch.tryLock(), expected) << launch.errorString().toStdString();
            EXPECT_EQ(contents(notes), QByteArray("the student's notes\n"));
            if (expected == Outcome::acquired) {
                // Its own stand-in, naming this process; a later launch finds it held.
                EXPECT_FALSE(QFileInfo(standIn).isSymLink());
                EXPECT_TRUE(contents(standIn).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
                FileLock later(path);
                EXPECT_EQ(later.tryLock(), Outcome::heldElsewhere);
            } else {
                ASSERT_TRUE(launch.holder().has_value());
                EXPECT_GT(launch.holder()->process, 0);
            }
        }
    }
    // Left alone, a link's target is never touched.
    EXPECT_EQ(contents(notes), QByteArray("the student's notes\n"));
}

// Another computer's stand-in says which computer holds it, and whether that holder touches it
// (or is of an earlier version, whose stand-in stays until someone removes it).
TEST(FileLock, AnotherComputersHolderIsNamed)
{
    for (const bool earlierVersion : {false, true}) {
        SCOPED_TRACE(earlierVersion ? "an earlier version" : "this version");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const auto onLab7 = [](auto &lines) {
            lines[2] = "lab-computer-7";
            lines[3] = lines[3].isEmpty() ? QByteArray() : QByteArray("0123456789abcdef0123456789abcdef");
        };
        write(FileLock::standInPathFor(path), earlierVersion ? earlierVersionsRecord(onLab7) : editedRecord(onLab7));
        FileLock launch(path);
        ASSERT_EQ(launch.tryLock(), FileLock::Outcome::heldElsewhere);
        ASSERT_TRUE(launch.holder().has_value());
        EXPECT_EQ(launch.holder()->host, QStringLiteral("lab-computer-7"));
        EXPECT_FALSE(launch.holder()->onThisHost);
        EXPECT_EQ(launch.holder()->touchesStandIn, !earlierVersion);
    }
}

// The holder touches its stand-in, so that another computer's launches see that it still runs; a
// stand-in someone removed is made again, and one another holder put in its place is told.
TEST(FileLock, TheHolderKeepsItsStandInFresh)
{
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const QString standIn = FileLock::standInPathFor(path);
        const auto refusing = meeting(kernel);
        FileLock holder(path);
        ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);

        untouchedFor(standIn, abandonedFor);
        const std::time_t before = std::time(nullptr);
        EXPECT_TRUE(holder.refresh());
        EXPECT_GE(QFileInfo(standIn).lastModified().toSecsSinceEpoch(), before);

        ASSERT_TRUE(QFile::remove(standIn));
        EXPECT_TRUE(holder.refresh());
        EXPECT_TRUE(contents(standIn).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));

        ASSERT_TRUE(QFile::remove(standIn));
        leftOnAnotherComputer("stand-in", std::chrono::seconds(0))(standIn);
        EXPECT_FALSE(holder.refresh());
    }
}

// The records name the computer by this application's keys of its machine and boot, never by the
// system's identifiers (machine-id(5)): the keys are the ones systemd gives this application.
TEST(FileLock, TheRecordsKeepNoSystemIdentifier)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    for (const QString &file : {path, FileLock::standInPathFor(path)}) {
        const QByteArray written = contents(file);
        SCOPED_TRACE(written.toStdString());
        for (const QByteArray &identifier : {QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId()}) {
            if (!identifier.isEmpty())
                EXPECT_FALSE(written.contains(identifier)) << identifier.toStdString();
        }
        if (!FileLock::thisMachineKey().isEmpty())
            EXPECT_TRUE(written.contains(FileLock::thisMachineKey()));
    }
    if (QSysInfo::machineUniqueId().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("systemd-id128")).isEmpty())
        GTEST_SKIP() << "no machine id, or no systemd-id128 to compare with";
    QProcess systemd;
    systemd.start(QStringLiteral("systemd-id128"),
                  {QStringLiteral("-a"), QStringLiteral("ed03e449-e719-4660-bc02-45739d4a1765"), QStringLiteral("machine-id")});
    ASSERT_TRUE(systemd.waitForFinished());
    EXPECT_EQ(FileLock::thisMachineKey(), systemd.readAllStandardOutput().trimmed());
}

// Where the student's data goes, the lock file keeps nothing of the computer's names; the lock
// itself is still held.
TEST(FileLock, TheHoldersNamesCanBeErasedWhileTheLockIsHeld)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    ASSERT_TRUE(contents(path).contains(FileLock::thisHost().toUtf8()));
    EXPECT_TRUE(FileLock::eraseHolderNames(path));
    EXPECT_EQ(contents(path), QByteArray());
    FileLock later(path);
    EXPECT_EQ(later.tryLock(), FileLock::Outcome::heldElsewhere);
    // A link is never followed, and a missing file is nothing to erase.
    write(folder.filePath(QStringLiteral("notes.txt")), "notes");
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("notes.txt")), folder.filePath(QStringLiteral("link.lock"))));
    EXPECT_FALSE(FileLock::eraseHolderNames(folder.filePath(QStringLiteral("link.lock"))));
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("notes.txt"))), QByteArray("notes"));
    EXPECT_TRUE(FileLock::eraseHolderNames(folder.filePath(QStringLiteral("missing.lock"))));
}

namespace {

// The stand-in cannot be made: the disk is full.
class FullDisk
{
public:
    explicit FullDisk(int error = ENOSPC)
    {
        FileLock::setMakeFailureForTesting([error](const QString &path) { return path.endsWith(".host") ? error : 0; });
    }
    ~FullDisk() { FileLock::setMakeFailureForTesting({}); }
};

} // namespace

// A launch that holds the kernel's lock needs no stand-in to run: on a full disk it starts, says
// why it has none, and makes it once there is room. Without the kernel's lock nothing rules out a
// holder, and the launch refuses.
TEST(FileLock, OnAFullDiskTheKernelsLockAloneServes)
{
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const auto refusing = meeting(kernel);
        auto full = std::make_unique<FullDisk>();
        FileLock launch(path);
        if (kernel == Kernel::refusesLocks) {
            EXPECT_EQ(launch.tryLock(), FileLock::Outcome::failed);
            EXPECT_TRUE(launch.errorString().contains(QStringLiteral("app.lock.host"))) << launch.errorString().toStdString();
            continue;
        }
        ASSERT_EQ(launch.tryLock(), FileLock::Outcome::acquired);
        EXPECT_EQ(launch.standInError(), ENOSPC);
        EXPECT_TRUE(launch.errorString().contains(QStringLiteral("app.lock.host"))) << launch.errorString().toStdString();
        FileLock second(path);
        EXPECT_EQ(second.tryLock(), FileLock::Outcome::heldElsewhere);

        EXPECT_TRUE(launch.refresh());
        EXPECT_FALSE(QFileInfo::exists(FileLock::standInPathFor(path)));
        full.reset();
        EXPECT_TRUE(launch.refresh());
        EXPECT_EQ(launch.standInError(), 0);
        EXPECT_TRUE(QFileInfo::exists(FileLock::standInPathFor(path)));
    }
}

// An app killed while it held the lock (here a child process that took it, then got SIGKILL)
// leaves its stand-in behind: the next launch takes it over, also where its removal cannot use a
// kernel lock.
TEST(FileLock, AKilledHoldersStandInIsTakenOver)
{
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const auto refusing = meeting(kernel);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            FileLock holder(path);
            const char outcome = char(holder.tryLock());
            (void)!::write(ready[1], &outcome, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char outcome = -1;
        ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(FileLock::Outcome(outcome), FileLock::Outcome::acquired);
        FileLock meanwhile(path);
        EXPECT_EQ(meanwhile.tryLock(), FileLock::Outcome::heldElsewhere);
        ASSERT_TRUE(meanwhile.holder().has_value());
        EXPECT_EQ(meanwhile.holder()->process, child);

        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(QFileInfo::exists(FileLock::standInPathFor(path)));
        FileLock next(path);
        EXPECT_EQ(next.tryLock(), FileLock::Outcome::acquired) << next.errorString().toStdString();
    }
}

// Launches that find the same abandoned stand-in at the same moment: exactly one takes it over.
TEST(FileLock, LaunchesTakingOverOneAbandonedStandInTogetherLeaveOneHolder)
{
    constexpr int launches = 8;
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        for (int round = 0; round < 5; ++round) {
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("app.lock"));
            write(FileLock::standInPathFor(path), "garbled");
            const auto refusing = meeting(kernel);
            std::vector<std::unique_ptr<FileLock>> locks;
            for (int i = 0; i < launches; ++i)
                locks.push_back(std::make_unique<FileLock>(path));
            std::vector<FileLock::Outcome> outcomes(launches, FileLock::Outcome::failed);
            std::latch together(launches);
            std::vector<std::thread> threads;
            for (int i = 0; i < launches; ++i) {
                threads.emplace_back([&, i] {
                    together.arrive_and_wait();
                    outcomes[size_t(i)] = locks[size_t(i)]->tryLock();
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), FileLock::Outcome::acquired), 1);
            EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), FileLock::Outcome::heldElsewhere), launches - 1);
        }
    }
}

namespace {

// The user a check of file permissions applies to: the test's own, or, when the test runs as
// root (whom no permission stops), "nobody".
struct OrdinaryUser
{
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();

    OrdinaryUser()
    {
        if (uid != 0)
            return;
        const passwd *nobody = ::getpwnam("nobody");
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
    }

    // Makes `path` this user's, as it is when this user made it.
    bool own(const QString &path) const { return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0; }
};

// Runs `body` in a child process as the ordinary user, with `folder` as its working folder (handed
// to it open, so that the folders above need not be open to that user); the child's exit status
// is what `body` returns, or -1 when the child could not become that user.
int asOrdinaryUser(const QString &folder, const std::function<int()> &body)
{
    const OrdinaryUser user;
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            ::_exit(255);
        if (::geteuid() == 0 || ::fchdir(descriptor) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    ::close(descriptor);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// Two outcomes in one exit status.
int both(FileLock::Outcome first, FileLock::Outcome second)
{
    return int(first) * 10 + int(second);
}

} // namespace

// Only a folder that cannot be written is read-only; a lock another launch holds there is still
// held. (Run as an ordinary user, also when the test runs as root.)
TEST(FileLock, AFolderThatCannotBeWrittenIsToldApartFromALockThatIsHeld)
{
    const OrdinaryUser user;
    QTemporaryDir folder;
    ASSERT_TRUE(user.own(folder.path()));
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(asOrdinaryUser(folder.path(), [] {
                  FileLock lock(QStringLiteral("app.lock"));
                  const FileLock::Outcome outcome = lock.tryLock();
                  return outcome == FileLock::Outcome::readOnly && lock.errorString().contains("app.lock")
                      ? int(outcome)
                      : 100 + int(outcome);
              }),
              int(FileLock::Outcome::readOnly));

    // Held before the folder was made read-only: held, not read-only.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    ASSERT_TRUE(user.own(path) && user.own(FileLock::standInPathFor(path)));
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(asOrdinaryUser(folder.path(), [] { return int(FileLock(QStringLiteral("app.lock")).tryLock()); }),
              int(FileLock::Outcome::heldElsewhere));
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A lock file this user may not open (left by another user, or with its permissions taken away) in
// a folder they may write: the stand-in serves, one launch holds it, and a launch never runs beside
// one that holds the kernel's lock on that file. (Run as an ordinary user, also as root.)
TEST(FileLock, ALockFileThatCannotBeOpenedInAWritableFolderLeavesTheStandIn)
{
    const OrdinaryUser user;
    QTemporaryDir folder;
    ASSERT_TRUE(user.own(folder.path()));
    const QString path = folder.filePath(QStringLiteral("app.lock"));
    write(path, "");
    ASSERT_TRUE(user.own(path));
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    EXPECT_EQ(asOrdinaryUser(folder.path(), [] {
                  FileLock first(QStringLiteral("app.lock"));
                  const FileLock::Outcome firstOutcome = first.tryLock();
                  FileLock second(QStringLiteral("app.lock"));
                  return both(firstOutcome, second.tryLock());
              }),
              both(FileLock::Outcome::acquired, FileLock::Outcome::heldElsewhere));
    EXPECT_FALSE(QFileInfo::exists(FileLock::standInPathFor(path))) << "the stand-in goes with its holder";

    // The kernel's lock taken while the file could be opened, by a holder that then holds both.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    FileLock holder(path);
    ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
    ASSERT_TRUE(user.own(FileLock::standInPathFor(path)));
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    EXPECT_EQ(asOrdinaryUser(folder.path(), [] { return int(FileLock(QStringLiteral("app.lock")).tryLock()); }),
              int(FileLock::Outcome::heldElsewhere));
}

// A stand-in this user may not read (root's, left by a run with sudo that was killed) cannot be
// judged. A launch that holds the kernel's lock goes on without a stand-in of its own, and later
// launches of this computer find the kernel's lock held; one without the kernel's lock refuses,
// naming the file, rather than run beside a holder it cannot see. (Run as an ordinary user.)
TEST(FileLock, AStandInThatCannotBeReadStopsOnlyALaunchWithoutTheKernelsLock)
{
    const OrdinaryUser user;
    QTemporaryDir folder;
    ASSERT_TRUE(user.own(folder.path()));
    const QString standIn = FileLock::standInPathFor(folder.filePath(QStringLiteral("app.lock")));
    write(standIn, editedRecord([](auto &) {}));
    if (::geteuid() == 0) {
        ASSERT_TRUE(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner)); // root's own
    } else {
        ASSERT_TRUE(QFile::setPermissions(standIn, {}));
    }
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        EXPECT_EQ(asOrdinaryUser(folder.path(), [kernel] {
                      const auto refusing = meeting(kernel);
                      FileLock lock(QStringLiteral("app.lock"));
                      const FileLock::Outcome outcome = lock.tryLock();
                      if (!lock.errorString().contains("app.lock.host"))
                          return 100 + int(outcome);
                      if (outcome == FileLock::Outcome::acquired && lock.standInError() != EACCES)
                          return 90;
                      FileLock later(QStringLiteral("app.lock"));
                      return both(outcome, later.tryLock());
                  }),
                  kernel == Kernel::givesLocks ? both(FileLock::Outcome::acquired, FileLock::Outcome::heldElsewhere)
                                               : both(FileLock::Outcome::failed, FileLock::Outcome::failed));
        EXPECT_TRUE(QFileInfo::exists(standIn));
    }
}

// Launches take turns to replace an abandoned stand-in: by the kernel's lock on a file of the
// runtime folder, or, where the kernel refuses every lock, by a file made exclusively that names
// its holder. A turn another launch holds is waited for a few seconds at most (here less); a turn
// file left by a launch that has gone is taken over. A launch that holds the kernel's lock needs no
// turn to run: where it gets none (another launch is stuck in it, the runtime folder has no room)
// it goes on without a stand-in of its own and leaves the abandoned one as it was. A launch
// without the kernel's lock refuses, saying which launch was in the way or which folder had no
// room.
TEST(FileLock, TheTurnToReplaceAStandInIsBoundedAndOneLeftBehindIsTakenOver)
{
    using Outcome = FileLock::Outcome;
    using Step = FileLock::Problem::Step;
    const OwnRuntimeFolder runtime;
    FileLock::setTurnWaitForTesting(std::chrono::milliseconds(50));
    const auto patience = qScopeGuard([] { FileLock::setTurnWaitForTesting(FileLock::turnWait); });
    const QByteArray ended = QByteArray::number(endedProcess());
    const qint64 thisProcess = QCoreApplication::applicationPid();
    // Another launch of this process holds the kernel's lock on the turn.
    const auto holdTurnLock = [](const QString &base) {
        const int descriptor = ::open(QFile::encodeName(base + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
        return descriptor;
    };
    // The runtime folder has no room for a new file (out of inodes, or full).
    const auto noRoomInRuntime = [](const QString &base) {
        FileLock::setMakeFailureForTesting([base](const QString &path) { return path.startsWith(base) ? ENOSPC : 0; });
        return -1;
    };
    const struct
    {
        const char *name;
        Kernel kernel;
        // What another launch holds of the turn of `base`; returns what to close once done.
        std::function<int(const QString &base)> hold;
        Outcome expected;
        Step problem;
        qint64 process; // the launch in the way, as the problem names it
    } cases[] = {
        {"no other launch, the kernel gives locks", Kernel::givesLocks, [](const QString &) { return -1; },
         Outcome::acquired, Step::none, 0},
        {"no other launch, every lock refused", Kernel::refusesLocks, [](const QString &) { return -1; },
         Outcome::acquired, Step::none, 0},
        {"another launch holds the kernel's lock on the turn, the kernel gives locks", Kernel::givesLocks, holdTurnLock,
         Outcome::acquired, Step::turnBusy, thisProcess},
        {"another launch holds the kernel's lock on the turn, the lock file's lock refused", Kernel::refusesTheLockFileOnly,
         holdTurnLock, Outcome::failed, Step::turnBusy, thisProcess},
        {"a launch that runs holds the turn file, every lock refused", Kernel::refusesLocks,
         [](const QString &base) {
             write(base + ".turn", editedRecord([](auto &) {}));
             return -1;
         },
         Outcome::failed, Step::turnBusy, thisProcess},
        {"a launch that has gone left the turn file, every lock refused", Kernel::refusesLocks,
         [&ended](const QString &base) {
             write(base + ".turn", editedRecord([&ended](auto &lines) { lines[0] = ended; }));
             return -1;
         },
         Outcome::acquired, Step::none, 0},
        {"an empty turn file, every lock refused", Kernel::refusesLocks,
         [](const QString &base) {
             write(base + ".turn", "");
             return -1;
         },
         Outcome::acquired, Step::none, 0},
        {"no room in the runtime folder, the kernel gives locks", Kernel::givesLocks, noRoomInRuntime, Outcome::acquired,
         Step::turnNotMade, 0},
        {"no room in the runtime folder, the lock file's lock refused", Kernel::refusesTheLockFileOnly, noRoomInRuntime,
         Outcome::failed, Step::turnNotMade, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const QString standIn = FileLock::standInPathFor(path);
        write(standIn, editedRecord([&ended](auto &lines) { lines[0] = ended; }));
        const QString base = FileLock::takeoverTurnFor(path);
        ASSERT_FALSE(base.isEmpty());
        const int held = c.hold(base);
        const auto restore = qScopeGuard([] { FileLock::setMakeFailureForTesting({}); });
        const auto refusing = meeting(c.kernel);
        FileLock launch(path);
        EXPECT_EQ(launch.tryLock(), c.expected) << launch.errorString().toStdString();
        const FileLock::Problem problem = launch.problem();
        EXPECT_EQ(problem.step, c.problem) << launch.errorString().toStdString();
        EXPECT_EQ(problem.process, c.process) << launch.errorString().toStdString();
        if (c.problem == Step::turnNotMade) {
            EXPECT_EQ(problem.error, ENOSPC);
            EXPECT_TRUE(problem.path.startsWith(base)) << "names the runtime folder's file: " << problem.path.toStdString();
        }
        if (c.problem != Step::none) {
            // Left as it was, for the launch whose turn it will be.
            EXPECT_TRUE(contents(standIn).startsWith(ended + '\n'));
            EXPECT_FALSE(launch.hasStandIn());
        } else {
            EXPECT_TRUE(launch.hasStandIn());
            EXPECT_FALSE(QFileInfo::exists(base + ".turn")) << "the turn file goes with its turn";
        }
        if (held >= 0)
            ::close(held);
        QFile::remove(base + ".turn");
    }
}

namespace {

// Another computer's app as it keeps its stand-in at `standIn`, by a clock `skew` off this one's.
class AnotherComputersApp
{
public:
    AnotherComputersApp(QString standIn, std::chrono::seconds skew)
        : m_standIn(std::move(standIn))
        , m_skew(skew)
    {
        leftOnAnotherComputer("stand-in", -m_skew)(m_standIn);
    }
    // Touches it, as it does every period.
    void touch() { untouchedFor(m_standIn, -(m_skew + FileLock::refreshPeriod)); }

private:
    QString m_standIn;
    std::chrono::seconds m_skew;
};

} // namespace

// Another computer's stand-in is taken over once this computer has seen it unchanged for five of
// its holder's periods, timed by this computer's own clock whatever the other computer's says: a
// clock six minutes ahead or an hour behind changes nothing, and a holder that touched it between
// the looks still holds it. A launch that finds it says how long it has been seen unchanged.
// Without a runtime folder to note its looks in, this computer cannot tell, and holds it. (The
// time between two launches comes by moving this computer's clock on.)
TEST(FileLock, AnotherComputersStandInIsJudgedByThisComputersLooksNotByItsClock)
{
    using Outcome = FileLock::Outcome;
    using namespace std::chrono_literals;
    constexpr std::chrono::seconds allPeriods = FileLock::refreshPeriod * FileLock::stalePeriods;
    const struct
    {
        const char *name;
        std::chrono::seconds skew; // the other computer's clock: ahead (+) or behind (-)
        bool touchedBetween;
        std::chrono::seconds between; // this computer's time between the two looks
        bool runtimeFolder;
        Outcome second;
    } cases[] = {
        {"untouched for five periods", 0s, false, allPeriods, true, Outcome::acquired},
        {"untouched for a little under five periods", 0s, false, allPeriods - 1s, true, Outcome::heldElsewhere},
        {"touched between the looks", 0s, true, allPeriods, true, Outcome::heldElsewhere},
        {"its clock six minutes ahead, touched between the looks", 6min, true, allPeriods, true, Outcome::heldElsewhere},
        {"its clock six minutes ahead, untouched", 6min, false, allPeriods, true, Outcome::acquired},
        {"its clock six minutes behind (this one's ahead), touched between the looks", -6min, true, allPeriods, true,
         Outcome::heldElsewhere},
        {"its clock an hour behind, untouched for a period", -1h, false, FileLock::refreshPeriod, true,
         Outcome::heldElsewhere},
        {"untouched for five periods, without a runtime folder", 0s, false, allPeriods, false, Outcome::heldElsewhere},
    };
    for (const auto &c : cases) {
        for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
            SCOPED_TRACE(std::string(c.name) + ", " + describe(kernel));
            std::unique_ptr<OwnRuntimeFolder> runtime;
            std::unique_ptr<RefusedRuntimeFolder> noRuntime;
            if (c.runtimeFolder)
                runtime = std::make_unique<OwnRuntimeFolder>();
            else
                noRuntime = std::make_unique<RefusedRuntimeFolder>();
            const auto clock = qScopeGuard([] { FileLock::setClockOffsetForTesting({}); });
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("app.lock"));
            AnotherComputersApp other(FileLock::standInPathFor(path), c.skew);
            const auto refusing = meeting(kernel);

            FileLock first(path);
            ASSERT_EQ(first.tryLock(), Outcome::heldElsewhere) << "one look never takes it";
            ASSERT_TRUE(first.holder().has_value());
            EXPECT_EQ(first.holder()->seenUntouchedFor,
                      c.runtimeFolder ? std::optional(std::chrono::milliseconds(0)) : std::nullopt);

            if (c.touchedBetween)
                other.touch();
            FileLock::setClockOffsetForTesting(c.between);
            FileLock second(path);
            EXPECT_EQ(second.tryLock(), c.second) << second.errorString().toStdString();
            if (c.second == Outcome::acquired) {
                EXPECT_TRUE(contents(FileLock::standInPathFor(path)).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
            } else if (c.runtimeFolder) {
                ASSERT_TRUE(second.holder().has_value());
                ASSERT_TRUE(second.holder()->seenUntouchedFor.has_value());
                if (c.touchedBetween)
                    EXPECT_EQ(*second.holder()->seenUntouchedFor, std::chrono::milliseconds(0)) << "seen anew";
                else
                    EXPECT_GE(*second.holder()->seenUntouchedFor, c.between);
            }
        }
    }
}

// A launch whose lock call gets no answer (ENOLCK: the lock service went away) while another
// process of this computer holds the kernel's lock finds it held, as the kernel's table of locks
// shows it, also where that holder has no stand-in (it started on a full disk): it never becomes a
// second app.
TEST(FileLock, TheKernelsLockHeldHereCountsWhereTheLockCallGetsNoAnswer)
{
    for (const bool standIn : {true, false}) {
        SCOPED_TRACE(standIn ? "the holder has its stand-in" : "the holder has no stand-in: the disk was full");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        std::unique_ptr<FullDisk> full = standIn ? nullptr : std::make_unique<FullDisk>();
        FileLock holder(path);
        ASSERT_EQ(holder.tryLock(), FileLock::Outcome::acquired);
        ASSERT_EQ(QFileInfo::exists(FileLock::standInPathFor(path)), standIn);
        full.reset(); // room again: nothing stops a launch from making the stand-in now

        const NoKernelLocks refusing;
        FileLock launch(path);
        EXPECT_EQ(launch.tryLock(), FileLock::Outcome::heldElsewhere) << launch.errorString().toStdString();
        ASSERT_TRUE(launch.holder().has_value());
        EXPECT_EQ(launch.holder()->process, QCoreApplication::applicationPid());
        EXPECT_TRUE(launch.holder()->onThisHost);
        EXPECT_EQ(QFileInfo::exists(FileLock::standInPathFor(path)), standIn) << "the launch made no stand-in";
    }
}

// A stand-in an app that is no longer running left, which cannot be removed (marked immutable):
// a launch with the kernel's lock starts without a stand-in of its own; one without it refuses,
// naming the file and why. (Marking a file immutable needs root and a file system that keeps the
// mark.)
TEST(FileLock, AStandInThatCannotBeRemovedIsNamed)
{
    for (const Kernel kernel : {Kernel::givesLocks, Kernel::refusesLocks}) {
        SCOPED_TRACE(describe(kernel));
        const OwnRuntimeFolder runtime;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.lock"));
        const QString standIn = FileLock::standInPathFor(path);
        write(standIn, editedRecord([](auto &lines) { lines[0] = QByteArray::number(endedProcess()); }));
        const int descriptor = ::open(QFile::encodeName(standIn).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        int flags = 0;
        const bool marked = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0
            && (flags |= FS_IMMUTABLE_FL, ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0);
        const auto unmark = qScopeGuard([&] {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
            ::close(descriptor);
        });
        if (!marked)
            GTEST_SKIP() << "the file cannot be marked immutable here: " << std::strerror(errno);
        const auto refusing = meeting(kernel);
        FileLock launch(path);
        EXPECT_EQ(launch.tryLock(), kernel == Kernel::givesLocks ? FileLock::Outcome::acquired : FileLock::Outcome::failed);
        EXPECT_EQ(launch.problem().step, FileLock::Problem::Step::standInNotRemoved);
        EXPECT_EQ(launch.problem().error, EPERM);
        EXPECT_EQ(launch.problem().path, standIn);
        EXPECT_FALSE(launch.hasStandIn());
    }
}
