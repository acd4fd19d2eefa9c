// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/CourseIngestionEngine.h"

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/EngineLog.h"
#include "Ingestion/Engine/EngineRun.h"
#include "Ingestion/Engine/FetchedFiles.h"
#include "Ingestion/Engine/FetchedRecords.h"
#include "Ingestion/Engine/WordCount.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Retrieval/SemanticRetriever.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcIngestionEngine, "com.vemparisto.ingestion", "Engine")

namespace {

// Collects the union of every registered parser's supportedExtensions; an extension named by
// several parsers appears once, and a registry with no parsers gives an empty set.
QSet<QString> extensionsOf(const ContentParserRegistry &registry)
{
    QSet<QString> extensions;
    for (const ContentParser *parser : registry.allParsers())
        extensions.unite(parser->supportedExtensions());
    return extensions;
}

// Clears the engine's running state on every way out of a run.
class RunningGuard
{
public:
    // Holds references to the engine's own fields, so it must not outlive the engine; ingest keeps
    // the engine alive for the whole run, which covers this.
    RunningGuard(bool &running, std::optional<std::int64_t> &courseId) : m_running(running), m_courseId(courseId) {}
    // Runs when the coroutine frame of ingest is destroyed, so every co_return, whether a failure,
    // a stop or success, leaves the engine idle with no current course.
    ~RunningGuard()
    {
        m_running = false;
        m_courseId.reset();
    }
    // Copying is deleted so that only one guard can clear the flags for a run.
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;

private:
    bool &m_running;
    std::optional<std::int64_t> &m_courseId;
};

// The saved, relevance-sorted items with their grapheme and word totals and a count per category.
struct Totals
{
    QList<NormalizedContent> sorted;
    std::int64_t characters = 0;
    std::int64_t words = 0;
    std::map<ContentCategory, std::int64_t> breakdown;
};

// Takes the list by value so the run's contents can be moved in and processed on the thread pool.
// breakdown gains an entry only through operator[], so it holds only the categories that occur:
// three items in two categories give two entries, counting 2 and 1.
Totals sortAndCount(QList<NormalizedContent> items)
{
    Totals totals;
    EngineItems::sortByRelevance(items);
    for (const NormalizedContent &item : items) {
        totals.characters += Graphemes::count(item.textContent);
        totals.words += WordCount::of(item.textContent);
        ++totals.breakdown[item.category];
    }
    totals.sorted = std::move(items);
    return totals;
}

// Runs on the thread pool; the categorizer's shared_ptr is passed by value, so the categorizer
// stays alive for the task even if the engine is released meanwhile.
QList<NormalizedContent> finishDrafts(QList<EngineItems::Draft> drafts,
                                      std::shared_ptr<const ContentCategorizerProtocol> categorizer)
{
    QList<NormalizedContent> items;
    items.reserve(drafts.size());
    for (const EngineItems::Draft &draft : drafts)
        items.append(EngineItems::finish(draft, *categorizer));
    return items;
}

} // namespace

// supportedFileExtensions reads *parserRegistry before m_parserRegistry moves it. This works only
// because members initialise in declaration order, and the public fields are declared before the
// private pointers; reordering them would dereference a moved-from pointer.
CourseIngestionEngine::CourseIngestionEngine(std::shared_ptr<CanvasAPIService> apiService,
                                             std::shared_ptr<const ContentParserRegistry> parserRegistry,
                                             std::shared_ptr<const ContentCategorizerProtocol> categorizer,
                                             std::shared_ptr<IngestionStorage> storage,
                                             std::shared_ptr<IngestionRateLimiter> rateLimiter,
                                             std::int64_t maxFileSize)
    : maxFileSize(maxFileSize)
    , supportedFileExtensions(extensionsOf(*parserRegistry))
    , m_apiService(std::move(apiService))
    , m_parserRegistry(std::move(parserRegistry))
    , m_categorizer(std::move(categorizer))
    , m_storage(std::move(storage))
    , m_rateLimiter(std::move(rateLimiter))
{
}

// Uses the constructor's defaults for the rate limiter (the process's shared one) and for
// maxFileSize.
std::shared_ptr<CourseIngestionEngine> CourseIngestionEngine::create(std::shared_ptr<CanvasAPIService> apiService)
{
    return std::make_shared<CourseIngestionEngine>(std::move(apiService), std::make_shared<DefaultParserRegistry>(),
                                                   std::make_shared<RuleBasedCategorizer>(),
                                                   std::make_shared<IngestionStorage>());
}

