// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The end of a course sync: cached pages enriched with the documents they link, then the
// republished cache and the sync record.

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"
#include "Ingestion/Engine/LinkedFileResolver.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

QString pageTextPath(qint64 courseId, const QString &pageUrl)
{
    return CourseContentStorage::shared().textDirectory(courseId) + QLatin1Char('/')
        + CourseRendering::textFileName(QStringLiteral("page_") + pageUrl);
}

// A page whose rendering already carries the linked-documents block.
bool isEnriched(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto text = CourseRendering::utf8Text(file.readAll());
    return text && text->contains(LinkedFileResolver::linkedDocumentsMarker);
}

struct Folder
{
    QList<CanvasPage> pages;
    QStringList files;
    QHash<QString, QString> displayNames;
    QString size;
};

Folder readFolder(qint64 courseId)
{
    return {CourseContentStorage::shared().loadPages(courseId), CachedCourseContent::listFiles(courseId),
            CachedCourseContent::readDisplayNames(courseId), CourseContentStorage::shared().courseStorageSize(courseId)};
}

// What the linked-file steps read of the cache: the pages, and the names in the text folder.
struct LinkedSources
{
    QList<CanvasPage> pages;
    QSet<QString> renderings;
};

LinkedSources readLinkedSources(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    LinkedSources sources{storage.loadPages(courseId), {}};
    for (const QString &entry : QDir(storage.textDirectory(courseId)).entryList(QDir::Files | QDir::Hidden))
        sources.renderings.insert(entry);
    return sources;
}

struct Files
{
    QStringList files;
    QHash<QString, QString> displayNames;
    QString size;
};

Files readFiles(qint64 courseId)
{
    return {CachedCourseContent::listFiles(courseId), CachedCourseContent::readDisplayNames(courseId),
            CourseContentStorage::shared().courseStorageSize(courseId)};
}

} // namespace

QCoro::Task<void> CourseContentViewModel::reloadFiles()
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    if (!m_isLoaded || m_isSyncing || registry.runningSync(courseId))
        co_return;
    const quint64 stops = registry.stopCount(courseId);
    QFuture<Files> reading = QtConcurrent::run(&readFiles, courseId);
    Files folder = co_await reading;
    // A sync that began meanwhile lists the folder itself; a clear meanwhile emptied it.
    if (!self || m_isSyncing || registry.runningSync(courseId) || registry.stopCount(courseId) != stops)
        co_return;
    setCount(m_fileCount, folder.files.size(), &CourseContentViewModel::fileCountChanged);
    setDownloadedFiles(std::move(folder.files));
    setFileDetails(std::move(folder.displayNames), m_content.notDownloadedFiles);
    setStorageSize(folder.size);
}

QCoro::Task<void> CourseContentViewModel::showOtherSync()
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    if (!m_isLoaded || m_isSyncing)
        co_return;
    const quint64 stops = registry.stopCount(courseId);
    QFuture<CachedCourseContent> reading = QtConcurrent::run(&cacheReadPool(), &CachedCourseContent::read, courseId);
    CachedCourseContent content = co_await reading;
    // A sync that began meanwhile shows its own; a clear meanwhile emptied the course.
    if (!self || m_isSyncing || registry.stopCount(courseId) != stops)
        co_return;
    publishContent(std::move(content), true);
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::linkedFileStep(Run &run)
{
    const qint64 courseId = m_courseId;
    const std::shared_ptr<CanvasAPIService> api = m_apiService;
    setSyncStatus(QStringLiteral("Resolving linked files..."));
    setSyncProgress(0.92);
    if (run.over())
        co_return Flow::end;
    QFuture<LinkedSources> reading = QtConcurrent::run(&readLinkedSources, courseId);
    const LinkedSources sources = co_await reading;
    if (run.over())
        co_return Flow::end;
    qint64 total = 0;
    for (const CanvasPage &page : sources.pages) {
        if (!page.body || page.body->isEmpty())
            continue;
        const auto links = LinkedFileResolver::findFileLinks(*page.body);
        if (links.isEmpty())
            continue;
        const QString path = pageTextPath(courseId, page.url);
        // A page this run fetched has had its links read; one enriched before is read again only
        // for a file it links that did not come.
        if (run.pagesResolved.contains(page.url) || (isEnriched(path) && !run.owesLinkedFiles(*page.body)))
            continue;
        qCInfo(lcContent).noquote() << QStringLiteral("🔗 [Content] Resolving %1 file links in page '%2'...")
                                           .arg(links.size())
                                           .arg(page.title);
        setSyncStatus(QStringLiteral("Resolving linked files in ") + page.title + QStringLiteral("..."));
        const QString body = *page.body;
        const std::shared_ptr<IngestionStop> stop = run.course->stop;
        const std::shared_ptr<FetchedFiles> files = run.files;
        const std::shared_ptr<FetchedRecords> records = run.records;
        const QList<CanvasFile> noAttachments;
        const auto result =
            co_await LinkedFileResolver::resolveLinks(body, page.url, page.title, api, stop, files, noAttachments, records);
        if (run.over())
            co_return Flow::end;
        if (result.resolved.isEmpty())
            continue;
        // Built afresh from the cached record: any earlier text of the file is replaced.
        const QString text = LinkedFileResolver::appendLinkedDocuments(CourseRendering::page(page), result);
        CacheJob write = [path, text, slug = page.url, title = page.title, stop = run.course->stopFlag] {
            CacheWriter writer(stop);
            writer.writeText(path, text, CacheWriter::Item::page, slug, title);
            return writer.outcome();
        };
        const bool going = co_await commit(run, std::move(write));
        if (!going)
            co_return Flow::end;
        total += result.resolved.size();
        qCInfo(lcContent).noquote() << QStringLiteral("✅ [Content] Enriched '%1' with %2 linked files (%3 words)")
                                           .arg(page.title)
                                           .arg(result.resolved.size())
                                           .arg(result.totalWordCount());
    }
    if (total > 0)
        qCInfo(lcContent).noquote()
            << QStringLiteral("🔗 [Content] Resolved %1 total linked files across all pages").arg(total);
    // Enriching pages writes no file's text: the folder as read stands for the files' step.
    const Flow flow = co_await linkedCourseFileStep(run, sources.pages, sources.renderings);
    co_return flow;
}

