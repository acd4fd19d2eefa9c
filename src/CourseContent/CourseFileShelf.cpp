// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseFileShelf.h"

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcShelf, "com.vemparisto.canvas", "Content")

namespace {

std::optional<QByteArray> readCopy(qint64 courseId, QString name)
{
    QFile file(CourseContentStorage::shared().filesDirectory(courseId) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString renderingPath(qint64 courseId, qint64 fileId)
{
    return CourseContentStorage::shared().textDirectory(courseId) + QLatin1Char('/')
        + CourseRendering::textFileName(QStringLiteral("file_") + QString::number(fileId));
}

} // namespace

CourseFileShelf::CourseFileShelf(qint64 courseId, std::shared_ptr<CanvasAPIService> api,
                                 std::shared_ptr<CourseSyncRun> run, qint64 maxBytes)
    : m_courseId(courseId)
    , m_api(std::move(api))
    , m_run(std::move(run))
    , m_maxBytes(maxBytes)
    , m_stopsAtOpen(CourseRunRegistry::shared().stopCount(courseId))
    , m_open(true)
{
}

CourseFileShelf::CourseFileShelf(qint64 courseId)
    : m_courseId(courseId)
    , m_stopsAtOpen(CourseRunRegistry::shared().stopCount(courseId))
{
}

bool CourseFileShelf::halted() const
{
    return (m_run && m_run->isStopped()) || CourseRunRegistry::shared().stopCount(m_courseId) != m_stopsAtOpen;
}

bool CourseFileShelf::mayWrite() const
{
    if (!m_open || halted())
        return false;
    // After its sync, the shelf gives way to a newer sync of the course: two records of one folder
    // written side by side could name a copy the other one replaced.
    if (m_run && m_run->isFinished()) {
        const auto running = CourseRunRegistry::shared().runningSync(m_courseId);
        return !running || running == m_run;
    }
    return true;
}

void CourseFileShelf::noteOutcome(const CacheWriter::Outcome &outcome) const
{
    if (m_run && !m_run->isFinished()) {
        m_run->noteSaveOutcome(outcome.failed, outcome.saved);
        return;
    }
    for (const CourseSaveFailure &failure : outcome.failed)
        qCWarning(lcShelf).noquote() << QStringLiteral("⚠️ [Content] Could not keep %1 of course %2: %3")
                                            .arg(failure.name.isEmpty() ? failure.key : failure.name)
                                            .arg(m_courseId)
                                            .arg(courseCacheErrorMessage(failure.cause));
}

void CourseFileShelf::tidyAfterHalt(const QStringList &written) const
{
    if (written.isEmpty())
        return;
    // Cleared while the job ran (the run's own stop, or a clear during the ingestion after it).
    const bool cleared = m_run && m_run->stopReason() == CourseRunStopReason::cleared;
    if (cleared || (!(m_run && m_run->isStopped()) && halted()))
        CacheWriter::removeAfterClear(m_courseId, written);
}

QCoro::Task<void> CourseFileShelf::load()
{
    if (m_loaded)
        co_return;
    // Callers that come while it is read wait for the same read.
    if (!m_loading)
        m_loading = QtConcurrent::run(&StoredFileIndex::read, m_courseId);
    QFuture<StoredFileIndex::Reading> loading = *m_loading;
    StoredFileIndex::Reading reading = co_await loading;
    if (m_loaded)
        co_return;
    m_index = std::move(reading.index);
    m_loaded = true;
    if (reading.problem) {
        m_damaged = true;
        if (m_run && !m_run->isFinished())
            m_run->noteRebuiltFileIndex();
        qCWarning(lcShelf).noquote()
            << QStringLiteral("⚠️ [Content] Could not read %1 of course %2 whole (%3): kept %4 entries, the rest is "
                              "rebuilt from the files in the folder")
                   .arg(StoredFileIndex::fileName)
                   .arg(m_courseId)
                   .arg(*reading.problem)
                   .arg(m_index.entries().size());
    }
}

namespace {

// The names among `candidates` (one list per file) under which the files folder holds a file of
// that file's size.
QList<std::optional<QString>> findInFolder(qint64 courseId, QList<std::pair<QStringList, qint64>> candidates)
{
    const QString folder = CourseContentStorage::shared().filesDirectory(courseId) + QLatin1Char('/');
    QList<std::optional<QString>> found;
    for (const auto &[names, size] : candidates) {
        std::optional<QString> match;
        for (const QString &name : names) {
            const QFileInfo info(folder + name);
            if (info.isFile() && info.size() == size) {
                match = name;
                break;
            }
        }
        found.append(match);
    }
    return found;
}

} // namespace

QCoro::Task<void> CourseFileShelf::recover(QList<CanvasFile> files)
{
    co_await load();
    if (!m_damaged || halted())
        co_return;
    QList<CanvasFile> sought;
    QList<std::pair<QStringList, qint64>> candidates;
    for (const CanvasFile &file : std::as_const(files)) {
        // Only a file whose size Canvas reports can be recognised by it.
        if (!file.size || m_lookedFor.contains(file.id) || m_index.currentName(file))
            continue;
        m_lookedFor.insert(file.id);
        const auto canvasName = CourseContentStorage::storedName(file.filename);
        if (!canvasName)
            continue;
        QStringList names;
        for (const QString &name : {*canvasName, StoredFileIndex::alternativeName(*canvasName, file.id)})
            if (!m_index.otherHolder(name, file.id))
                names.append(name);
        if (names.isEmpty())
            continue;
        sought.append(file);
        candidates.append({names, *file.size});
    }
    if (sought.isEmpty())
        co_return;
    const QList<std::optional<QString>> found = co_await QtConcurrent::run(&findInFolder, m_courseId, candidates);
    qsizetype recognised = 0;
    for (qsizetype i = 0; i < sought.size(); ++i) {
        // Another recognised file may have taken the name meanwhile.
        if (!found[i] || m_index.otherHolder(*found[i], sought[i].id))
            continue;
        m_index.record(*found[i], sought[i]);
        ++recognised;
    }
    if (recognised == 0)
        co_return;
    qCInfo(lcShelf).noquote() << QStringLiteral("🧩 [Content] %1 of course %2: recognised %3 stored files by name and size")
                                     .arg(StoredFileIndex::fileName)
                                     .arg(m_courseId)
                                     .arg(recognised);
    co_await writeIndex();
}

QCoro::Task<void> CourseFileShelf::writeIndex()
{
    if (!mayWrite())
        co_return;
    const quint64 version = ++m_indexVersion;
    const qint64 courseId = m_courseId;
    const QByteArray index = m_index.encode();
    const auto stop = m_run ? m_run->stopFlag : std::shared_ptr<std::atomic<bool>>();
    const auto writes = m_writes;
    const auto job = [courseId, index, version, stop, writes] {
        CacheWriter writer(stop);
        writes->writeIndexIfNewest(writer, courseId, index, version);
        return writes->noteWritten(writer);
    };
    const CacheWriter::Outcome outcome = co_await QtConcurrent::run(job);
    tidyAfterHalt(outcome.written);
    noteOutcome(outcome);
}

QCoro::Task<void> CourseFileShelf::noteDisplayNames(QList<CanvasFile> files)
{
    return nameEntries(std::move(files), Unnamed::stayUnknown);
}

bool CourseFileShelf::lacksDisplayNames() const
{
    return std::any_of(m_index.entries().cbegin(), m_index.entries().cend(),
                       [](const StoredFileIndex::Entry &entry) { return !entry.displayName.has_value(); });
}

QCoro::Task<void> CourseFileShelf::learnDisplayNames(QList<CanvasFile> files)
{
    return nameEntries(std::move(files), Unnamed::markedNameless);
}

QCoro::Task<void> CourseFileShelf::nameEntries(QList<CanvasFile> files, Unnamed rest)
{
    co_await load();
    bool changed = false;
    for (const CanvasFile &file : std::as_const(files))
        changed = m_index.noteDisplayName(file) || changed;
    if (rest == Unnamed::markedNameless)
        changed = m_index.markUnnamed() || changed;
    if (changed)
        co_await writeIndex();
}

CacheWriter::Outcome CourseFileShelf::Writes::noteWritten(const CacheWriter &writer)
{
    std::lock_guard lock(mutex);
    paths.append(writer.written());
    return writer.outcome();
}

void CourseFileShelf::Writes::writeIndexIfNewest(CacheWriter &writer, qint64 courseId, const QByteArray &index,
                                                 quint64 version)
{
    std::lock_guard lock(mutex);
    if (writer.stopped() || version <= newestIndex)
        return;
    newestIndex = version;
    writer.write(CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + StoredFileIndex::fileName,
                 index, CacheWriter::Item::record, StoredFileIndex::fileName);
}

void CourseFileShelf::setListedFiles(QSet<qint64> fileIds)
{
    m_listed = std::move(fileIds);
    m_hasListing = true;
}

std::optional<QString> CourseFileShelf::currentName(const CanvasFile &file) const
{
    return m_index.currentName(file);
}

bool CourseFileShelf::holds(qint64 fileId) const
{
    return std::any_of(m_index.entries().cbegin(), m_index.entries().cend(),
                       [fileId](const StoredFileIndex::Entry &entry) { return entry.fileId == fileId; });
}

QSet<qint64> CourseFileShelf::heldFiles() const
{
    QSet<qint64> ids;
    for (const StoredFileIndex::Entry &entry : m_index.entries())
        ids.insert(entry.fileId);
    return ids;
}

QStringList CourseFileShelf::written() const
{
    std::lock_guard lock(m_writes->mutex);
    return m_writes->paths;
}

QCoro::Task<std::optional<QByteArray>> CourseFileShelf::storedCopy(CanvasFile file)
{
    co_await load();
    if (m_damaged) {
        const QList<CanvasFile> one{file};
        co_await recover(one);
    }
    if (halted())
        co_return std::nullopt; // after a clear even a folder getter would make the folder again
    const auto name = m_index.currentName(file);
    if (!name)
        co_return std::nullopt;
    // A record from before display names were kept learns this one.
    if (m_index.noteDisplayName(file))
        co_await writeIndex();
    const bool sizeRecorded = std::any_of(m_index.entries().cbegin(), m_index.entries().cend(),
                                          [&](const StoredFileIndex::Entry &entry) {
                                              return entry.name == *name && entry.size.has_value();
                                          });
    auto copy = co_await QtConcurrent::run(&readCopy, m_courseId, *name);
    // A record from before sizes were kept: the copy's own size stands in for it.
    if (copy && !sizeRecorded && file.size && copy->size() != *file.size)
        co_return std::nullopt;
    co_return copy;
}

QCoro::Task<bool> CourseFileShelf::holderIsGone(qint64 holderId)
{
    if (const auto known = m_goneHolders.constFind(holderId); known != m_goneHolders.constEnd())
        co_return *known;
    bool gone = false;
    if (m_api) {
        const auto record = co_await m_api->fetchFile(holderId);
        // Canvas answers a file replaced under its name with 404, or with its replacement.
        gone = record ? record->id != holderId
                      : record.error().apiError() && record.error().apiError()->kind() == CanvasAPIError::Kind::notFound;
    }
    m_goneHolders.insert(holderId, gone);
    co_return gone;
}

QCoro::Task<std::optional<CourseFileShelf::Placement>> CourseFileShelf::place(CanvasFile file)
{
    auto name = m_index.nameFor(file);
    if (!name)
        co_return std::nullopt;
    Placement placement{*name, {}};
    const auto canvasName = CourseContentStorage::storedName(file.filename);
    if (!canvasName || StoredFileIndex::sameName(*name, *canvasName))
        co_return placement;
    // Another file holds Canvas's name. It stands when the listing has it or Canvas still knows
    // it; otherwise this file replaced it under that name.
    const auto holder = m_index.otherHolder(*canvasName, file.id);
    if (!holder || (m_hasListing && m_listed.contains(holder->fileId)))
        co_return placement;
    const qint64 holderId = holder->fileId;
    const bool gone = co_await holderIsGone(holderId);
    if (!gone)
        co_return placement;
    // Meanwhile another keep may have moved things: ask the record again.
    if (const auto forgotten = m_index.forget(holderId))
        placement.displaced.append(*forgotten);
    placement.name = m_index.nameFor(file).value_or(placement.name);
    co_return placement;
}

QCoro::Task<bool> CourseFileShelf::keep(CanvasFile file, QByteArray bytes)
{
    if (!mayWrite() || (m_maxBytes >= 0 && bytes.size() > m_maxBytes))
        co_return false;
    co_await load();
    const auto placement = co_await place(file);
    if (!placement || !mayWrite())
        co_return false;

    QList<StoredFileIndex::Entry> displaced = placement->displaced;
    displaced.append(m_index.record(placement->name, file));
    // Old copies under other names (a rename, a holder moved out) and the texts of files that are
    // gone from Canvas go with them; the new copy replaces one under its own name.
    QStringList oldNames;
    QList<qint64> goneFiles;
    for (const StoredFileIndex::Entry &entry : std::as_const(displaced)) {
        if (!StoredFileIndex::sameName(entry.name, placement->name))
            oldNames.append(entry.name);
        if (entry.fileId != file.id && !goneFiles.contains(entry.fileId))
            goneFiles.append(entry.fileId);
    }
    for (qint64 gone : std::as_const(goneFiles))
        qCInfo(lcShelf).noquote() << QStringLiteral("🗑️ [Content] File %1 was replaced on Canvas: its copy and text go")
                                         .arg(gone);

    const quint64 version = ++m_indexVersion;
    const qint64 courseId = m_courseId;
    const QByteArray index = m_index.encode();
    const QString name = placement->name;
    const auto stop = m_run ? m_run->stopFlag : std::shared_ptr<std::atomic<bool>>();
    const auto writes = m_writes;
    const QString fileKey = QString::number(file.id);
    const QString displayName = file.displayName;
    const auto job = [courseId, bytes, name, index, version, oldNames, goneFiles, stop, writes, fileKey, displayName] {
        CacheWriter writer(stop);
        if (writer.stopped())
            return writer.outcome();
        const CourseContentStorage &storage = CourseContentStorage::shared();
        const auto path = storage.saveFile(bytes, name, courseId);
        if (!path) {
            writer.noteFailure({CacheWriter::Item::file, fileKey, displayName, path.error()});
            return writer.outcome();
        }
        writer.note(*path, CacheWriter::Item::file, fileKey);
        writes->writeIndexIfNewest(writer, courseId, index, version);
        const QString folder = storage.filesDirectory(courseId) + QLatin1Char('/');
        for (const QString &old : oldNames)
            QFile::remove(folder + old);
        for (qint64 gone : goneFiles)
            QFile::remove(renderingPath(courseId, gone));
        return writes->noteWritten(writer);
    };
    const CacheWriter::Outcome outcome = co_await QtConcurrent::run(job);
    tidyAfterHalt(outcome.written);
    noteOutcome(outcome);
    if (outcome.written.isEmpty()) {
        m_index.forget(file.id); // not stored: a later request downloads it
        co_return false;
    }
    co_return true;
}
