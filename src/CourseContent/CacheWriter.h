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
#include <utility>

// The writing side of a course sync's jobs on the thread pool: every file is written atomically
// and owner-only, none once the run's stop has been requested, and every path written is kept
// so that a clear that came meanwhile can remove them again. A write the disk refused is kept
// with the item it belongs to, so that the run can say what it could not save.
class CacheWriter
{
public:
    using Item = CourseSaveFailure::Item;

    // An item the run fetched, by its kind and key (a file's id, a page's slug, a record's name).
    using Saved = std::pair<Item, QString>;

    // What a job wrote, and what it could not; and the items it did keep (a later write of an
    // item whose earlier one failed keeps it after all).
    struct Outcome
    {
        QStringList written;
        QList<CourseSaveFailure> failed;
        QList<Saved> saved;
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
        if (result) {
            note(path);
            m_saved.append({item, key});
        } else {
            noteFailure({item, key, name, result.error()});
        }
    }
    // A file another writer (the store) wrote for this job.
    void note(const QString &path) { m_written.append(path); }
    // The same, as the item it keeps.
    void note(const QString &path, Item item, const QString &key)
    {
        note(path);
        m_saved.append({item, key});
    }
    void noteFailure(CourseSaveFailure failure);

    const QStringList &written() const { return m_written; }
    const QList<CourseSaveFailure> &failed() const { return m_failed; }
    Outcome outcome() const { return {m_written, m_failed, m_saved}; }

    // Removes files a stopped run wrote after its course's folder was deleted, and the folders
    // left empty, so that the folder stays gone.
    static void removeAfterClear(qint64 courseId, const QStringList &written);

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    QStringList m_written;
    QList<CourseSaveFailure> m_failed;
    QList<Saved> m_saved;
};
