// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// After every sync the course goes to deep ingestion, unless its index is already current or
// the course is ingesting: one ingestion per course at a time, whichever view model starts it.

#include "CourseContent/CourseContentViewModel.h"

#include "CourseContent/CourseFileShelf.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/CourseSyncProblem.h"
#include "CourseContent/CourseSyncRunState.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Platform/DefaultsStore.h"
#include "Retrieval/SemanticRetriever.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

namespace {

QString stampKey(qint64 courseId)
{
    return QStringLiteral("lastEmbedded_") + QString::number(courseId);
}

std::shared_ptr<IngestionRateLimiter> &limiterOverride()
{
    static std::shared_ptr<IngestionRateLimiter> limiter;
    return limiter;
}

} // namespace

void CourseContentViewModel::setRateLimiterForTesting(std::shared_ptr<IngestionRateLimiter> limiter)
{
    limiterOverride() = std::move(limiter);
}

std::optional<QDateTime> CourseContentViewModel::lastEmbeddedDate() const
{
    // Stored as an internet date-time; any other value counts as none.
    return CanvasTimestamp::parse(DefaultsStore::standard().string(stampKey(m_courseId)));
}

namespace {

// Whether the ingestion stamp covers the course's last completed sync: the one noted as owed to
// the index (its end, to the millisecond), or without one the sync record's time.
bool stampCovers(const std::optional<QDateTime> &stamp, const std::optional<QString> &pending,
                 const std::optional<QDateTime> &lastSynced)
{
    if (!stamp)
        return false;
    if (pending) {
        const auto owed = CanvasTimestamp::parse(*pending);
        return owed && *stamp >= *owed;
    }
    return lastSynced && *stamp >= *lastSynced;
}

} // namespace

bool CourseContentViewModel::indexIsBehind(qint64 courseId)
{
    const CourseRunRegistry &registry = CourseRunRegistry::shared();
    const std::optional<QString> pending = registry.pendingIndex(courseId);
    return pending && !registry.isIngesting(courseId)
        && !stampCovers(CanvasTimestamp::parse(DefaultsStore::standard().string(stampKey(courseId))), pending,
                        std::nullopt);
}

QCoro::Task<void> CourseContentViewModel::catchUpIndex()
{
    QPointer<CourseContentViewModel> self(this);
    ++m_pendingHandOffs;
    const bool here = co_await cacheLoaded();
    if (!here)
        co_return;
    const CourseRunRegistry &registry = CourseRunRegistry::shared();
    if (!m_isSyncing && !registry.runningSync(m_courseId) && indexIsBehind(m_courseId)) {
        qCInfo(lcContent).noquote()
            << QStringLiteral("🔁 [Content] The index of course %1 does not hold its last sync: indexing it again")
                   .arg(m_courseId);
        co_await runDeepIngestion();
        if (!self)
            co_return;
    }
    --m_pendingHandOffs;
    releaseIfIdle();
}

std::shared_ptr<CourseIngestionEngine> CourseContentViewModel::makeIngestionEngine()
{
    if (m_ingestionEngine)
        return m_ingestionEngine;
    // Its own parsers, categorizer and store; the process's one rate limiter, so that courses
    // ingesting side by side stay at Canvas's pace together.
    const std::shared_ptr<IngestionRateLimiter> limiter =
        limiterOverride() ? limiterOverride() : IngestionRateLimiter::shared();
    m_ingestionEngine = std::make_shared<CourseIngestionEngine>(
        m_apiService, std::make_shared<DefaultParserRegistry>(), std::make_shared<RuleBasedCategorizer>(),
        std::make_shared<IngestionStorage>(), limiter, fileSizeCap());
    return m_ingestionEngine;
}

