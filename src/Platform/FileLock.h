// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// An exclusive lock on a file, held while this object lives.
//
// Two locks stand together. The kernel's (flock) on the file itself lets go when the process ends
// however it ends, so a crashed holder leaves nothing to clean up, and a holder that is stopped or
// busy keeps it. Beside the file, a stand-in lock file, made exclusively and naming its holder's
// process and computer, serves where the kernel gives no lock (ENOLCK: a network file system whose
// lock service is away, or reached from a computer without one), or where the file cannot serve
// as one (this user may not open it, or it is a symbolic link or no plain file). Whoever holds the
// kernel's lock holds the stand-in too, so a launch that can only make the stand-in never runs
// beside one that holds the kernel's lock.
//
// A stand-in whose holder is gone is taken over: one that names a process of this computer that
// has ended, one that does not name a holder at all (empty, garbled, a link), and, for whoever
// holds the kernel's lock, one whose holder held the kernel's lock as well. One naming another
// computer is never taken over otherwise: nobody here can tell whether it still runs there.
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
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Never waits for a holder. The files are made owner-only when missing; an existing lock file
    // is neither followed (when it is a symbolic link) nor emptied before the lock is had.
    Outcome tryLock();
    QString path() const { return m_path; }
    // Why the last tryLock() failed or found the folder read-only, naming the file concerned.
    QString errorString() const { return m_error; }

    // The holder that the last tryLock() found, as it named itself; none when it has not named
    // itself yet (it has only just taken the lock).
    std::optional<Holder> holder() const { return m_holder; }

    // The lock file that stands in for `path`.
    static QString standInPathFor(const QString &path);
    // This computer's name as holders write it.
    static QString thisHost();

    // Tests stand in for flock(2) on the lock file with this (nullptr puts flock back), to meet a
    // file system that refuses locks.
    using LockCall = int (*)(int descriptor, int operation);
    static void setLockCallForTesting(LockCall call);

private:
    Outcome takeStandIn(bool withKernelLock, const QString &whyNotKernel);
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
};
