// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CourseContent/CacheWriter.h"
#include "CourseContent/StoredFileIndex.h"
#include "Ingestion/Engine/FetchedFiles.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class CanvasAPIService;
class CourseSyncRun;

// A course's files folder as the shelf of its fetched files: the copies under Canvas's names and
// the record of which file, at which version, each name holds (StoredFileIndex). A course sync
// opens it for writing: every file the run downloads lands here, course files, linked and attached
// ones alike, so that no later run downloads an unchanged file again, whichever way it reaches it.
// The ingestion the sync hands the course to keeps using it (what it downloads is kept too) until
// it ends or a newer sync of the course begins; a clear or a sign-out meanwhile ends every write,
// and what raced with it is removed.
//
// A copy is kept under its Canvas name. A file renamed on Canvas leaves no copy under its old
// name. When a file wants a name that another file holds, the holder stands if this run's listing
// has it or Canvas still knows it (one request); otherwise it was replaced under its name, and its
// copy and its text go.
//
// A record that cannot be read whole (cut short, an entry of the wrong shape) is named in the log
// and rebuilt from the folder before anything is downloaded: a file whose Canvas name (or the
// name it would have beside a namesake) is in the folder with the size Canvas reports is taken to
// be that file as it is now. The sync hands it every file its records name (the file list, module
// items, attachments and the files its pages, syllabus, topics and assignments link).
//
// Main thread; reads and writes run on the thread pool, each write atomic and owner-only, none
// once the run's stop has been requested (a clear removes what raced with it).
class CourseFileShelf : public FetchedFiles::Shelf
{
public:
    // For a sync run: writes until `close`, no copy larger than `maxBytes` (the course files' cap).
    CourseFileShelf(qint64 courseId, std::shared_ptr<CanvasAPIService> api, std::shared_ptr<CourseSyncRun> run,
                    qint64 maxBytes);
    // Reads only (an ingestion without a sync before it).
    explicit CourseFileShelf(qint64 courseId);

    // Reads the record from the course folder; the first access does so when nothing has.
    QCoro::Task<void> load();
    // The record on disk could not be read whole (known once it is loaded).
    bool isDamaged() const { return m_damaged; }
    // After a record that could not be read whole: each of these files that has no entry is
    // looked for in the folder, by its name and its size, and recorded when found.
    QCoro::Task<void> recover(QList<CanvasFile> files);

    QCoro::Task<std::optional<QByteArray>> storedCopy(CanvasFile file) override;
    QCoro::Task<bool> keep(CanvasFile file, QByteArray bytes) override;

    // The files this run's listing holds: they stand, whoever else wants their names.
    void setListedFiles(QSet<qint64> fileIds);
    // The stored name of this file at this version; nothing when it has no such copy recorded.
    std::optional<QString> currentName(const CanvasFile &file) const;
    // A copy of the file, at whatever version, is recorded (once loaded).
    bool holds(qint64 fileId) const;
    // The files of which it records a copy (once loaded).
    QSet<qint64> heldFiles() const;
    // The stored name the file gets (the one it holds, or Canvas's); nothing for a refused name.
    std::optional<QString> nameFor(const CanvasFile &file) const { return m_index.nameFor(file); }
    // Keeps the names Canvas shows these files by (a record from before they were kept gets them).
    QCoro::Task<void> noteDisplayNames(QList<CanvasFile> files);
    // An entry of the record has no display name (a record from before they were kept).
    bool lacksDisplayNames() const;
    // Notes the names of `files`; an entry none of them names is marked as asked (an empty name,
    // shown by its stored name), so that it is not looked for again.
    QCoro::Task<void> learnDisplayNames(QList<CanvasFile> files);
    // No more writes: the run has ended.
    void close() { m_open = false; }
    // Every path a write of this shelf made, for a clear that raced with them.
    QStringList written() const;

private:
    // What becomes of the entries the files do not name.
    enum class Unnamed { stayUnknown, markedNameless };
    QCoro::Task<void> nameEntries(QList<CanvasFile> files, Unnamed rest);

    struct Placement
    {
        QString name;
        QList<StoredFileIndex::Entry> displaced;
    };
    QCoro::Task<std::optional<Placement>> place(CanvasFile file);
    QCoro::Task<bool> holderIsGone(qint64 holderId);
    // Writes the record as it stands now, unless a newer write already has (thread pool).
    QCoro::Task<void> writeIndex();
    // No write may start: the run was stopped, or the course was cleared or Canvas signed out of
    // since the shelf opened (the ingestion after a sync).
    bool halted() const;
    // Open, not halted, and not given way to a newer sync of the course.
    bool mayWrite() const;
    // What a write job could not do counts against the sync while it runs (and what it did keep
    // no longer does); after it, the log says it.
    void noteOutcome(const CacheWriter::Outcome &outcome) const;
    // Removes what a job wrote when a clear came meanwhile.
    void tidyAfterHalt(const QStringList &written) const;

    const qint64 m_courseId;
    const std::shared_ptr<CanvasAPIService> m_api;
    const std::shared_ptr<CourseSyncRun> m_run;
    const qint64 m_maxBytes = -1;
    const quint64 m_stopsAtOpen = 0;
    bool m_open = false;
    bool m_loaded = false;
    std::optional<QFuture<StoredFileIndex::Reading>> m_loading;
    StoredFileIndex m_index;
    bool m_damaged = false;            // the record on disk could not be read whole
    QSet<qint64> m_lookedFor;          // files a recovery looked for already
    QSet<qint64> m_listed;
    bool m_hasListing = false;
    QHash<qint64, bool> m_goneHolders; // asked of Canvas once per run

    // Shared with the write jobs: the newest record wins, whatever order the jobs finish in.
    struct Writes
    {
        std::mutex mutex;
        quint64 newestIndex = 0;
        QStringList paths;

        // Writes the record at `version` unless a newer one was written already (thread pool).
        void writeIndexIfNewest(CacheWriter &writer, qint64 courseId, const QByteArray &index, quint64 version);
        // Keeps what `writer` wrote among the run's written paths and returns its outcome (thread pool).
        CacheWriter::Outcome noteWritten(const CacheWriter &writer);
    };
    const std::shared_ptr<Writes> m_writes = std::make_shared<Writes>();
    quint64 m_indexVersion = 0;
};
