// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course sync's frame: its start, one run per course at a time, the session check, the tally
// of failed requests, the off-thread writes, and the ways a run ends.

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseSyncProblem.h"
#include "CourseContent/CourseSyncRunState.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

QCoro::Task<CourseSyncOutcome> CourseContentViewModel::syncAll()
{
    if (m_isSyncing)
        co_return CourseSyncOutcome::alreadySyncing;
    if (syncAllObserverForTesting) {
        syncAllObserverForTesting(m_courseId);
        co_return syncAllOutcomeForTesting ? syncAllOutcomeForTesting(m_courseId) : CourseSyncOutcome::completed;
    }

    QPointer<CourseContentViewModel> self(this);
    // The sync works from what the cache holds (which pages changed since, whether the course's
    // index is current): a cache still being read in the background is waited for.
    if (!m_isLoaded) {
        const bool here = co_await cacheLoaded();
        if (!here)
            co_return CourseSyncOutcome::stopped;
        if (m_isSyncing)
            co_return CourseSyncOutcome::alreadySyncing;
    }
    for (;;) {
        CourseRunRegistry &registry = CourseRunRegistry::shared();
        if (const auto running = registry.runningSync(m_courseId)) {
            const auto outcome = co_await follow(running);
            if (outcome)
                co_return *outcome;
            if (!self)
                co_return CourseSyncOutcome::stopped;
            continue; // the run it waited for was abandoned: this one runs its own
        }
        std::shared_ptr<CourseSyncRun> courseRun = registry.beginSync(m_courseId);
        const CourseSyncOutcome outcome = co_await lead(std::move(courseRun));
        co_return outcome;
    }
}

QCoro::Task<bool> CourseContentViewModel::cacheLoaded()
{
    if (m_isLoaded)
        co_return true;
    QPointer<CourseContentViewModel> self(this);
    QFuture<void> loaded = m_loading.future();
    co_await loaded;
    co_return !self.isNull();
}

QCoro::Task<std::optional<CourseSyncOutcome>> CourseContentViewModel::syncUnlessSyncedSince(quint64 syncsBegun)
{
    if (m_isSyncing || syncAllObserverForTesting)
        co_return co_await syncAll();
    // What the cache says is read first: the test and the sync's start then come in one turn.
    const bool here = co_await cacheLoaded();
    if (!here)
        co_return CourseSyncOutcome::stopped;
    const CourseRunRegistry &registry = CourseRunRegistry::shared();
    if (!m_isSyncing && !registry.runningSync(m_courseId) && registry.syncsBegun(m_courseId) != syncsBegun) {
        qCInfo(lcContent).noquote()
            << QStringLiteral("⏭️ [Content] Course %1 was synced meanwhile: not synced again").arg(m_courseId);
        co_return std::nullopt;
    }
    co_return co_await syncAll();
}

QCoro::Task<std::optional<CourseSyncOutcome>> CourseContentViewModel::follow(std::shared_ptr<CourseSyncRun> courseRun)
{
    QPointer<CourseContentViewModel> self(this);
    setIsSyncing(true);
    setErrorMessage(std::nullopt);
    setSyncProgress(courseRun->progress());
    setSyncStatus(courseRun->status());
    const auto mirror = connect(courseRun.get(), &CourseSyncRun::changed, this, [this, running = courseRun.get()] {
        setSyncProgress(running->progress());
        setSyncStatus(running->status());
    });
    if (!courseRun->isFinished())
        co_await qCoro(courseRun.get(), &CourseSyncRun::finished);
    if (!self)
        co_return CourseSyncOutcome::stopped;
    disconnect(mirror);

    const CourseSyncRun::Ending ending = *courseRun->ending();
    if (ending.outcome == CourseSyncOutcome::stopped && courseRun->stopReason() == CourseRunStopReason::abandoned)
        co_return std::nullopt;
    if (ending.outcome == CourseSyncOutcome::stopped) {
        if (courseRun->stopReason() == CourseRunStopReason::cleared) {
            publishCleared();
        } else {
            setSyncProgress(0.0);
            setSyncStatus(QString());
        }
        setIsSyncing(false);
        releaseIfIdle();
        co_return CourseSyncOutcome::stopped;
    }
    // The other run stored the course: show what it stored, and how it ended.
    co_await reloadFromCache();
    if (!self)
        co_return ending.outcome;
    setErrorMessage(ending.errorMessage);
    setSyncProgress(ending.progress);
    setSyncStatus(ending.status);
    setIsSyncing(false);
    releaseIfIdle();
    co_return ending.outcome;
}

