// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseContentViewModel.h"

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/CourseSyncRunState.h"
#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Ingestion/Engine/FetchedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcContent, "com.vemparisto.canvas", "Content")

namespace {

// The pacing setPacingForTesting installs, kept for the whole process; empty means pacing()
// answers the defaults of Pacing.
std::optional<CourseContentViewModel::Pacing> &pacingOverride()
{
    static std::optional<CourseContentViewModel::Pacing> pacing;
    return pacing;
}

// The cap setFileSizeCapForTesting installs; empty means fileSizeCap() answers maxFileBytes.
std::optional<qint64> &fileSizeCapOverride()
{
    static std::optional<qint64> cap;
    return cap;
}

// The figure setHeldBytesForTesting installs; empty means heldBytes() answers
// FetchedFiles::defaultMemoryLimit.
std::optional<qint64> &heldBytesOverride()
{
    static std::optional<qint64> bytes;
    return bytes;
}

// Turns records into values QML can read: each record is written as JSON text through its own
// toJson, and that text is parsed back by QJsonDocument into a QVariant. The whole list is encoded
// again on every call, so each read of a list property costs one pass over its records.
template <class Record>
QVariantList variantList(const QList<Record> &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const Record &record : records) {
        const std::string text = record.toJson().dump();
        list.append(QJsonDocument::fromJson(QByteArray::fromStdString(text)).toVariant());
    }
    return list;
}

} // namespace

CourseContentViewModel::CourseContentViewModel(qint64 courseId, QString courseName,
                                               std::shared_ptr<CanvasAPIService> apiService, QObject *parent,
                                               CacheLoad load)
    : QObject(parent)
    , m_courseId(courseId)
    , m_courseName(std::move(courseName))
    , m_apiService(std::move(apiService))
{
    // An ingestion kept files after the sync listed them, so the files folder is read again.
    // Events for other courses are ignored.
    connect(&CourseRunRegistry::shared().notifier(), &CourseRunNotifier::courseFilesKept, this,
            [this](qint64 courseId) {
                if (courseId == m_courseId)
                    reloadFiles();
            });
    // Another view model synced the course (the hub's "Sync Data", a tab's "Sync All"): this one
    // shows what that sync stored. One that waited for it (following) reads it itself.
    connect(&CourseRunRegistry::shared().notifier(), &CourseRunNotifier::courseSyncEnded, this,
            [this](qint64 courseId, const CourseSyncRun *run) {
                // m_lastLedRun is weak, so a run of this object that has already been destroyed
                // locks to null. Any run still differs from it, and is then shown as another's
                // sync.
                if (courseId == m_courseId && run != m_lastLedRun.lock().get())
                    showOtherSync();
            });
    // Without a service or an auth manager there is no sign-out handling. The QPointer reads null
    // once the manager is gone, and signedOutOfCanvas checks for that.
    if (m_apiService && m_apiService->authManager) {
        m_authManager = m_apiService->authManager.get();
        // Results after a sign-out are dropped: the course's sync and ingestion stop.
        connect(m_authManager, &CanvasAuthManager::isAuthenticatedChanged, this,
                &CourseContentViewModel::signedOutOfCanvas);
    }
    // m_isLoaded goes false and m_loading starts before the coroutine is entered, so a sync
    // started meanwhile waits for the read. loadInBackground runs only up to its first co_await
    // before the constructor returns.
    if (load == CacheLoad::inBackground) {
        m_isLoaded = false;
        m_loading.start();
        loadInBackground();
        return;
    }
    // The read runs on the calling thread. m_isLoaded keeps its default true and m_loading is
    // never started.
    publishContent(CachedCourseContent::read(m_courseId), true);
    logLoaded();
}

void CourseContentViewModel::logLoaded() const
{
    qCInfo(lcContent).noquote()
        << QStringLiteral("📂 [Content] Loaded cache for course %1: %2 modules, %3 pages, %4 files, %5 announcements, "
                          "%6 discussions, %7 assignments")
               .arg(m_courseId)
               .arg(m_moduleCount)
               .arg(m_pageCount)
               .arg(m_fileCount)
               .arg(m_announcementCount)
               .arg(m_discussionCount)
               .arg(m_assignmentCount);
}

CourseContentViewModel::~CourseContentViewModel()
{
    // Only this object's own running sync is asked to stop. A run it merely follows belongs to
    // another view model and goes on.
    if (m_leadingRun)
        m_leadingRun->requestStop(CourseRunStopReason::abandoned);
}