QCoro::Task<void> CourseContentViewModel::complete(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncProgress(0.95);
    setSyncStatus(QStringLiteral("Finalizing..."));
    if (run.over())
        co_return;
    // The files the run passed over, for the card (a run that never reached the files keeps the
    // last list).
    QList<NotDownloadedFile> notDownloaded = m_content.notDownloadedFiles;
    if (run.reachedFiles) {
        notDownloaded = run.notDownloaded;
        CacheJob saveList = [courseId, notDownloaded, stop = run.course->stopFlag] {
            CacheWriter writer(stop);
            const QString path =
                CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + NotDownloadedFile::fileName;
            if (notDownloaded.isEmpty()) {
                if (!writer.stopped())
                    QFile::remove(path);
            } else {
                writer.write(path, NotDownloadedFile::encode(notDownloaded), CacheWriter::Item::record,
                             NotDownloadedFile::fileName);
            }
            return writer.outcome();
        };
        const bool going = co_await commit(run, std::move(saveList));
        if (!going)
            co_return;
    }
    QFuture<Folder> reading = QtConcurrent::run(&readFolder, courseId);
    Folder folder = co_await reading;
    if (run.over())
        co_return;
    setCount(m_pageCount, folder.pages.size(), &CourseContentViewModel::pageCountChanged);
    setPages(std::move(folder.pages));
    setCount(m_fileCount, folder.files.size(), &CourseContentViewModel::fileCountChanged);
    setDownloadedFiles(std::move(folder.files));
    setFileDetails(std::move(folder.displayNames), std::move(notDownloaded));
    setStorageSize(folder.size);

    // A run that could not fetch or keep everything is not a completed sync: no record (the hub
    // syncs the course again next time) and no new date on the card.
    if (!run.course->keptEverything())
        co_return;

    CourseContentStorage::SyncMetadata record;
    record.lastSynced = QDateTime::currentDateTimeUtc();
    record.moduleCount = m_moduleCount;
    record.pageCount = m_pageCount;
    record.fileCount = m_fileCount;
    record.announcementCount = m_announcementCount;
    record.discussionCount = m_discussionCount;
    record.assignmentCount = m_assignmentCount;
    CacheJob saveRecord = [courseId, record, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        if (writer.stopped())
            return writer.outcome();
        const QString &name = CourseContentStorage::syncMetadataFileName;
        const StorageResult saved = CourseContentStorage::shared().saveSyncMetadata(record, courseId);
        writer.saved(CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + name,
                     saved ? CourseCacheResult() : CourseCacheResult(std::unexpected(courseCacheError(saved.error()))),
                     CacheWriter::Item::record, name);
        return writer.outcome();
    };
    const bool going = co_await commit(run, std::move(saveRecord));
    if (!going || !run.course->keptEverything())
        co_return;
    setLastSynced(QDateTime::currentDateTimeUtc());
    setSyncProgress(1.0);
    setSyncStatus(QStringLiteral("Sync complete!"));
    qCInfo(lcContent).noquote()
        << QStringLiteral("✅ [Content] Full sync done for course %1 — %2 modules, %3 pages, %4 files, %5 "
                          "announcements, %6 discussions, %7 assignments")
               .arg(m_courseId)
               .arg(m_moduleCount)
               .arg(m_content.pages.size())
               .arg(m_content.downloadedFiles.size())
               .arg(m_announcementCount)
               .arg(m_discussionCount)
               .arg(m_assignmentCount);
}
