// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CourseContent/CourseSaveFailure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <expected>
#include <memory>

// The writing side of a course sync's jobs on the thread pool: every file is written atomically
// and owner-only, none once the run's stop has been requested, and every path written is kept
// so that a clear that came meanwhile can remove them again. A write the disk refused is kept
// with the item it belongs to, so that the run can say what it could not save.
class CacheWriter
{
public:
    using Item = CourseSaveFailure::Item;

    // What a job wrote, and what it could not.
    struct Outcome
    {
        QStringList written;
        QList<CourseSaveFailure> failed;
    };

    explicit CacheWriter(std::shared_ptr<std::atomic<bool>> stop);

    bool stopped() const { return m_stop && m_stop->load(); }
    // Writes unless stopped; a refused write is noted against `item`/`key` (the step goes on).
    bool write(const QString &path, const QByteArray &bytes, Item item, const QString &key,
               const QString &name = QString());
    bool writeText(const QString &path, const QString &text, Item item, const QString &key,
                   const QString &name = QString())
    {
        return write(path, text.toUtf8(), item, key, name);
    }
    // The outcome of a save the store made for this job at `path`.
    template <class Value>
    void saved(const QString &path, const std::expected<Value, CourseCacheError> &result, Item item,
               const QString &key, const QString &name = QString())
    {
        if (result)
            note(path);
        else
            noteFailure({item, key, name, result.error()});
    }
    // A file another writer (the store) wrote for this job.
    void note(const QString &path) { m_written.append(path); }
    void noteFailure(CourseSaveFailure failure);

    const QStringList &written() const { return m_written; }
    const QList<CourseSaveFailure> &failed() const { return m_failed; }
    Outcome outcome() const { return {m_written, m_failed}; }

    // Removes files a stopped run wrote after its course's folder was deleted, and the folders
    // left empty, so that the folder stays gone.
    static void removeAfterClear(qint64 courseId, const QStringList &written);

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    QStringList m_written;
    QList<CourseSaveFailure> m_failed;
};