void CourseContentViewModel::signedOutOfCanvas()
{
    // The signal fires on sign-in as well, so the current state decides. A sign-out stops the runs
    // of every course, not only this one.
    if (m_authManager && !m_authManager->isAuthenticated())
        CourseRunRegistry::shared().stopAll(CourseRunStopReason::signedOut);
}

// MARK: - Cached state

QString CourseContentViewModel::unreadableData() const
{
    // An empty list gives an empty string, so the course card shows nothing.
    if (m_unreadableStores.isEmpty())
        return QString();
    return QStringLiteral("Some saved course data could not be read (%1). Sync the course to restore it.")
        .arg(m_unreadableStores.join(QStringLiteral(", ")));
}

void CourseContentViewModel::noteUnreadable(const QStringList &stores)
{
    // Only stores not already listed are logged. For example, going from ["modules.json"] to
    // ["modules.json", "pages/a.json"] logs "pages/a.json" alone.
    for (const QString &store : stores) {
        if (!m_unreadableStores.contains(store))
            qCWarning(lcContent).noquote()
                << QStringLiteral("⚠️ [Content] Could not read %1 of course %2: what it held is missing until the next sync")
                       .arg(store)
                       .arg(m_courseId);
    }
    // The lists are compared in order, so the same stores in a new order still count as a change
    // and are announced.
    if (stores == m_unreadableStores)
        return;
    m_unreadableStores = stores;
    Q_EMIT unreadableDataChanged();
}

void CourseContentViewModel::forgetUnreadable(const QStringList &writtenPaths)
{
    if (m_unreadableStores.isEmpty())
        return;
    // relativeFilePath turns a written absolute path into the course-relative form the stores are
    // named in. For example, "<course folder>/pages/x.json" becomes "pages/x.json", which matches
    // the names loadPages reports.
    const QDir course(CourseContentStorage::shared().courseDirectory(m_courseId));
    QStringList still = m_unreadableStores;
    for (const QString &path : writtenPaths)
        still.removeAll(course.relativeFilePath(path));
    noteUnreadable(still);
}

void CourseContentViewModel::publishContent(CachedCourseContent content, bool withLastSynced)
{
    noteUnreadable(content.unreadable);
    // A list whose file is missing or broken keeps what was shown; pages and files always follow
    // the folders.
    if (content.modulesLoaded) {
        // Each count is set, and its signal sent, before the list it counts is replaced.
        setCount(m_moduleCount, content.modules.size(), &CourseContentViewModel::moduleCountChanged);
        setModules(std::move(content.modules));
    }
    // An empty page list leaves the shown pages and their count as they were. reloadFromCache
    // clears first, so there an emptied folder shows no pages.
    if (!content.pages.isEmpty()) {
        setCount(m_pageCount, content.pages.size(), &CourseContentViewModel::pageCountChanged);
        setPages(std::move(content.pages));
    }
    // The syllabus is replaced on every call: nullopt when the cache has none.
    setSyllabusHTML(std::move(content.syllabusHTML));
    setCount(m_fileCount, content.downloadedFiles.size(), &CourseContentViewModel::fileCountChanged);
    setDownloadedFiles(std::move(content.downloadedFiles));
    setFileDetails(std::move(content.fileDisplayNames), std::move(content.notDownloadedFiles));
    if (content.announcementsLoaded) {
        setCount(m_announcementCount, content.announcements.size(), &CourseContentViewModel::announcementCountChanged);
        setAnnouncements(std::move(content.announcements));
    }
    if (content.discussionsLoaded) {
        setCount(m_discussionCount, content.discussions.size(), &CourseContentViewModel::discussionCountChanged);
        setDiscussions(std::move(content.discussions));
    }
    if (content.assignmentsLoaded) {
        setCount(m_assignmentCount, content.assignments.size(), &CourseContentViewModel::assignmentCountChanged);
        setAssignments(std::move(content.assignments));
    }
    setStorageSize(content.storageSize);
    // A missing sync record leaves the shown date untouched here. Only publishCleared resets it.
    if (withLastSynced && content.lastSynced)
        setLastSynced(content.lastSynced);
}

