// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseRunRegistry.h"

#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <QThread>
#include <QTimer>

CourseSyncRun::CourseSyncRun(qint64 courseId)
    : courseId(courseId)
{
}

void CourseSyncRun::requestStop(CourseRunStopReason reason)
{
    if (m_stopReason || m_ending)
        return;
    m_stopReason = reason;
    stopFlag->store(true);
    m_parseStop.request_stop();
    // Waiting pauses wake on the next turn of the event loop, not inside the caller (a clear
    // finishes deleting the folder before the run looks at it again).
    QTimer::singleShot(0, this, [wake = stop] { wake->request(); });
}

void CourseSyncRun::publish(const QString &status, double progress)
{
    if (m_status == status && m_progress == progress)
        return;
    m_status = status;
    m_progress = progress;
    Q_EMIT changed();
}

void CourseSyncRun::noteFailedFile(FailedFile file)
{
    m_failedFiles.removeIf([&](const FailedFile &known) { return known.fileId == file.fileId; });
    m_failedFiles.append(std::move(file));
    Q_EMIT changed();
}

void CourseSyncRun::clearFailedFile(qint64 fileId)
{
    if (m_failedFiles.removeIf([&](const FailedFile &known) { return known.fileId == fileId; }) > 0)
        Q_EMIT changed();
}

void CourseSyncRun::noteSaveFailures(const QList<CourseSaveFailure> &failures)
{
    for (const CourseSaveFailure &failure : failures) {
        const bool known = std::any_of(m_saveFailures.cbegin(), m_saveFailures.cend(),
                                       [&](const CourseSaveFailure &other) { return other.sameItem(failure); });
        if (!known)
            m_saveFailures.append(failure);
    }
}

void CourseSyncRun::finish(Ending ending)
{
    if (m_ending)
        return;
    m_ending = std::move(ending);
    Q_EMIT finished();
}

namespace {

const QString syncProblemPrefix = QStringLiteral("lastSyncProblem_");
const QString ingestionProblemPrefix = QStringLiteral("lastEmbeddedProblem_");

// How a sync that did not complete is kept in the settings.
std::optional<const char *> keptOutcomeName(CourseSyncOutcome outcome)
{
    switch (outcome) {
    case CourseSyncOutcome::failed:
        return "failed";
    case CourseSyncOutcome::incomplete:
        return "incomplete";
    case CourseSyncOutcome::sessionExpired:
        return "sessionExpired";
    case CourseSyncOutcome::completed:
    case CourseSyncOutcome::stopped:
    case CourseSyncOutcome::alreadySyncing:
        break;
    }
    return std::nullopt;
}

std::optional<CourseSyncOutcome> keptOutcome(const std::string &name)
{
    for (const CourseSyncOutcome outcome :
         {CourseSyncOutcome::failed, CourseSyncOutcome::incomplete, CourseSyncOutcome::sessionExpired})
        if (name == *keptOutcomeName(outcome))
            return outcome;
    return std::nullopt;
}

// Like a run's pauses, the engine hears of the stop on the next turn of the event loop.
void stopEngineSoon(std::weak_ptr<CourseIngestionEngine> engine)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [engine] {
        if (const auto running = engine.lock())
            running->stop();
    });
}

} // namespace

CourseRunRegistry &CourseRunRegistry::shared()
{
    static CourseRunRegistry registry;
    return registry;
}

std::shared_ptr<CourseSyncRun> CourseRunRegistry::runningSync(qint64 courseId) const
{
    return m_syncs.value(courseId);
}

std::shared_ptr<CourseSyncRun> CourseRunRegistry::beginSync(qint64 courseId)
{
    if (m_syncs.contains(courseId))
        return nullptr;
    auto run = std::make_shared<CourseSyncRun>(courseId);
    m_syncs.insert(courseId, run);
    m_lastSyncs.remove(courseId);
    QObject::connect(run.get(), &CourseSyncRun::changed, &m_notifier,
                     [this, courseId] { Q_EMIT m_notifier.courseChanged(courseId); });
    Q_EMIT m_notifier.courseChanged(courseId);
    return run;
}