QCoro::Task<void> CourseContentViewModel::runDeepIngestion(std::shared_ptr<FetchedFiles> files,
                                                           std::shared_ptr<FetchedRecords> records)
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    const QString courseName = m_courseName;
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    // The ingestion of an earlier sync, which this object's sync stopped as it began, ends at its
    // next step: this one takes over once it has.
    while (registry.isIngestionSuperseded(courseId)) {
        co_await qCoro(&registry.notifier(), &CourseRunNotifier::courseChanged);
        if (!self)
            co_return;
    }
    if (registry.isIngesting(courseId)) {
        qCInfo(lcContent).noquote()
            << QStringLiteral("⏭️ [Content] Deep ingestion already running for course %1").arg(courseId);
        co_return;
    }
    const quint64 stops = registry.stopCount(courseId);

    const std::optional<QString> pending = registry.pendingIndex(courseId);
    if (stampCovers(lastEmbeddedDate(), pending, m_lastSynced)) {
        const bool indexed = co_await SemanticRetriever::shared().hasIndex(courseId);
        if (!self)
            co_return;
        if (indexed) {
            qCInfo(lcContent).noquote()
                << QStringLiteral("⏭️ [Content] Deep ingestion already up-to-date for course %1").arg(courseId);
            co_return;
        }
        // Meanwhile another view model may have started the course, or its data was cleared.
        if (registry.isIngesting(courseId)) {
            qCInfo(lcContent).noquote()
                << QStringLiteral("⏭️ [Content] Deep ingestion already running for course %1").arg(courseId);
            co_return;
        }
        if (registry.stopCount(courseId) != stops)
            co_return;
    }

    const std::shared_ptr<CourseIngestionEngine> engine = makeIngestionEngine();
    registry.beginIngestion(courseId, engine);
    const quint64 generation = ++m_embeddingGeneration;
    setIsEmbedding(true);
    setEmbeddingProgress(QStringLiteral("Preparing deep ingestion…"));
    // The handler holds the view model weakly; a message that arrives after the run ended, or after
    // the view model went away, is dropped.
    engine->setProgressHandler([target = QPointer<CourseContentViewModel>(this), generation,
                                courseId](const IngestionProgress &progress) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, generation, courseId, message = progress.message] {
                // Screens of other view models of the course follow it through the registry.
                if (CourseRunRegistry::shared().isIngesting(courseId))
                    CourseRunRegistry::shared().setIngestionMessage(courseId, message);
                if (target && target->m_isEmbedding && target->m_embeddingGeneration == generation)
                    target->setEmbeddingProgress(message);
            },
            Qt::QueuedConnection);
    });

    if (!files)
        files = std::make_shared<FetchedFiles>(std::make_shared<CourseFileShelf>(courseId));
    // The stamp says what the index covers: the course as it was when this ingestion began. A
    // sync that ends while it runs is newer than the stamp, and is taken in by the next one.
    const QDateTime began = QDateTime::currentDateTimeUtc();
    const auto report = co_await engine->ingest(courseId, courseName, files, records);
    if (report) {
        // Files whose copies the disk refused, or that could not be downloaded, are missing from
        // the index until the next ingestion.
        qsizetype notSaved = 0;
        qsizetype notFetched = 0;
        std::optional<StorageError> cause;
        for (const IngestionError &error : report->errors) {
            if (error.notSaved) {
                ++notSaved;
                cause = cause.value_or(*error.notSaved);
            }
            if (error.notFetched)
                ++notFetched;
        }
        if (notSaved > 0 || notFetched > 0) {
            // Not a current index: without a stamp the next sync's hand-off (or the hub's next
            // pass) takes the course in again, and the card says what is missing, after a
            // restart too.
            DefaultsStore::standard().remove(stampKey(courseId));
            qCWarning(lcContent).noquote()
                << QStringLiteral("⚠️ [Content] Deep ingestion incomplete for course %1: %2 items, %3 files; %4 "
                                  "files could not be saved, %5 could not be downloaded")
                       .arg(courseId)
                       .arg(report->totalContentItems)
                       .arg(report->filesIngested)
                       .arg(notSaved)
                       .arg(notFetched);
            registry.setIngestionProblem(
                courseId, CourseSyncProblem::ingestionLeftOut(notSaved, cause.value_or(StorageError::other), notFetched));
        } else {
            DefaultsStore::standard().setString(stampKey(courseId),
                                                began.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")));
            if (pending)
                registry.settlePendingIndex(courseId, *pending);
            qCInfo(lcContent).noquote()
                << QStringLiteral("✅ [Content] Deep ingestion complete for course %1: %2 items, %3 files")
                       .arg(courseId)
                       .arg(report->totalContentItems)
                       .arg(report->filesIngested);
            registry.setIngestionProblem(courseId, QString());
        }
    } else if (const IngestionEngineError *refusal = report.error().engineError();
               refusal && refusal->kind() == IngestionEngineError::Kind::stopped) {
        qCInfo(lcContent).noquote() << QStringLiteral("⏹️ [Content] Deep ingestion stopped for course %1").arg(courseId);
    } else {
        qCInfo(lcContent).noquote() << QStringLiteral("❌ [Content] Deep ingestion failed for course %1: %2")
                                           .arg(courseId)
                                           .arg(report.error().message());
        // The card says so, whichever view model ran it, until the course's next ingestion.
        const auto last = registry.lastSync(courseId);
        const QString syncProblem = last && last->outcome != CourseSyncOutcome::completed ? last->problem : QString();
        registry.setIngestionProblem(courseId, CourseSyncProblem::ingestionFailed(report.error(), syncProblem));
    }
    // Ended last: screens that look again find the stamp and the problem as this run left them.
    registry.endIngestion(courseId);
    if (!self)
        co_return;
    // An ingestion that took over meanwhile (this one was superseded) shows its own state.
    if (m_embeddingGeneration == generation) {
        setIsEmbedding(false);
        setEmbeddingProgress(QString());
    }
    Q_EMIT deepIngestionFinished();
}
