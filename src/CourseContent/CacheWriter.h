// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// The writing side of a course sync's jobs on the thread pool: every file is written atomically
// and owner-only, none once the run's stop has been requested, and every path written is kept
// so that a clear that came meanwhile can remove them again.
class CacheWriter
{
public:
    explicit CacheWriter(std::shared_ptr<std::atomic<bool>> stop);

    bool stopped() const { return m_stop && m_stop->load(); }
    // Writes unless stopped; a failed write is skipped quietly (the step goes on).
    bool write(const QString &path, const QByteArray &bytes);
    bool writeText(const QString &path, const QString &text) { return write(path, text.toUtf8()); }
    // A file another writer (the store) wrote for this job.
    void note(const QString &path) { m_written.append(path); }

    const QStringList &written() const { return m_written; }

    // Removes files a stopped run wrote after its course's folder was deleted, and the folders
    // left empty, so that the folder stays gone.
    static void removeAfterClear(qint64 courseId, const QStringList &written);

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    QStringList m_written;
};
