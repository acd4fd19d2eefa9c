// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

// An exclusive lock on a file, held while this object lives.
//
// The lock is the kernel's (flock): it lets go when the process ends however it ends, so a crashed
// holder leaves nothing to clean up, and a holder that is stopped or busy keeps it. Where the file
// system gives no such lock (ENOLCK on a network file system without a lock service) or the file
// cannot serve as one (a symbolic link, not a plain file), a lock file beside it stands in: made
// exclusively, naming the holder's host and process, and taken over once that process is gone
// from this host (QLockFile); while such a holder runs, the kernel's lock does not override it.
// Either way the holder writes its process and host into its file so that others can name it.
class FileLock
{
public:
    enum class Outcome {
        acquired,
        heldElsewhere, // another holder (in this process or another, on this host or another) has it
        readOnly,      // the file cannot be made here: the folder cannot be written at all
        failed,        // neither lock can be had here (see errorString)
    };

    struct Holder
    {
        qint64 process = 0;
        QString host;
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Never waits. The file is made owner-only when missing; an existing one is neither followed
    // (when it is a symbolic link) nor emptied before the lock is had.
    Outcome tryLock();
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // The holder named by the file whose lock was found held by the last tryLock().
    std::optional<Holder> holder() const;

    // The lock file that stands in for `path` where the kernel's lock cannot be had.
    static QString standInPathFor(const QString &path);
    // This computer's name as holders write it.
    static QString thisHost();

    // Tests stand in for flock(2) with this (nullptr puts flock back), to meet a file system that
    // refuses locks.
    using LockCall = int (*)(int descriptor, int operation);
    static void setLockCallForTesting(LockCall call);

private:
    Outcome tryStandIn(const QString &why);
    bool standInHeldElsewhere();
    void writeHolder();

    QString m_path;
    int m_descriptor = -1;
    std::unique_ptr<QLockFile> m_standIn;
    bool m_locked = false;
    enum class Kind { kernel, standIn } m_heldKind = Kind::kernel;
    QString m_error;
};