void CourseIngestionEngine::setProgressHandler(ProgressHandler handler)
{
    m_progressHandler = std::move(handler);
}

// Only raises the run's flag; the run reads it through stopRequested before each step and around
// the saves. m_stop outlives the run, so the m_isRunning check keeps a stop while idle from doing
// anything.
void CourseIngestionEngine::stop()
{
    if (m_isRunning && m_stop)
        m_stop->request();
}

std::optional<QDateTime> CourseIngestionEngine::parseDate(const std::optional<QString> &text)
{
    return CanvasTimestamp::parse(text);
}

QString CourseIngestionEngine::stripHTML(const QString &html)
{
    return EngineItems::stripHTML(html);
}

void CourseIngestionEngine::sortByRelevance(QList<NormalizedContent> &items)
{
    EngineItems::sortByRelevance(items);
}

// Without a handler, reports are dropped. completed and total default to 0 for phases that count
// nothing.
void CourseIngestionEngine::report(IngestionPhase phase, const QString &message, double progress,
                                   std::int64_t completed, std::int64_t total) const
{
    if (m_progressHandler)
        m_progressHandler(IngestionProgress{phase, message, progress, completed, total});
}

// Counts against this engine's counters and lets the run's stop cut the wait short.
QCoro::Task<void> CourseIngestionEngine::acquire(const Run &run)
{
    co_await m_rateLimiter->acquire(m_counters, run.stop);
}

// The limiter and stop are captured by value, but the counters by pointer into the engine, so the
// returned function is valid only while the engine lives.
FetchedRecords::Pace CourseIngestionEngine::pace(const Run &run)
{
    // The run's requests wait on the limiter; what the course sync fetched waits for nothing.
    return [limiter = m_rateLimiter, counters = &m_counters, stop = run.stop] { return limiter->acquire(*counters, stop); };
}

// An empty list skips the round trip to the thread pool.
QCoro::Task<QList<NormalizedContent>> CourseIngestionEngine::finishAll(QList<EngineItems::Draft> drafts) const
{
    if (drafts.isEmpty())
        co_return QList<NormalizedContent>();
    co_return co_await QtConcurrent::run(&finishDrafts, std::move(drafts), m_categorizer);
}

// A failed request of a step is recorded and the run goes on, unless it shows that the run
// cannot produce a sound index: the session has expired (Canvas answers 401, or 403, and the
// profile check agrees) or, for a whole step, the network is gone. Then the run ends before its
// saves, so the course keeps its last index and its stamp.
QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::judge(const Run &run, CanvasFailure failure,
                                                                            bool wholeStep)
{
    // A lost network ends the run only when the whole step failed; a single source's transport
    // error falls through and, being no refusal, comes back as nullopt, so the caller records it
    // and goes on.
    if (wholeStep && failure.transportError())
        co_return IngestionFailure(failure);
    const CanvasAPIError *refusal = failure.apiError();
    const bool refused = refusal && (refusal->kind() == CanvasAPIError::Kind::unauthorized
                                     || refusal->kind() == CanvasAPIError::Kind::forbidden);
    // Without an auth manager, the session cannot be checked, so a refusal counts as this source
    // being closed.
    if (!refused || !m_apiService->authManager)
        co_return std::nullopt;
    // An empty result means no answer could be had, so the run goes on rather than guessing.
    const auto check = co_await run.records->sessionCheck(pace(run));
    if (!check)
        co_return std::nullopt;
    // An expired session ends the run whether one source or a whole step was refused, and is
    // reported as unauthorized rather than as the original error.
    if (check == CanvasAuthManager::ProfileCheck::Unauthorized)
        co_return IngestionFailure(CanvasFailure(CanvasAPIError::unauthorized()));
    // A check that itself failed ends the run only for a whole step.
    if (check == CanvasAuthManager::ProfileCheck::Failed && wholeStep)
        co_return IngestionFailure(failure);
    co_return std::nullopt; // the session is fine: this source is closed to the student
}

// Reports the failed phase with progress 0 before handing the failure back, so the handler sees
// every failure exit.
std::expected<CourseSyncReport, IngestionFailure> CourseIngestionEngine::failureExit(IngestionFailure failure) const
{
    report(IngestionPhase::failed, QStringLiteral("Ingestion failed: ") + failure.message(), 0.0);
    return std::unexpected(std::move(failure));
}

