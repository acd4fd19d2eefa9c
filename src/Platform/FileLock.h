// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// An exclusive lock on a file, held while this object lives.
//
// Two locks stand together. The kernel's (flock) on the file itself lets go when the process ends
// however it ends, so a crashed holder leaves nothing to clean up, and a holder that is stopped or
// busy keeps it. Beside the file, a stand-in lock file, made exclusively and naming its holder's
// process and computer, serves where the kernel gives no lock (ENOLCK: a network file system whose
// lock service is away, or reached from a computer without one), where the kernel's locks stay on
// each computer (a network file system mounted without shared locks), or where the file cannot
// serve as one (this user may not open it, or it is a symbolic link or no plain file). Whoever
// holds the kernel's lock holds the stand-in too, so a launch that can only make the stand-in
// never runs beside one that holds the kernel's lock; where the stand-in cannot be made or read
// (a full disk, a file another user left), the kernel's lock alone serves.
//
// A stand-in whose holder is gone is taken over: one that names a process of this computer that
// has ended, and one that does not name a holder at all (empty, garbled, a link). Nobody here can
// tell whether a process of another computer still runs, so its holder touches the stand-in every
// `refreshPeriod` (refresh()): one of another computer is held while it is fresh and taken over
// once it has been left untouched for `stalePeriods` of its holder's periods. One written by an
// earlier version, which never touched it, is held.
//
// The records name the computer by its host name and by keys of its machine and boot that are
// this application's own (keyed hashes, never the system's identifiers themselves).
class FileLock
{
public:
    enum class Outcome {
        acquired,
        heldElsewhere, // a process holds it (in this process or another, on this computer or another)
        readOnly,      // the lock file cannot be made because the folder cannot be written at all
        failed,        // neither lock can be had, and a holder cannot be ruled out (see errorString)
    };

    struct Holder
    {
        qint64 process = 0;
        QString host;
        // The process number is this computer's, and `startTicks` (where given) tells it apart
        // from a later process with the same number.
        bool onThisHost = false;
        std::optional<quint64> startTicks;
        // Another computer's holder that touches its stand-in; one that does not is of an earlier
        // version, and its stand-in is held until someone removes it.
        bool touchesStandIn = false;
    };

    // How often a holder touches its stand-in, and after how many of its periods untouched a
    // stand-in of another computer is taken for abandoned: a few, so that a clock a minute or two
    // off does not matter.
    static constexpr std::chrono::seconds refreshPeriod{60};
    static constexpr int stalePeriods = 5;
    // How long a launch waits for its turn to replace an abandoned stand-in: another launch holds
    // the turn only for the moment its replacement takes.
    static constexpr std::chrono::milliseconds turnWait{5000};

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Never waits for a holder. The files are made owner-only when missing; an existing lock file
    // is neither followed (when it is a symbolic link) nor emptied before the lock is had.
    Outcome tryLock();
    QString path() const { return m_path; }
    // Why the last tryLock() failed or found the folder read-only, naming the file concerned; or,
    // when it acquired the kernel's lock alone, why there is no stand-in.
    QString errorString() const { return m_error; }
    // The error number behind a stand-in that a holder of the kernel's lock could not make or read
    // (ENOSPC on a full disk); 0 when it has one, or holds no lock.
    int standInError() const { return m_standInError; }

    // The holder that the last tryLock() found, as it named itself; none when it has not named
    // itself yet (it has only just taken the lock).
    std::optional<Holder> holder() const { return m_holder; }

    // Touches the stand-in this holder made, or makes it where it is missing (it could not be made
    // at first, or someone removed it). False when another holder's stand-in has taken its place:
    // this holder is no longer the only one. From one thread at a time, never beside tryLock().
    bool refresh();

    // The lock file that stands in for `path`.
    static QString standInPathFor(const QString &path);
    // Where launches of this computer take turns to replace an abandoned stand-in of `path`: the
    // kernel's lock on "<this>.lock", else a file "<this>.turn" made exclusively. Empty without a
    // runtime folder.
    static QString takeoverTurnFor(const QString &path);
    // This computer's name as holders write it.
    static QString thisHost();
    // This application's keys of this computer's machine and boot, as holders write them (empty
    // where the system gives no identifier).
    static QByteArray thisMachineKey();
    static QByteArray thisBootKey();

    // Leaves the lock file at `path` (a plain file, never followed) empty of its holder's names:
    // the kernel's lock on it is untouched. For when the student's data goes.
    static bool eraseHolderNames(const QString &path);

    // Tests stand in for flock(2) on the lock file and on the takeover turn with this (nullptr puts
    // flock back), to meet a file system that refuses locks.
    using LockCall = int (*)(int descriptor, int operation);
    static void setLockCallForTesting(LockCall call);
    // Tests make the files made exclusively (the stand-in, the turn file) fail with the error
    // number this returns for their path (0: made as usual); an empty function puts it back.
    static void setMakeFailureForTesting(std::function<int(const QString &path)> failure);
    // Tests wait less for a turn another launch holds.
    static void setTurnWaitForTesting(std::chrono::milliseconds wait);

private:
    Outcome takeStandIn(bool withKernelLock, const QString &whyNotKernel);
    Outcome goOnWithoutStandIn(int cause, const QString &why);
    void releaseStandIn();

    QString m_path;
    int m_descriptor = -1;
    bool m_locked = false;
    // The stand-in this object made, known by its file's identity so that only it is removed.
    struct StandIn
    {
        quint64 device = 0;
        quint64 inode = 0;
    };
    std::optional<StandIn> m_standIn;
    std::optional<Holder> m_holder;
    QString m_error;
    int m_standInError = 0;
};
