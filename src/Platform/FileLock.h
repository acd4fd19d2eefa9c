// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFile>
#include <QString>

#include <optional>

// An exclusive lock on a file (flock), held while this object lives. The kernel lets go of it when
// the process ends however it ends, so a crashed holder leaves nothing to clean up, and a holder
// that is stopped or busy keeps it: there is no staleness to guess. Each holder writes its process
// number into the file so that others can name it.
class FileLock
{
public:
    enum class Outcome {
        acquired,
        heldElsewhere, // another open file (in this process or another) holds the lock
        failed,        // the file cannot be made or locked here (see errorString)
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Never waits. The file is made owner-only when missing.
    Outcome tryLock();
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // The process number the holder of `path` wrote, when the file names one.
    static std::optional<qint64> holderProcess(const QString &path);

private:
    QString m_path;
    QFile m_file;
    bool m_locked = false;
    QString m_error;
};