QString CourseRunRegistry::syncProblemKey(qint64 courseId)
{
    return syncProblemPrefix + QString::number(courseId);
}

QString CourseRunRegistry::ingestionProblemKey(qint64 courseId)
{
    return ingestionProblemPrefix + QString::number(courseId);
}

bool CourseRunRegistry::endSync(const std::shared_ptr<CourseSyncRun> &run, CourseSyncOutcome outcome,
                                const QString &problem)
{
    if (!run || m_syncs.value(run->courseId) != run)
        return true;
    const qint64 courseId = run->courseId;
    m_syncs.remove(courseId);
    bool kept = true;
    // A run stopped on the way (cleared, signed out) tells nothing about the files.
    if (run->stopReason() || outcome == CourseSyncOutcome::stopped) {
        m_lastFailures.remove(courseId);
        m_lastSyncs.remove(courseId);
    } else {
        m_lastFailures.insert(courseId, run->failedFiles());
        m_lastSyncs.insert(courseId, LastSync{outcome, problem, run->rebuiltFileIndex()});
        DefaultsStore &settings = DefaultsStore::standard();
        if (const auto name = keptOutcomeName(outcome))
            kept = settings.setJson(syncProblemKey(courseId),
                                    nlohmann::json{{"outcome", *name}, {"problem", problem.toStdString()}})
                       .has_value();
        else if (settings.contains(syncProblemKey(courseId)))
            settings.remove(syncProblemKey(courseId));
    }
    Q_EMIT m_notifier.courseChanged(courseId);
    return kept;
}

std::optional<CourseRunRegistry::LastSync> CourseRunRegistry::lastSync(qint64 courseId) const
{
    const auto found = m_lastSyncs.constFind(courseId);
    if (found != m_lastSyncs.constEnd())
        return *found;
    // A sync of an earlier launch that did not complete.
    const auto kept = DefaultsStore::standard().json(syncProblemKey(courseId));
    if (!kept || !kept->is_object())
        return std::nullopt;
    const auto outcome = kept->find("outcome");
    const auto problem = kept->find("problem");
    if (outcome == kept->end() || !outcome->is_string() || problem == kept->end() || !problem->is_string())
        return std::nullopt;
    const auto known = keptOutcome(outcome->get<std::string>());
    if (!known)
        return std::nullopt;
    return LastSync{*known, QString::fromStdString(problem->get<std::string>()), false};
}

QString CourseRunRegistry::ingestionProblem(qint64 courseId) const
{
    const auto found = m_ingestionProblems.constFind(courseId);
    if (found != m_ingestionProblems.constEnd())
        return *found;
    return DefaultsStore::standard().string(ingestionProblemKey(courseId)).value_or(QString());
}

bool CourseRunRegistry::setIngestionProblem(qint64 courseId, const QString &problem)
{
    DefaultsStore &settings = DefaultsStore::standard();
    bool kept = true;
    if (problem.isEmpty()) {
        if (settings.contains(ingestionProblemKey(courseId)))
            kept = settings.remove(ingestionProblemKey(courseId)).has_value();
    } else if (settings.string(ingestionProblemKey(courseId)) != problem) {
        kept = settings.setString(ingestionProblemKey(courseId), problem).has_value();
    }
    const bool known = m_ingestionProblems.contains(courseId);
    if (known && m_ingestionProblems.value(courseId) == problem)
        return kept;
    // Memory holds what is shown; an empty entry hides what the settings may still hold.
    m_ingestionProblems.insert(courseId, problem);
    Q_EMIT m_notifier.courseChanged(courseId);
    return kept;
}

void CourseRunRegistry::setIngestionMessage(qint64 courseId, const QString &message)
{
    if (m_ingestionMessages.value(courseId) == message)
        return;
    m_ingestionMessages.insert(courseId, message);
    Q_EMIT m_notifier.courseChanged(courseId);
}

bool CourseRunRegistry::isIngesting(qint64 courseId) const
{
    return m_ingestions.contains(courseId);
}