QCoro::Task<std::expected<CourseSyncReport, IngestionFailure>>
CourseIngestionEngine::ingest(std::int64_t courseId, QString courseName, std::shared_ptr<FetchedFiles> files,
                              std::shared_ptr<FetchedRecords> records)
{
    // Rejects before touching any state, so the active run's flags, stop and counters are left as
    // they are.
    if (m_isRunning)
        co_return std::unexpected(IngestionFailure(IngestionEngineError::alreadyRunning()));
    // Holds a strong reference for the whole coroutine. When the engine is not owned by a
    // shared_ptr, weak_from_this gives an empty pointer, and nothing keeps it alive.
    const auto keepAlive = weak_from_this().lock();
    m_isRunning = true;
    m_currentCourseId = courseId;
    const RunningGuard guard(m_isRunning, m_currentCourseId);
    // Each run gets a fresh stop flag and zeroed counters, so a stop from an earlier run does not
    // carry over and the final log counts only this run's requests.
    m_stop = std::make_shared<IngestionStop>();
    m_counters.reset();

    Run run;
    run.courseId = courseId;
    run.courseName = courseName;
    run.startedAt = QDateTime::currentDateTimeUtc();
    run.stop = m_stop;
    // Missing files mean nothing was downloaded beforehand; missing records mean the run fetches
    // its own through the API service.
    run.files = files ? std::move(files) : std::make_shared<FetchedFiles>();
    run.records = records ? std::move(records) : std::make_shared<FetchedRecords>(m_apiService, courseId);
    // Loaded before any step, since steps compare files against the last run's metadata.
    run.metadata = co_await m_storage->loadFileMetadata(courseId);
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("🚀 [Engine] Starting ingestion for course %1 ('%2')").arg(courseId).arg(courseName);

    using Step = QCoro::Task<StepResult> (CourseIngestionEngine::*)(Run &);
    static constexpr Step steps[] = {&CourseIngestionEngine::moduleStep,     &CourseIngestionEngine::syllabusStep,
                                     &CourseIngestionEngine::announcementStep, &CourseIngestionEngine::discussionStep,
                                     &CourseIngestionEngine::assignmentStep, &CourseIngestionEngine::pageStep,
                                     &CourseIngestionEngine::fileListStep};
    // The stop flag is read before each step, not during one; a stop during the last step is
    // caught at the start of endOfRun.
    for (const Step step : steps) {
        if (run.stopRequested())
            co_return failureExit(IngestionEngineError::stopped());
        if (auto failure = co_await (this->*step)(run))
            co_return failureExit(std::move(*failure));
    }
    co_return co_await endOfRun(run);
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::moduleStep(Run &run)
{
    report(IngestionPhase::fetchingModules, QStringLiteral("Fetching module structure..."), 0.02);
    // The module request's failure ends the run directly, without judge, since module context is
    // needed by every later step.
    const auto modules = co_await run.records->modules(pace(run));
    if (!modules)
        co_return IngestionFailure(modules.error());
    qsizetype itemCount = 0;
    for (const CanvasModule &module : *modules) {
        // A module whose items are absent counts as having none.
        for (const CanvasModuleItem &item : module.items.value_or(QList<CanvasModuleItem>())) {
            // An item placed in several modules collects one reference per module under the same
            // key; a missing position is taken as 0.
            run.moduleItemMap[EngineItems::moduleItemKey(item)].append(
                ModuleReference{module.id, module.name, item.position.value_or(0)});
            ++itemCount;
            // Each file id is listed once, under the title of the first module item seen: a file
            // placed in two modules appears once, with the first item's title.
            if (item.type == QLatin1String("File") && item.contentId
                && std::none_of(run.moduleFiles.cbegin(), run.moduleFiles.cend(),
                                [&](const auto &known) { return known.first == *item.contentId; }))
                run.moduleFiles.append({*item.contentId, item.title});
        }
    }
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("📦 [Engine] Fetched %1 modules with %2 total items").arg(modules->size()).arg(itemCount);
    co_return std::nullopt;
}

QCoro::Task<std::expected<CourseSyncReport, IngestionFailure>> CourseIngestionEngine::endOfRun(Run &run)
{
    if (run.stopRequested())
        co_return failureExit(IngestionEngineError::stopped());
    report(IngestionPhase::saving, QStringLiteral("Saving normalized content..."), 0.92);
    // The contents are moved out of the run, so run.contents is empty from here on.
    Totals totals = co_await QtConcurrent::run(&sortAndCount, std::move(run.contents));

    // Content is saved before metadata; either failure ends the run before the index is rebuilt.
    if (auto saved = co_await m_storage->saveParsedContent(totals.sorted, run.courseId); !saved)
        co_return failureExit(saved.error());
    if (auto saved = co_await m_storage->saveFileMetadata(run.metadata, run.courseId); !saved)
        co_return failureExit(saved.error());
    // A stop from here on still keeps the index as it was.
    if (run.stopRequested())
        co_return failureExit(IngestionEngineError::stopped());

    report(IngestionPhase::saving, QStringLiteral("Building search index..."), 0.95);
    // The index is rebuilt only from items already saved, in the same relevance order.
    co_await SemanticRetriever::shared().ingest(totals.sorted, run.courseId);

    CourseSyncReport result;
    result.courseId = run.courseId;
    result.courseName = run.courseName;
    result.startedAt = run.startedAt;
    result.completedAt = QDateTime::currentDateTimeUtc();
    result.pagesIngested = run.pagesIngested;
    result.assignmentsIngested = run.assignmentsIngested;
    result.discussionsIngested = run.discussionsIngested;
    result.announcementsIngested = run.announcementsIngested;
    result.filesIngested = run.filesIngested;
    result.syllabusIngested = run.syllabusIngested;
    result.totalContentItems = totals.sorted.size();
    result.totalTextCharacters = totals.characters;
    result.totalWordCount = totals.words;
    result.errors = run.errors;
    result.skippedFiles = run.skippedFiles;
    result.categoryBreakdown = totals.breakdown;

    // A failed report save ends the run as failed, even though the content, metadata and index are
    // already written.
    if (auto saved = co_await m_storage->saveReport(result, run.courseId); !saved)
        co_return failureExit(saved.error());

    // Milliseconds become seconds, logged with one decimal: 12345 ms shows as 12.3.
    const double seconds = double(result.startedAt.msecsTo(result.completedAt)) / 1000.0;
    // Files the disk refused to keep are missing from the index: the run is not told as complete.
    const auto notSaved = std::count_if(result.errors.cbegin(), result.errors.cend(),
                                        [](const IngestionError &error) { return error.notSaved.has_value(); });
    const QString opening = notSaved > 0 ? QStringLiteral("⚠️ [Engine] Ingestion incomplete for course %1 (%2 files "
                                                          "could not be saved)")
                                               .arg(result.courseId)
                                               .arg(notSaved)
                                         : QStringLiteral("✅ [Engine] Ingestion complete for course %1").arg(result.courseId);
    // The two arg calls each take strings only. The first fills %1 to %8; the second then fills
    // the remaining lowest markers, %9 to %14, in order.
    qCInfo(lcIngestionEngine).noquote()
        << opening
        + QStringLiteral("\n   Duration: %1s\n   Items: %2 (%3 chars, ~%4 words)\n"
                          "   Pages: %5 | Assignments: %6 | Discussions: %7\n   Announcements: %8 | Files: %9 | "
                          "Syllabus: %10\n   Errors: %11 | Skipped: %12\n   API calls: %13 (throttled %14 times)")
               .arg(QString::number(seconds, 'f', 1), QString::number(result.totalContentItems), QString::number(result.totalTextCharacters),
                    QString::number(result.totalWordCount), QString::number(result.pagesIngested),
                    QString::number(result.assignmentsIngested), QString::number(result.discussionsIngested),
                    QString::number(result.announcementsIngested))
               .arg(QString::number(result.filesIngested),
                    result.syllabusIngested ? QStringLiteral("yes") : QStringLiteral("no"),
                    QString::number(result.errors.size()), QString::number(result.skippedFiles.size()),
                    QString::number(m_counters.totalRequests), QString::number(m_counters.throttleCount));
    // Completion reports the item count as both completed and total.
    report(IngestionPhase::complete, QStringLiteral("Ingestion complete!"), 1.0, result.totalContentItems,
           result.totalContentItems);
    co_return result;
}
