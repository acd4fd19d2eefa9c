// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseSyncOutcome.h"
#include "CourseContent/NotDownloadedFile.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class CanvasAPIService;
class CourseFileShelf;
class CourseIngestionEngine;
class FetchedFiles;
class FetchedRecords;
class CourseSyncRun;
class IngestionRateLimiter;
class StoredFileIndex;
class ContentParserRegistry;

// One course's local copy as the course screens see it: the modules, pages, syllabus, files,
// announcements, discussions and assignments the course cache holds, with their counts and the
// folder's size; the state of a running sync (status line and progress) and of the course's deep
// ingestion. It owns the operations that change them: the full sync of the course into its cache,
// the hand-off to deep ingestion afterwards, and clearing.
//
// Main thread only. The sync sends its Canvas requests one at a time and paces them itself; file
// text is parsed, downloaded bytes are written and big lists are encoded on the thread pool, so
// the window never waits. A course has one sync and one ingestion at a time, whichever view
// model starts them: a second view model's sync waits for the running one and then shows what it
// stored. Deleting the course's data, or signing out of Canvas, stops both at their next step.
class CourseContentViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 courseId READ courseId CONSTANT)
    Q_PROPERTY(QString courseName READ courseName CONSTANT)
    Q_PROPERTY(QVariantList modules READ modulesValue NOTIFY modulesChanged)
    Q_PROPERTY(QVariantList pages READ pagesValue NOTIFY pagesChanged)
    // Empty when there is no syllabus; `hasSyllabus` tells an empty one from none.
    Q_PROPERTY(QString syllabusHTML READ syllabusHTMLText NOTIFY syllabusHTMLChanged)
    Q_PROPERTY(bool hasSyllabus READ hasSyllabus NOTIFY syllabusHTMLChanged)
    Q_PROPERTY(QStringList downloadedFiles READ downloadedFiles NOTIFY downloadedFilesChanged)
    Q_PROPERTY(QVariantList announcements READ announcementsValue NOTIFY announcementsChanged)
    Q_PROPERTY(QVariantList discussions READ discussionsValue NOTIFY discussionsChanged)
    Q_PROPERTY(QVariantList assignments READ assignmentsValue NOTIFY assignmentsChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(double syncProgress READ syncProgress NOTIFY syncProgressChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncStatusChanged)
    // Invalid when the course never completed a sync.
    Q_PROPERTY(QDateTime lastSynced READ lastSyncedValue NOTIFY lastSyncedChanged)
    // Empty when there is no message.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isEmbedding READ isEmbedding NOTIFY isEmbeddingChanged)
    Q_PROPERTY(QString embeddingProgress READ embeddingProgress NOTIFY embeddingProgressChanged)
    Q_PROPERTY(qint64 moduleCount READ moduleCount NOTIFY moduleCountChanged)
    Q_PROPERTY(qint64 pageCount READ pageCount NOTIFY pageCountChanged)
    Q_PROPERTY(qint64 fileCount READ fileCount NOTIFY fileCountChanged)
    Q_PROPERTY(qint64 announcementCount READ announcementCount NOTIFY announcementCountChanged)
    Q_PROPERTY(qint64 discussionCount READ discussionCount NOTIFY discussionCountChanged)
    Q_PROPERTY(qint64 assignmentCount READ assignmentCount NOTIFY assignmentCountChanged)
    Q_PROPERTY(QString storageSize READ storageSize NOTIFY storageSizeChanged)
    // False while the cache is still being read in the background (see CacheLoad).
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    // Saved course data that could not be read, said for the course card; empty when all reads.
    Q_PROPERTY(QString unreadableData READ unreadableData NOTIFY unreadableDataChanged)
public:
    // How the constructor loads the course's cache: before it returns, or on the thread pool (for
    // screens that make many models at once). A sync started meanwhile waits for the read; a clear
    // meanwhile makes it moot (the read is dropped).
    enum class CacheLoad { beforeReturning, inBackground };

    // The pauses the sync keeps between its Canvas requests.
    struct Pacing
    {
        std::chrono::milliseconds afterRecord{150}; // each record step and each page of the page list
        std::chrono::milliseconds afterItem{200};   // each download and each module item
    };
    // Course files above this many bytes are never stored (checked again while the body streams).
    static constexpr qint64 maxFileBytes = 50'000'000;
    // A rendering of at least this many user-perceived characters counts as parsed.
    static constexpr qsizetype parsedRenderingMinimum = 101;

    // Loads the course's cached content before it returns, unless `load` says otherwise.
    CourseContentViewModel(qint64 courseId, QString courseName, std::shared_ptr<CanvasAPIService> apiService,
                           QObject *parent = nullptr, CacheLoad load = CacheLoad::beforeReturning);
    ~CourseContentViewModel() override;

    // --- published state ---
    qint64 courseId() const { return m_courseId; }
    const QString &courseName() const { return m_courseName; }
    const QList<CanvasModule> &modules() const { return m_content.modules; }
    const QList<CanvasPage> &pages() const { return m_content.pages; }
    const std::optional<QString> &syllabusHTML() const { return m_content.syllabusHTML; }
    const QStringList &downloadedFiles() const { return m_content.downloadedFiles; }
    // The names Canvas shows the stored files by, by stored name (not every file has one).
    const QHash<QString, QString> &fileDisplayNames() const { return m_content.fileDisplayNames; }
    // Course files the last sync passed over on purpose (archives, videos, too large, locked).
    const QList<NotDownloadedFile> &notDownloadedFiles() const { return m_content.notDownloadedFiles; }
    const QList<CanvasDiscussionTopic> &announcements() const { return m_content.announcements; }
    const QList<CanvasDiscussionTopic> &discussions() const { return m_content.discussions; }
    const QList<CanvasAssignment> &assignments() const { return m_content.assignments; }
    bool isSyncing() const { return m_isSyncing; }
    double syncProgress() const { return m_syncProgress; }
    const QString &syncStatus() const { return m_syncStatus; }
    const std::optional<QDateTime> &lastSynced() const { return m_lastSynced; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isEmbedding() const { return m_isEmbedding; }
    const QString &embeddingProgress() const { return m_embeddingProgress; }
    qint64 moduleCount() const { return m_moduleCount; }
    qint64 pageCount() const { return m_pageCount; }
    qint64 fileCount() const { return m_fileCount; }
    qint64 announcementCount() const { return m_announcementCount; }
    qint64 discussionCount() const { return m_discussionCount; }
    qint64 assignmentCount() const { return m_assignmentCount; }
    const QString &storageSize() const { return m_storageSize; }
    bool isLoaded() const { return m_isLoaded; }
    // Which files of the course's cache are there but could not be read when it was last read, and
    // what that costs the student until the next sync; empty when everything read.
    QString unreadableData() const;

    // --- operations ---
    // The full sync of the course. Returns at once (alreadySyncing) while this object's own sync
    // runs; waits for another view model's sync of the course and then shows what it stored.
    // Never fails towards the caller: failures are published in `errorMessage` and `syncStatus`.
    QCoro::Task<CourseSyncOutcome> syncAll();
    // For QML: starts `syncAll` and returns.
    Q_INVOKABLE void startSync();
    // `syncAll` for a pass over many courses (Sync All, the tab's refresh, the hub's Sync Data),
    // which notes CourseRunRegistry::syncsBegun for the course as it starts: nothing (no sync)
    // when a sync of the course began since and has ended, so that the pass syncs each course
    // once whoever else syncs it meanwhile. A sync running now is waited for as `syncAll` does.
    QCoro::Task<std::optional<CourseSyncOutcome>> syncUnlessSyncedSince(quint64 syncsBegun);

    // One page into the cache: its record and its rendering with the documents it links.
    QCoro::Task<std::expected<void, CanvasFailure>> syncPage(QString slug);
    // One file into the cache (unless too large, of a kind nothing reads, or already stored and
    // parsed) and its rendering.
    QCoro::Task<std::expected<void, CanvasFailure>> syncFile(CanvasFile file);
    // The rendering of one file from its bytes: parsed text, the bytes as text, or a placeholder.
    QCoro::Task<void> extractFileText(QByteArray bytes, CanvasFile file, QString baseName);
    static bool isTextLikeFile(const std::optional<QString> &contentType, const QString &filename);
    // Whether a parser reads the file, or its bytes read as text.
    static bool isReadableFile(const CanvasFile &file);

    // When the course was last ingested ("lastEmbedded_<id>"); a value that is not a date is none.
    std::optional<QDateTime> lastEmbeddedDate() const;
    // The object's ingestion engine, built on first use and kept.
    std::shared_ptr<CourseIngestionEngine> makeIngestionEngine();
    // Hands the course to deep ingestion unless its index is current or it ingests already. The
    // ingestion reads files from `files`, the record of what the sync before it fetched (from the
    // course's stored copies when none is given).
    QCoro::Task<void> runDeepIngestion(std::shared_ptr<FetchedFiles> files = {},
                                       std::shared_ptr<FetchedRecords> records = {});
    // A hand-off that a sync of this object started is still deciding or ingesting.
    bool isHandingOff() const { return m_pendingHandOffs > 0; }
    // The course's last completed sync is not in the tutor's index yet: no ingestion since has
    // ended complete (it was stopped, failed, left files out, or the app ended during it), and
    // none runs now.
    static bool indexIsBehind(qint64 courseId);
    // Hands the course to deep ingestion when its index is behind its last completed sync and
    // nothing syncs or ingests it now, without syncing it (the hub's pass over a course whose
    // sync is current). Counts as a hand-off: releaseWhenIdle waits for it.
    QCoro::Task<void> catchUpIndex();

    // Deletes the course's folder (stopping its sync and ingestion) and shows it as never synced.
    Q_INVOKABLE void clearCourseData();

    // For an owner that lets go of the object after its sync: it deletes itself once no deep
    // ingestion it started is running (at once when none is).
    void releaseWhenIdle();

    // --- test hooks ---
    // Called at the start of every syncAll with the course id; when set, the sync itself does not
    // run, and its outcome is `syncAllOutcomeForTesting`'s answer (completed when that is empty).
    static inline std::function<void(qint64 courseId)> syncAllObserverForTesting;
    static inline std::function<CourseSyncOutcome(qint64 courseId)> syncAllOutcomeForTesting;
    // Stands in for the background read of the cache (called on cacheReadPool()).
    static inline std::function<CachedCourseContent(qint64 courseId)> cacheReadForTesting;
    // The threads the background reads of the caches run on: their own, so that reads of many
    // courses (disk work) never hold every thread of the global pool, which Qt's own work (the
    // software renderer's fills) waits on from the main thread.
    static QThreadPool &cacheReadPool();
    static Pacing pacing();
    static void setPacingForTesting(std::optional<Pacing> pacing);
    static qint64 fileSizeCap();
    static void setFileSizeCapForTesting(std::optional<qint64> bytes);
    // The limiter new ingestion engines get (the process's one when empty).
    static void setRateLimiterForTesting(std::shared_ptr<IngestionRateLimiter> limiter);
    // How many bytes of downloads it could not keep on disk a sync holds in memory for the rest
    // of the run and its ingestion (FetchedFiles's default when empty): a smaller figure stands
    // for a course larger than a run holds.
    static void setHeldBytesForTesting(std::optional<qint64> bytes);

Q_SIGNALS:
    void modulesChanged();
    void pagesChanged();
    void syllabusHTMLChanged();
    void downloadedFilesChanged();
    void fileDetailsChanged(); // fileDisplayNames, notDownloadedFiles
    void announcementsChanged();
    void discussionsChanged();
    void assignmentsChanged();
    void isSyncingChanged();
    void syncProgressChanged();
    void syncStatusChanged();
    void lastSyncedChanged();
    void errorMessageChanged();
    void isEmbeddingChanged();
    void embeddingProgressChanged();
    void moduleCountChanged();
    void pageCountChanged();
    void fileCountChanged();
    void announcementCountChanged();
    void discussionCountChanged();
    void assignmentCountChanged();
    void storageSizeChanged();
    void isLoadedChanged();
    void unreadableDataChanged();
    // A deep ingestion this object ran (not one it skipped) has ended.
    void deepIngestionFinished();

private:
    struct Run;
    enum class Flow { proceed, end };
    // Logs each store newly found unreadable and publishes the list.
    void noteUnreadable(const QStringList &stores);
    // A store the sync wrote anew reads again.
    void forgetUnreadable(const QStringList &writtenPaths);
    // Writes for the thread pool; returns what it wrote and what the disk refused.
    using CacheJob = std::function<CacheWriter::Outcome()>;

    // --- cached state ---
    void publishContent(CachedCourseContent content, bool withLastSynced);
    void publishCleared();
    QCoro::Task<void> reloadFromCache();
    // The files folder read again (an ingestion kept files after the sync listed them), unless a
    // sync will list it anyway.
    QCoro::Task<void> reloadFiles();
    // The course read again after another view model's sync of it, unless this one syncs (or
    // follows a sync) itself.
    QCoro::Task<void> showOtherSync();
    QCoro::Task<void> loadInBackground();
    // Waits for a cache still being read in the background; false when this object went away.
    QCoro::Task<bool> cacheLoaded();
    void logLoaded() const;
    void markLoaded();

    // --- the sync (CourseSync*.cpp) ---
    QCoro::Task<CourseSyncOutcome> lead(std::shared_ptr<CourseSyncRun> courseRun);
    // Waits for another view model's run of the course; nothing when this one must run its own.
    QCoro::Task<std::optional<CourseSyncOutcome>> follow(std::shared_ptr<CourseSyncRun> courseRun);
    QCoro::Task<Flow> recordSteps(Run &run);
    QCoro::Task<Flow> syllabusStep(Run &run);
    QCoro::Task<Flow> announcementStep(Run &run);
    QCoro::Task<Flow> discussionStep(Run &run);
    QCoro::Task<Flow> assignmentStep(Run &run);
    QCoro::Task<Flow> pageListStep(Run &run);
    QCoro::Task<Flow> frontPageStep(Run &run);
    // A record's rendering with the documents its HTML links and the files attached to it.
    QCoro::Task<QString> withLinkedDocuments(Run &run, QString rendering, QString html, QList<CanvasFile> attachments,
                                             QString slug, QString title, bool unchanged);
    QCoro::Task<QStringList> topicTexts(Run &run, QList<CanvasDiscussionTopic> topics,
                                        QList<CanvasDiscussionTopic> previous, QString prefix,
                                        QString (*render)(const CanvasDiscussionTopic &));
    QCoro::Task<Flow> fileSteps(Run &run);
    // After a damaged record of the stored files: every file the run's records name is looked for
    // in the folder before anything is downloaded. A record without display names learns them.
    QCoro::Task<Flow> rebuildFileRecord(Run &run, QList<CanvasFile> listed);
    QCoro::Task<Flow> moduleItemStep(Run &run);
    // The cached pages enriched with the documents they link, then `linkedCourseFileStep` over
    // the same reading of the cache.
    QCoro::Task<Flow> linkedFileStep(Run &run);
    // Every course file the course's pages, syllabus, topics and assignments link or attach that
    // neither its file list nor its module items handed to the file sync goes through it as they
    // do: downloaded once and counted, its failure kept as theirs is. `renderings`: the names in
    // the course's text folder.
    QCoro::Task<Flow> linkedCourseFileStep(Run &run, QList<CanvasPage> pages, QSet<QString> renderings);
    QCoro::Task<void> complete(Run &run);
    // The ends of a run; each publishes (while the view model is there), lets waiting view models
    // go and, where the run calls for it, hands the course to deep ingestion. Static: a run whose
    // view model went away ends through them too.
    static CourseSyncOutcome failureEnding(Run &run, const QString &message);
    // Everything was fetched, but not everything could be kept on disk: no sync record is written.
    static CourseSyncOutcome incompleteEnding(Run &run);
    static CourseSyncOutcome stoppedEnding(Run &run);
    static CourseSyncOutcome endRun(Run &run, CourseSyncOutcome outcome, bool handOffAfterwards,
                                    const QString &problem = {});
    // The shelf stays open for the ingestion's downloads and is closed when it ends.
    QCoro::Task<void> handOff(std::shared_ptr<CourseFileShelf> shelf, std::shared_ptr<FetchedFiles> files,
                              std::shared_ptr<FetchedRecords> records);
    // The run's shelf of fetched files (the course's files folder), open for the run's writes.
    void openShelf(Run &run) const;
    static qint64 heldBytes();

    QCoro::Task<std::expected<void, CanvasFailure>> syncPage(Run &run, QString slug);
    QCoro::Task<std::expected<void, CanvasFailure>> syncFile(Run &run, CanvasFile file);
    // A course file reached by its id (a module item, a link) rather than through the file list,
    // with its record or Canvas's refusal of it: kept as a listed file is, or its failure noted as
    // theirs is (under `title` when no record came). True when the run must end.
    QCoro::Task<bool> syncReachedFile(Run &run, qint64 fileId, QString title,
                                      std::expected<CanvasFile, CanvasFailure> record);
    QCoro::Task<void> extractFileText(Run &run, QByteArray bytes, CanvasFile file, QString baseName);

    // A request's outcome for the run's tally; false when the run must end (the session is
    // gone, or the course's data was cleared meanwhile).
    QCoro::Task<bool> noteFailure(Run &run, CanvasFailure failure);
    // A course file that did not come: passed over when the school refuses it for good (the
    // answer stands; the next sync asks again), else missing until a sync brings it. True when the
    // run must end.
    QCoro::Task<bool> noteFileFailure(Run &run, NotDownloadedFile file, CanvasFailure failure);
    void noteSuccess(Run &run);
    // True when the failure shows the session is gone (asked of the profile once per run).
    QCoro::Task<bool> sessionIsGone(Run &run, CanvasFailure failure);
    // Writes on the thread pool; false when the run was stopped meanwhile (what the job wrote
    // after a clear is removed again).
    //
    // GCC 12 destroys some temporaries of a co_await expression twice: callers pass named jobs.
    QCoro::Task<bool> commit(Run &run, CacheJob job);
    QCoro::Task<void> pause(Run &run, std::chrono::milliseconds duration);

    void setSyncStatus(const QString &status);
    void setSyncProgress(double progress);
    void setIsSyncing(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setLastSynced(std::optional<QDateTime> value);
    void setIsEmbedding(bool value);
    void setEmbeddingProgress(const QString &message);
    void setStorageSize(const QString &size);
    void setModules(QList<CanvasModule> modules);
    void setPages(QList<CanvasPage> pages);
    void setSyllabusHTML(std::optional<QString> html);
    void setDownloadedFiles(QStringList files);
    void setFileDetails(QHash<QString, QString> displayNames, QList<NotDownloadedFile> notDownloaded);
    void setAnnouncements(QList<CanvasDiscussionTopic> announcements);
    void setDiscussions(QList<CanvasDiscussionTopic> discussions);
    void setAssignments(QList<CanvasAssignment> assignments);
    void setCount(qint64 &field, qint64 value, void (CourseContentViewModel::*changed)());
    void signedOutOfCanvas();
    void releaseIfIdle();

    QVariantList modulesValue() const;
    QVariantList pagesValue() const;
    QString syllabusHTMLText() const { return m_content.syllabusHTML.value_or(QString()); }
    bool hasSyllabus() const { return m_content.syllabusHTML.has_value(); }
    QVariantList announcementsValue() const;
    QVariantList discussionsValue() const;
    QVariantList assignmentsValue() const;
    QDateTime lastSyncedValue() const { return m_lastSynced.value_or(QDateTime()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    const qint64 m_courseId;
    const QString m_courseName;
    const std::shared_ptr<CanvasAPIService> m_apiService;
    QPointer<CanvasAuthManager> m_authManager;

    CachedCourseContent m_content;
    bool m_isSyncing = false;
    double m_syncProgress = 0.0;
    QString m_syncStatus;
    std::optional<QDateTime> m_lastSynced;
    std::optional<QString> m_errorMessage;
    bool m_isEmbedding = false;
    QString m_embeddingProgress;
    qint64 m_moduleCount = 0;
    qint64 m_pageCount = 0;
    qint64 m_fileCount = 0;
    qint64 m_announcementCount = 0;
    qint64 m_discussionCount = 0;
    qint64 m_assignmentCount = 0;
    QString m_storageSize = QStringLiteral("0 KB");

    std::shared_ptr<CourseIngestionEngine> m_ingestionEngine;
    std::shared_ptr<CourseSyncRun> m_leadingRun; // this object's own sync, while it runs
    std::weak_ptr<CourseSyncRun> m_lastLedRun;   // this object's own latest sync
    int m_pendingHandOffs = 0;                   // hand-offs started and not yet ended
    quint64 m_embeddingGeneration = 0;           // progress of an ended ingestion is dropped
    bool m_releaseWhenIdle = false;
    bool m_isLoaded = true;
    QStringList m_unreadableStores;
    // Finished once a background read is in (or made moot); cancelled and finished when the model
    // goes first, so that whatever waits for it always resumes.
    QPromise<void> m_loading;
};
