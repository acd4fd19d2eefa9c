// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/NormalizedContent.h"
#include "Ingestion/Engine/ContentCategorizer.h"
#include "Ingestion/Engine/CourseSyncReport.h"
#include "Ingestion/Engine/EngineItems.h"
#include "Ingestion/Engine/FileMetadata.h"
#include "Ingestion/Engine/IngestionFailure.h"
#include "Ingestion/Engine/IngestionProgress.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
#include "Ingestion/Engine/IngestionStorage.h"
#include "Ingestion/Engine/IngestionStop.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class CanvasAPIService;
class ContentParserRegistry;
class FetchedFiles;
class FetchedRecords;
struct CanvasDiscussionTopic;
struct CanvasFile;

// Turns the Canvas content of one course into normalised items, saves them with the run's
// bookkeeping, rebuilds the course's search index and reports. A run walks the module structure,
// syllabus, announcements, discussions, assignments (with the files their descriptions link),
// pages (with their linked files), the front page and the course files, in that order, making
// its Canvas requests one at a time through the process's rate limiter.
//
// The run is one coroutine on the main thread: requests and saves are awaited, and parsing,
// categorising, JSON encoding, chunking and embedding run on the thread pool, so the window
// never waits. One run at a time per engine; the app can stop a run, which then ends without
// touching the saved files or the index, like a run cut short by an expired session or a lost
// network. Keep the engine in a std::shared_ptr: a run holds it alive until it ends.
class CourseIngestionEngine : public std::enable_shared_from_this<CourseIngestionEngine>
{
public:
    using ProgressHandler = std::function<void(const IngestionProgress &)>;

    static constexpr std::int64_t defaultMaxFileSize = 50'000'000;

    CourseIngestionEngine(std::shared_ptr<CanvasAPIService> apiService,
                          std::shared_ptr<const ContentParserRegistry> parserRegistry,
                          std::shared_ptr<const ContentCategorizerProtocol> categorizer,
                          std::shared_ptr<IngestionStorage> storage,
                          std::shared_ptr<IngestionRateLimiter> rateLimiter = IngestionRateLimiter::shared(),
                          std::int64_t maxFileSize = defaultMaxFileSize);

    // An engine with its own parser registry, categorizer and store, and the process's limiter.
    static std::shared_ptr<CourseIngestionEngine> create(std::shared_ptr<CanvasAPIService> apiService);

    // Called synchronously, on the main thread, with every progress report of a run.
    void setProgressHandler(ProgressHandler handler);

    // One run. Fails with `alreadyRunning` while another run of this engine is active, with the
    // module request's failure, with a step's failure that shows the session expired or the
    // network gone, with `stopped`, or with a failed save; every other failure is recorded in
    // the report and the run goes on. Files come through `files` and listings and records through
    // `records`, what the course sync before fetched (records of the run's own when none are
    // given): nothing fetched there, or stored there unchanged, is asked for again.
    QCoro::Task<std::expected<CourseSyncReport, IngestionFailure>>
    ingest(std::int64_t courseId, QString courseName, std::shared_ptr<FetchedFiles> files = {},
           std::shared_ptr<FetchedRecords> records = {});

    // Ends the active run at its next step, through the failure exit. Nothing when idle.
    void stop();

    bool isRunning() const { return m_isRunning; }
    std::optional<std::int64_t> currentCourseId() const { return m_currentCourseId; }

    const std::int64_t maxFileSize;
    const std::int64_t maxConcurrentDownloads = 3; // the file step downloads one file at a time
    // Every extension a parser of the registry names, computed once.
    const QSet<QString> supportedFileExtensions;

    // The course files the file step takes in, and the others, each in list order.
    QList<CanvasFile> supportedFiles(const QList<CanvasFile> &files) const;
    QList<CanvasFile> unsupportedFiles(const QList<CanvasFile> &files) const;

    static std::optional<QDateTime> parseDate(const std::optional<QString> &text);
    static QString stripHTML(const QString &html);
    static void sortByRelevance(QList<NormalizedContent> &items);

private:
    struct Run;
    using StepResult = std::optional<IngestionFailure>; // a failure ends the run

    void report(IngestionPhase phase, const QString &message, double progress, std::int64_t completed = 0,
                std::int64_t total = 0) const;
    QCoro::Task<void> acquire(const Run &run);
    // The wait before a request the run sends through its records.
    std::function<QCoro::Task<void>()> pace(const Run &run);
    QCoro::Task<StepResult> judge(const Run &run, CanvasFailure failure, bool wholeStep);
    QCoro::Task<QList<NormalizedContent>> finishAll(QList<EngineItems::Draft> drafts) const;

    QCoro::Task<StepResult> moduleStep(Run &run);
    QCoro::Task<StepResult> syllabusStep(Run &run);
    QCoro::Task<StepResult> announcementStep(Run &run);
    QCoro::Task<StepResult> discussionStep(Run &run);
    QCoro::Task<StepResult> assignmentStep(Run &run);
    QCoro::Task<StepResult> pageStep(Run &run);
    QCoro::Task<StepResult> frontPageStep(Run &run);
    QCoro::Task<StepResult> fileListStep(Run &run);
    QCoro::Task<StepResult> fileStep(Run &run, QList<CanvasFile> files);
    // The files of the module items, for a course whose file list is refused.
    QCoro::Task<std::expected<QList<CanvasFile>, IngestionFailure>> moduleFileRecords(Run &run);
    // Drops the bookkeeping and raw copies of files replaced under their name by one of `files`.
    QCoro::Task<void> dropReplacedFiles(Run &run, const QList<CanvasFile> &files);
    bool changedSinceLastParse(const Run &run, const CanvasFile &file) const;
    // The items of the last saved run, read once per run when first needed.
    QCoro::Task<void> loadPreviousItems(Run &run);
    // The linked documents of a source the course sync found unchanged, as the last run took them
    // in; false when that run left none of them.
    QCoro::Task<bool> carryLinkedDocuments(Run &run, QString html, QList<CanvasFile> attachments, QString idPrefix,
                                           QList<ModuleReference> moduleContext, std::optional<QDateTime> lastModified);
    QCoro::Task<bool> carryUnchanged(Run &run, CanvasFile file);
    QCoro::Task<void> finishFile(Run &run, CanvasFile file, QByteArray bytes);
    QCoro::Task<StepResult> linkedDocuments(Run &run, QString html, QString slug, QString title, QString idPrefix,
                                            QList<ModuleReference> moduleContext,
                                            std::optional<QDateTime> lastModified, QList<CanvasFile> attachments = {});
    // Topic items, each followed by the documents its message links and its attachments.
    QCoro::Task<StepResult> topicDocuments(Run &run, QList<CanvasDiscussionTopic> topics, QList<NormalizedContent> items,
                                           QString linkedPrefix);
    QCoro::Task<std::expected<CourseSyncReport, IngestionFailure>> endOfRun(Run &run);
    std::expected<CourseSyncReport, IngestionFailure> failureExit(IngestionFailure failure) const;

    const std::shared_ptr<CanvasAPIService> m_apiService;
    const std::shared_ptr<const ContentParserRegistry> m_parserRegistry;
    const std::shared_ptr<const ContentCategorizerProtocol> m_categorizer;
    const std::shared_ptr<IngestionStorage> m_storage;
    const std::shared_ptr<IngestionRateLimiter> m_rateLimiter;

    bool m_isRunning = false;
    std::optional<std::int64_t> m_currentCourseId;
    ProgressHandler m_progressHandler;
    IngestionRateLimiter::Counters m_counters; // this engine's run
    std::shared_ptr<IngestionStop> m_stop;     // the active run's
};