QCoro::Task<CourseSyncOutcome> CourseContentViewModel::lead(std::shared_ptr<CourseSyncRun> courseRun)
{
    Run run;
    run.course = courseRun;
    run.owner = this;
    run.courseId = m_courseId;
    for (const NotDownloadedFile &file : std::as_const(m_content.notDownloadedFiles))
        run.passedOverBefore.insert(file.fileId, file);
    openShelf(run);
    m_leadingRun = courseRun;
    m_lastLedRun = courseRun;
    // Without word in the settings that the run began, a kill during it would leave the course
    // claiming the sync before: the sync record goes, so that it claims none.
    if (courseRun->beganUnmarked())
        CourseContentStorage::shared().removeSyncMetadata(m_courseId);

    setIsSyncing(true);
    setSyncProgress(0.0);
    setSyncStatus(QStringLiteral("Starting sync..."));
    setErrorMessage(std::nullopt);
    qCInfo(lcContent).noquote()
        << QStringLiteral("🔄 [Content] Starting full sync for course %1 (%2)").arg(m_courseId).arg(m_courseName);

    // 1. Modules: the one request whose failure ends the run.
    setSyncStatus(QStringLiteral("Fetching modules..."));
    setSyncProgress(0.02);
    auto modules = co_await run.records->modules();
    if (run.over())
        co_return stoppedEnding(run);
    if (!modules) {
        const QString message = modules.error().message();
        const bool gone = co_await sessionIsGone(run, modules.error());
        if (gone || run.over())
            co_return stoppedEnding(run);
        co_return failureEnding(run, message);
    }
    run.modules = *modules;
    setCount(m_moduleCount, modules->size(), &CourseContentViewModel::moduleCountChanged);
    setModules(std::move(*modules));
    const qint64 courseId = m_courseId;
    CacheJob saveModules = [courseId, list = run.modules, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        if (!writer.stopped())
            writer.saved(CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/')
                             + CourseContentStorage::modulesFileName,
                         CourseContentStorage::shared().saveModules(list, courseId), CacheWriter::Item::record,
                         CourseContentStorage::modulesFileName);
        return writer.outcome();
    };
    const bool stored = co_await commit(run, std::move(saveModules));
    if (!stored)
        co_return stoppedEnding(run);
    qCInfo(lcContent).noquote()
        << QStringLiteral("✅ [Content] Fetched %1 modules for course %2").arg(run.modules.size()).arg(m_courseId);
    setSyncProgress(0.08);

    // 2–7: the records, the pages and the front page; 8: files and module items.
    Flow flow = co_await recordSteps(run);
    if (flow == Flow::proceed)
        flow = co_await fileSteps(run);
    if (flow == Flow::proceed)
        flow = co_await moduleItemStep(run);
    if (flow == Flow::end)
        co_return stoppedEnding(run);

    // Nothing after the module list answered: this run refreshed nothing.
    if (run.contentRequests > 0 && run.contentFailures == run.contentRequests)
        co_return failureEnding(run, run.firstFailure.value_or(QString()));

    flow = co_await linkedFileStep(run);
    if (flow == Flow::end)
        co_return stoppedEnding(run);
    co_await complete(run);
    if (run.over())
        co_return stoppedEnding(run);
    if (!run.course->keptEverything())
        co_return incompleteEnding(run);
    co_return endRun(run, CourseSyncOutcome::completed, true);
}

// MARK: - Failures and the session

void CourseContentViewModel::noteSuccess(Run &run)
{
    ++run.contentRequests;
}

QCoro::Task<bool> CourseContentViewModel::noteFailure(Run &run, CanvasFailure failure)
{
    ++run.contentRequests;
    ++run.contentFailures;
    if (!run.firstFailure)
        run.firstFailure = failure.message();
    const bool gone = co_await sessionIsGone(run, failure);
    co_return gone || run.over();
}

QCoro::Task<bool> CourseContentViewModel::noteFileFailure(Run &run, NotDownloadedFile file, CanvasFailure failure)
{
    if (const auto refusal = NotDownloadedFile::refusalOf(failure)) {
        // The school's answer, and one that holds: the file is listed as not shared, and the sync
        // is no less complete for it.
        file.reason = *refusal;
        qCInfo(lcContent).noquote() << QStringLiteral("🚫 [Content] Not downloaded: '%1' (%2)")
                                           .arg(file.displayName, failure.message());
        run.course->clearFailedFile(file.fileId);
        run.passOver(std::move(file));
        noteSuccess(run);
        co_return run.over();
    }
    run.course->noteFailedFile({file.fileId, file.displayName, failure.message()});
    co_return co_await noteFailure(run, failure);
}

