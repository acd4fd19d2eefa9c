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
// `refreshPeriod` (refresh()): one of another computer is held while it changes, and taken over
// once this computer has seen it unchanged for `stalePeriods` of its holder's periods, timed by
// this computer's own clock (the two computers' clocks are never compared). One written by an
// earlier version, which never touched it, is held.
//
// Where a launch of this computer gets no answer from the kernel (ENOLCK), the kernel's lock
// another process of this computer holds still counts: the kernel's table of locks shows it.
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
        failed,        // neither lock can be had, and a holder cannot be ruled out (see problem())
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
        // How often it touches it, and how long this computer has seen it untouched (none where
        // this computer keeps no record of its looks: it has no runtime folder).
        std::chrono::seconds touchPeriod{0};
        std::optional<std::chrono::milliseconds> seenUntouchedFor;
        // What the holder says of itself in its stand-in (announce()): whether its start is over,
        // and the socket later launches reach it by (empty: none).
        bool started = false;
        QString socket;
    };

    // Why the last tryLock() failed, or why a holder of the kernel's lock has no stand-in: which
    // step, the error number behind it, the file or folder at fault and, where another launch of
    // this computer was in the way, its process.
    struct Problem
    {
        enum class Step {
            none,
            standInNotMade,      // `path` (the stand-in) could not be made
            standInNotRead,      // `path` (the stand-in) could not be read
            standInNotRemoved,   // `path` (an abandoned stand-in) could not be removed
            standInKeptChanging, // `path` (the stand-in) changed at every look
            noRuntimeFolder,     // no runtime folder to take the turn to replace an abandoned stand-in
            turnNotMade,         // `path` (the turn's file in the runtime folder) could not be made
            turnNotRead,         // `path` (the turn's file) could not be read
            turnNotRemoved,      // `path` (a turn file left by a launch that has gone) could not be removed
            turnBusy,            // another launch (`process`, where known) held the turn past turnWait
        };
        Step step = Step::none;
        int error = 0;
        QString path;
        qint64 process = 0;
        // The lock file itself could not serve (why, for the log).
        QString kernelLockNote;
    };

    // How often a holder touches its stand-in, and after how many of its periods seen untouched a
    // stand-in of another computer is taken for abandoned: a few, so that a look that comes just
    // before a touch does not matter.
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
    // when it acquired the kernel's lock alone, why there is no stand-in. For the log.
    QString errorString() const { return m_error; }
    // The same, as parts a message can be made of.
    Problem problem() const { return m_problem; }
    // The error number behind a stand-in that a holder of the kernel's lock could not make, read
    // or replace (ENOSPC on a full disk); 0 when it has one, or holds no lock. problem() says
    // where.
    int standInError() const;
    // Whether this holder has a stand-in of its own now.
    bool hasStandIn() const { return m_standIn.has_value(); }

    // The holder that the last tryLock() found, as it named itself (none when it has not named
    // itself yet: it has only just taken the lock), or the holder whose stand-in took this one's
    // place (refresh() false).
    std::optional<Holder> holder() const { return m_holder; }

    // Touches the stand-in this holder made, or makes it where it has none (it could not be made
    // at first, or someone removed it, or one an app that has gone left is in its place). False
    // when another holder's stand-in has taken its place: this holder is no longer the only one
    // (holder() names it). From one thread at a time, never beside tryLock().
    bool refresh();

    // What this holder tells later launches in its stand-in: that its start is over, and the socket
    // it listens on (empty: none). Written whole in place of the one before, also into every
    // stand-in it makes later. From the thread that calls refresh().
    void announce(bool started, const QString &socket);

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
    // Tests make the files this makes (the stand-in, the turn's files) fail with the error number
    // this returns for their path (0: made as usual); an empty function puts it back.
    static void setMakeFailureForTesting(std::function<int(const QString &path)> failure);
    // Tests wait less for a turn another launch holds.
    static void setTurnWaitForTesting(std::chrono::milliseconds wait);
    // Tests move this computer's clock on, as the minutes between two launches would.
    static void setClockOffsetForTesting(std::chrono::milliseconds offset);

private:
    Outcome takeStandIn(bool withKernelLock);
    Outcome goOnWithoutStandIn(const Problem &problem);
    Outcome fail(const Problem &problem);
    void releaseStandIn();
    // The holder of the kernel's lock as it names itself, with what it has said in its stand-in.
    std::optional<Holder> namedHolder() const;
    QByteArray ownRecordText(bool withKernelLock) const;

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
    // Why the lock file itself could not serve, for the log.
    QString m_kernelLockNote;
    Problem m_problem;
    bool m_started = false;
    QString m_socket;
};