// This resets every published value, including the sync line. setSyncStatus passes the empty
// status on to a run this object leads.
void CourseContentViewModel::publishCleared()
{
    noteUnreadable(QStringList());
    setModules({});
    setPages({});
    setSyllabusHTML(std::nullopt);
    setDownloadedFiles({});
    setFileDetails({}, {});
    setAnnouncements({});
    setDiscussions({});
    setAssignments({});
    setCount(m_moduleCount, 0, &CourseContentViewModel::moduleCountChanged);
    setCount(m_pageCount, 0, &CourseContentViewModel::pageCountChanged);
    setCount(m_fileCount, 0, &CourseContentViewModel::fileCountChanged);
    setCount(m_announcementCount, 0, &CourseContentViewModel::announcementCountChanged);
    setCount(m_discussionCount, 0, &CourseContentViewModel::discussionCountChanged);
    setCount(m_assignmentCount, 0, &CourseContentViewModel::assignmentCountChanged);
    setStorageSize(QStringLiteral("0 KB"));
    setLastSynced(std::nullopt);
    setSyncProgress(0.0);
    setSyncStatus(QString());
    // Everything shown is now newer than a background read still running.
    markLoaded();
}

QThreadPool &CourseContentViewModel::cacheReadPool()
{
    // The pool is built once and never deleted. It has at least two threads even on a machine that
    // reports fewer.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        // A read still running when the application ends finishes before Qt's own data goes.
        qAddPostRoutine([] { cacheReadPool().waitForDone(); });
        return created;
    }();
    return *pool;
}

QCoro::Task<void> CourseContentViewModel::loadInBackground()
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    // The lambda captures the id, not this: it runs on a pool thread and may outlive the object.
    QFuture<CachedCourseContent> reading = QtConcurrent::run(&cacheReadPool(), [courseId] {
        return cacheReadForTesting ? cacheReadForTesting(courseId) : CachedCourseContent::read(courseId);
    });
    CachedCourseContent content = co_await reading;
    // A model gone meanwhile is not touched; one cleared meanwhile shows newer content.
    if (!self || m_isLoaded)
        co_return;
    publishContent(std::move(content), true);
    logLoaded();
    markLoaded();
}

void CourseContentViewModel::markLoaded()
{
    // Repeated calls do nothing, so m_loading is finished at most once. Finishing it resumes
    // whatever waits in cacheLoaded.
    if (m_isLoaded)
        return;
    m_isLoaded = true;
    m_loading.finish();
    Q_EMIT isLoadedChanged();
}

QCoro::Task<void> CourseContentViewModel::reloadFromCache()
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    // This read does not go through cacheReadForTesting.
    QFuture<CachedCourseContent> reading = QtConcurrent::run(&cacheReadPool(), &CachedCourseContent::read, courseId);
    CachedCourseContent content = co_await reading;
    if (!self)
        co_return;
    // Clearing first makes a list whose file is now missing or broken show empty, not the older
    // copy that publishContent would otherwise keep. It also resets the sync line and marks the
    // model loaded.
    publishCleared();
    publishContent(std::move(content), true);
}

void CourseContentViewModel::clearCourseData()
{
    // Deleting the folder stops the course's running sync and ingestion first.
    CourseContentStorage::shared().deleteCourse(m_courseId);
    // Publishing after the deletion means a background read still running is dropped, because
    // markLoaded has already run.
    publishCleared();
    qCInfo(lcContent).noquote() << QStringLiteral("🗑️ [Content] Cleared all data for course %1").arg(m_courseId);
}

void CourseContentViewModel::releaseWhenIdle()
{
    m_releaseWhenIdle = true;
    releaseIfIdle();
}

void CourseContentViewModel::releaseIfIdle()
{
    // Deletion waits for both conditions. deleteLater defers it to the event loop, so a caller
    // still on the stack is not cut short.
    if (m_releaseWhenIdle && m_pendingHandOffs == 0 && !m_isSyncing)
        deleteLater();
}

void CourseContentViewModel::startSync()
{
    // The returned task is discarded; the coroutine runs on by itself.
    syncAll();
}

// MARK: - Test hooks

CourseContentViewModel::Pacing CourseContentViewModel::pacing()
{
    return pacingOverride().value_or(Pacing{});
}

void CourseContentViewModel::setPacingForTesting(std::optional<Pacing> pacing)
{
    pacingOverride() = pacing;
}

qint64 CourseContentViewModel::fileSizeCap()
{
    return fileSizeCapOverride().value_or(maxFileBytes);
}

void CourseContentViewModel::setFileSizeCapForTesting(std::optional<qint64> bytes)
{
    fileSizeCapOverride() = bytes;
}

void CourseContentViewModel::setHeldBytesForTesting(std::optional<qint64> bytes)
{
    heldBytesOverride() = bytes;
}

qint64 CourseContentViewModel::heldBytes()
{
    return heldBytesOverride().value_or(FetchedFiles::defaultMemoryLimit);
}

// MARK: - Published values