QCoro::Task<bool> CourseContentViewModel::sessionIsGone(Run &run, CanvasFailure failure)
{
    if (!failure.isUnauthorized())
        co_return false;
    // Canvas also answers 401 when it closes one course to the student; only the profile tells
    // whether the session itself is gone.
    QPointer<CanvasAuthManager> manager = m_authManager;
    const auto verdict = co_await run.records->sessionCheck();
    if (verdict.value_or(CanvasAuthManager::ProfileCheck::Unauthorized) != CanvasAuthManager::ProfileCheck::Unauthorized)
        co_return false;
    if (!run.sessionExpired) {
        run.sessionExpired = true;
        run.expiredMessage = failure.message();
        qCInfo(lcContent).noquote() << QStringLiteral("🔒 [Content] Canvas session expired during the sync of course %1")
                                           .arg(run.courseId);
        if (manager)
            manager->reportSessionExpired();
    }
    co_return true;
}

// MARK: - Writes and pauses

QCoro::Task<bool> CourseContentViewModel::commit(Run &run, CacheJob job)
{
    if (run.over())
        co_return false;
    const std::shared_ptr<CourseSyncRun> course = run.course;
    const qint64 courseId = run.courseId;
    QFuture<CacheWriter::Outcome> writing = QtConcurrent::run(std::move(job));
    const CacheWriter::Outcome outcome = co_await writing;
    // After a clear nothing the job wrote stays, so no damaged store is mended either (and the
    // course's folder, gone now, must not be asked for: its getter would make it again).
    if (course->stopReason() == CourseRunStopReason::cleared) {
        CacheWriter::removeAfterClear(courseId, outcome.written);
    } else {
        course->noteSaveOutcome(outcome.failed, outcome.saved);
        if (CourseContentViewModel *model = run.owner.data())
            model->forgetUnreadable(outcome.written);
    }
    co_return !run.over();
}

QCoro::Task<void> CourseContentViewModel::pause(Run &run, std::chrono::milliseconds duration)
{
    const std::shared_ptr<IngestionStop> stop = run.course->stop;
    co_await IngestionStop::pause(duration, stop);
}

// MARK: - Endings

void CourseContentViewModel::openShelf(Run &run) const
{
    run.shelf = std::make_shared<CourseFileShelf>(m_courseId, m_apiService, run.course, fileSizeCap());
    run.files = std::make_shared<FetchedFiles>(run.shelf, heldBytes());
    run.records = std::make_shared<FetchedRecords>(m_apiService, m_courseId);
}

CourseSyncOutcome CourseContentViewModel::endRun(Run &run, CourseSyncOutcome outcome, bool handOffAfterwards,
                                                 const QString &problem)
{
    const std::shared_ptr<CourseSyncRun> course = run.course;
    // The ingestion after the run reads the copies the run stored, and keeps what it has to
    // download (or finds in the folder) on the same shelf; without one, nothing more is written.
    if (run.shelf && !(handOffAfterwards && run.owner))
        run.shelf->close();
    CourseSyncRun::Ending ending{outcome, QString(), 0.0, std::nullopt};
    CourseContentViewModel *model = run.owner.data();
    if (model) {
        ending = {outcome, model->m_syncStatus, model->m_syncProgress, model->m_errorMessage};
        model->m_leadingRun.reset();
        model->setIsSyncing(false);
    }
    const bool kept = CourseRunRegistry::shared().endSync(course, outcome, problem);
    // The settings could not keep word of a sync that did not complete (a full disk): at least the
    // course no longer claims its last completed sync, after a restart either, and the hub syncs it
    // again at its next pass.
    if (!kept)
        CourseContentStorage::shared().removeSyncMetadata(run.courseId);
    course->finish(ending);
    if (model && run.owner) {
        if (handOffAfterwards)
            model->handOff(run.shelf, run.files, run.records);
        model->releaseIfIdle();
    }
    return outcome;
}

CourseSyncOutcome CourseContentViewModel::failureEnding(Run &run, const QString &message)
{
    if (CourseContentViewModel *model = run.owner.data()) {
        model->setErrorMessage(message);
        model->setSyncStatus(QStringLiteral("Sync failed"));
    }
    qCInfo(lcContent).noquote()
        << QStringLiteral("❌ [Content] Sync failed for course %1: %2").arg(run.courseId).arg(message);
    return endRun(run, CourseSyncOutcome::failed, true, message);
}