bool CourseRunRegistry::beginIngestion(qint64 courseId, std::weak_ptr<CourseIngestionEngine> engine)
{
    if (m_ingestions.contains(courseId))
        return false;
    m_ingestions.insert(courseId, std::move(engine));
    Q_EMIT m_notifier.courseChanged(courseId);
    return true;
}

void CourseRunRegistry::endIngestion(qint64 courseId)
{
    m_ingestions.remove(courseId);
    m_ingestionMessages.remove(courseId);
    Q_EMIT m_notifier.courseChanged(courseId);
}

quint64 CourseRunRegistry::stopCount(qint64 courseId) const
{
    return m_stops.value(courseId) + m_stopAllCount;
}

void CourseRunRegistry::forgetEndings(qint64 courseId)
{
    bool known = m_lastSyncs.remove(courseId) + m_ingestionProblems.remove(courseId)
                 + m_lastFailures.remove(courseId) > 0;
    DefaultsStore &settings = DefaultsStore::standard();
    for (const QString &key : {syncProblemKey(courseId), ingestionProblemKey(courseId)}) {
        if (settings.contains(key)) {
            settings.remove(key);
            known = true;
        }
    }
    if (known)
        Q_EMIT m_notifier.courseChanged(courseId);
}

void CourseRunRegistry::forgetForTesting()
{
    m_ingestionMessages.clear();
    m_lastFailures.clear();
    m_lastSyncs.clear();
    m_ingestionProblems.clear();
}

void CourseRunRegistry::forgetAllKeptEndings()
{
    DefaultsStore &settings = DefaultsStore::standard();
    QStringList kept;
    QSet<qint64> courses;
    for (const QString &key : settings.keys()) {
        for (const QString &prefix : {syncProblemPrefix, ingestionProblemPrefix}) {
            if (key.startsWith(prefix)) {
                kept.append(key);
                courses.insert(key.mid(prefix.size()).toLongLong());
            }
        }
    }
    if (kept.isEmpty())
        return;
    settings.removeAll(kept);
    for (const qint64 course : std::as_const(courses))
        Q_EMIT m_notifier.courseChanged(course);
}

void CourseRunRegistry::stopCourse(qint64 courseId, CourseRunStopReason reason)
{
    ++m_stops[courseId];
    // What the last runs of a cleared course said is about data that is gone.
    if (reason == CourseRunStopReason::cleared)
        forgetEndings(courseId);
    if (const auto run = m_syncs.value(courseId))
        run->requestStop(reason);
    stopEngineSoon(m_ingestions.value(courseId));
}

void CourseRunRegistry::stopAll(CourseRunStopReason reason)
{
    ++m_stopAllCount;
    if (reason == CourseRunStopReason::cleared) {
        QSet<qint64> courses;
        for (auto it = m_lastSyncs.cbegin(); it != m_lastSyncs.cend(); ++it)
            courses.insert(it.key());
        for (auto it = m_ingestionProblems.cbegin(); it != m_ingestionProblems.cend(); ++it)
            courses.insert(it.key());
        for (auto it = m_lastFailures.cbegin(); it != m_lastFailures.cend(); ++it)
            courses.insert(it.key());
        for (const qint64 course : std::as_const(courses))
            forgetEndings(course);
        forgetAllKeptEndings();
    }
    // Copies: a stop may end a run, which takes itself out of the tables.
    const auto syncs = m_syncs;
    for (const auto &run : syncs)
        run->requestStop(reason);
    for (const auto &engine : std::as_const(m_ingestions))
        stopEngineSoon(engine);
}

namespace {

template <class Action>
void onMainThread(Action action)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        action();
    else
        QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
}

} // namespace

void CourseRunRegistry::stopCourseFromAnyThread(qint64 courseId, CourseRunStopReason reason)
{
    onMainThread([courseId, reason] { shared().stopCourse(courseId, reason); });
}

void CourseRunRegistry::stopAllFromAnyThread(CourseRunStopReason reason)
{
    onMainThread([reason] { shared().stopAll(reason); });
}