QVariantList CourseContentViewModel::modulesValue() const { return variantList(m_content.modules); }
QVariantList CourseContentViewModel::pagesValue() const { return variantList(m_content.pages); }
QVariantList CourseContentViewModel::announcementsValue() const { return variantList(m_content.announcements); }
QVariantList CourseContentViewModel::discussionsValue() const { return variantList(m_content.discussions); }
QVariantList CourseContentViewModel::assignmentsValue() const { return variantList(m_content.assignments); }

void CourseContentViewModel::setSyncStatus(const QString &status)
{
    // The run receives the status with the current progress even when the status is unchanged.
    // Views following the run therefore stay in step whatever this object shows.
    if (m_leadingRun)
        m_leadingRun->publish(status, m_syncProgress);
    if (m_syncStatus == status)
        return;
    m_syncStatus = status;
    Q_EMIT syncStatusChanged();
}

void CourseContentViewModel::setSyncProgress(double progress)
{
    // The new progress goes to the run before m_syncProgress is updated, so it is passed
    // explicitly rather than read from the field.
    if (m_leadingRun)
        m_leadingRun->publish(m_syncStatus, progress);
    if (m_syncProgress == progress)
        return;
    m_syncProgress = progress;
    Q_EMIT syncProgressChanged();
}

void CourseContentViewModel::setIsSyncing(bool value)
{
    if (m_isSyncing == value)
        return;
    m_isSyncing = value;
    Q_EMIT isSyncingChanged();
}

void CourseContentViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void CourseContentViewModel::setLastSynced(std::optional<QDateTime> value)
{
    if (m_lastSynced == value)
        return;
    m_lastSynced = std::move(value);
    Q_EMIT lastSyncedChanged();
}

void CourseContentViewModel::setIsEmbedding(bool value)
{
    if (m_isEmbedding == value)
        return;
    m_isEmbedding = value;
    Q_EMIT isEmbeddingChanged();
}

void CourseContentViewModel::setEmbeddingProgress(const QString &message)
{
    if (m_embeddingProgress == message)
        return;
    m_embeddingProgress = message;
    Q_EMIT embeddingProgressChanged();
}

void CourseContentViewModel::setStorageSize(const QString &size)
{
    if (m_storageSize == size)
        return;
    m_storageSize = size;
    Q_EMIT storageSizeChanged();
}

// `changed` is a pointer to the count's signal. For example, setCount(m_pageCount, 3,
// &CourseContentViewModel::pageCountChanged) stores 3 and emits pageCountChanged only when the
// count was not already 3.
void CourseContentViewModel::setCount(qint64 &field, qint64 value, void (CourseContentViewModel::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)();
}

// Lists are announced on every replacement: their records compare by identity only.
void CourseContentViewModel::setModules(QList<CanvasModule> modules)
{
    m_content.modules = std::move(modules);
    Q_EMIT modulesChanged();
}

void CourseContentViewModel::setPages(QList<CanvasPage> pages)
{
    m_content.pages = std::move(pages);
    Q_EMIT pagesChanged();
}

void CourseContentViewModel::setSyllabusHTML(std::optional<QString> html)
{
    // The comparison is on the optional itself, so nullopt and an empty syllabus differ. A move
    // between them is announced, and hasSyllabus changes with it.
    if (m_content.syllabusHTML == html)
        return;
    m_content.syllabusHTML = std::move(html);
    Q_EMIT syllabusHTMLChanged();
}

void CourseContentViewModel::setDownloadedFiles(QStringList files)
{
    if (m_content.downloadedFiles == files)
        return;
    m_content.downloadedFiles = std::move(files);
    Q_EMIT downloadedFilesChanged();
}

void CourseContentViewModel::setFileDetails(QHash<QString, QString> displayNames,
                                            QList<NotDownloadedFile> notDownloaded)
{
    // Both are compared together and share one signal: a change in either replaces both and emits
    // fileDetailsChanged once.
    if (m_content.fileDisplayNames == displayNames && m_content.notDownloadedFiles == notDownloaded)
        return;
    m_content.fileDisplayNames = std::move(displayNames);
    m_content.notDownloadedFiles = std::move(notDownloaded);
    Q_EMIT fileDetailsChanged();
}

void CourseContentViewModel::setAnnouncements(QList<CanvasDiscussionTopic> announcements)
{
    m_content.announcements = std::move(announcements);
    Q_EMIT announcementsChanged();
}

void CourseContentViewModel::setDiscussions(QList<CanvasDiscussionTopic> discussions)
{
    m_content.discussions = std::move(discussions);
    Q_EMIT discussionsChanged();
}

void CourseContentViewModel::setAssignments(QList<CanvasAssignment> assignments)
{
    m_content.assignments = std::move(assignments);
    Q_EMIT assignmentsChanged();
}