CourseSyncOutcome CourseContentViewModel::incompleteEnding(Run &run)
{
    const QList<CourseSaveFailure> &failures = run.course->saveFailures();
    const QList<CourseSyncRun::FailedFile> &failed = run.course->failedFiles();
    const qsizetype notDownloaded = std::count_if(failed.cbegin(), failed.cend(), [](const CourseSyncRun::FailedFile &file) {
        return file.what == CourseSyncRun::FailedFile::What::download;
    });
    const QString message = CourseSyncProblem::incomplete(failures, notDownloaded);
    // A course file that could not be kept is as missing as one that could not be downloaded; one
    // whose copy was kept and whose text was not is on disk, without its text for the tutor.
    using What = CourseSyncRun::FailedFile::What;
    QList<CourseSyncRun::FailedFile> unsaved; // one per file, in the order the failures came
    for (const CourseSaveFailure &failure : failures) {
        if (failure.item != CourseSaveFailure::Item::file && failure.item != CourseSaveFailure::Item::fileText)
            continue;
        const bool copy = failure.item == CourseSaveFailure::Item::file;
        CourseSyncRun::FailedFile file{failure.key.toLongLong(), failure.name,
                                       copy ? CourseSyncProblem::fileNotSaved(failure.cause)
                                            : CourseSyncProblem::fileTextNotSaved(failure.cause),
                                       copy ? What::copy : What::text};
        const auto known = std::find_if(unsaved.begin(), unsaved.end(),
                                        [&](const CourseSyncRun::FailedFile &other) { return other.fileId == file.fileId; });
        if (known == unsaved.end())
            unsaved.append(std::move(file));
        else if (copy && known->what == What::text)
            *known = std::move(file);
    }
    for (CourseSyncRun::FailedFile &file : unsaved) {
        const bool named = std::any_of(failed.cbegin(), failed.cend(),
                                       [&](const CourseSyncRun::FailedFile &other) { return other.fileId == file.fileId; });
        if (!named)
            run.course->noteFailedFile(std::move(file));
    }
    if (CourseContentViewModel *model = run.owner.data()) {
        model->setErrorMessage(message);
        model->setSyncStatus(CourseSyncProblem::incompleteStatus);
    }
    qCWarning(lcContent).noquote()
        << QStringLiteral("⚠️ [Content] Sync incomplete for course %1: %2").arg(run.courseId).arg(message);
    return endRun(run, CourseSyncOutcome::incomplete, true, message);
}

CourseSyncOutcome CourseContentViewModel::stoppedEnding(Run &run)
{
    CourseContentViewModel *model = run.owner.data();
    if (run.sessionExpired && !run.course->isStopped()) {
        // The sign-in sheet is up; an ingestion now would only meet the same refusal.
        const QString message = run.expiredMessage.value_or(QString());
        if (model) {
            model->setErrorMessage(message);
            model->setSyncStatus(QStringLiteral("Sync failed"));
        }
        qCInfo(lcContent).noquote()
            << QStringLiteral("❌ [Content] Sync failed for course %1: %2").arg(run.courseId).arg(message);
        return endRun(run, CourseSyncOutcome::sessionExpired, false, message);
    }
    qCInfo(lcContent).noquote() << QStringLiteral("⏹️ [Content] Sync stopped for course %1").arg(run.courseId);
    if (model) {
        if (run.course->stopReason() == CourseRunStopReason::cleared) {
            model->publishCleared();
        } else {
            model->setSyncProgress(0.0);
            model->setSyncStatus(QString());
        }
    }
    return endRun(run, CourseSyncOutcome::stopped, false);
}

QCoro::Task<void> CourseContentViewModel::handOff(std::shared_ptr<CourseFileShelf> shelf,
                                                  std::shared_ptr<FetchedFiles> files,
                                                  std::shared_ptr<FetchedRecords> records)
{
    QPointer<CourseContentViewModel> self(this);
    const qint64 courseId = m_courseId;
    ++m_pendingHandOffs;
    const qsizetype keptBefore = shelf ? shelf->written().size() : 0;
    co_await runDeepIngestion(std::move(files), std::move(records));
    // What the ingestion kept on the shelf came after the sync listed the folder: every screen of
    // the course lists it again.
    const bool keptMore = shelf && shelf->written().size() > keptBefore;
    if (shelf)
        shelf->close();
    if (keptMore)
        Q_EMIT CourseRunRegistry::shared().notifier().courseFilesKept(courseId);
    if (!self)
        co_return;
    --m_pendingHandOffs;
    releaseIfIdle();
}
