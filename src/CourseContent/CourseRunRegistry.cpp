// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseRunRegistry.h"

#include "CourseContent/CourseSyncProblem.h"
#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <array>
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

void CourseSyncRun::noteSaveOutcome(const QList<CourseSaveFailure> &failures,
                                    const QList<std::pair<CourseSaveFailure::Item, QString>> &saved)
{
    for (const auto &[item, key] : saved)
        m_saveFailures.removeIf([&](const CourseSaveFailure &failure) { return failure.item == item && failure.key == key; });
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
const QString pendingIndexPrefix = QStringLiteral("indexPending_");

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
    case CourseSyncOutcome::interrupted:
        return "interrupted";
    case CourseSyncOutcome::completed:
    case CourseSyncOutcome::stopped:
    case CourseSyncOutcome::alreadySyncing:
        break;
    }
    return std::nullopt;
}

std::optional<CourseSyncOutcome> keptOutcome(const std::string &name)
{
    for (const CourseSyncOutcome outcome : {CourseSyncOutcome::failed, CourseSyncOutcome::incomplete,
                                            CourseSyncOutcome::sessionExpired, CourseSyncOutcome::interrupted})
        if (name == *keptOutcomeName(outcome))
            return outcome;
    return std::nullopt;
}

constexpr std::array<std::pair<CourseSyncRun::FailedFile::What, const char *>, 3> failedWhatNames{{
    {CourseSyncRun::FailedFile::What::download, "download"},
    {CourseSyncRun::FailedFile::What::copy, "copy"},
    {CourseSyncRun::FailedFile::What::text, "text"},
}};

nlohmann::json encodeFailedFiles(const QList<CourseSyncRun::FailedFile> &files)
{
    nlohmann::json list = nlohmann::json::array();
    for (const CourseSyncRun::FailedFile &file : files) {
        nlohmann::json entry{{"id", file.fileId}, {"name", file.name.toStdString()}, {"reason", file.reason.toStdString()}};
        for (const auto &[what, name] : failedWhatNames)
            if (what == file.what)
                entry["what"] = name;
        list.push_back(std::move(entry));
    }
    return list;
}

// The entries that read whole; a damaged one is left out (the next sync tells them anew).
QList<CourseSyncRun::FailedFile> decodeFailedFiles(const nlohmann::json &list)
{
    QList<CourseSyncRun::FailedFile> files;
    if (!list.is_array())
        return files;
    for (const nlohmann::json &entry : list) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() || !entry.contains("name")
            || !entry["name"].is_string() || !entry.contains("reason") || !entry["reason"].is_string()
            || !entry.contains("what") || !entry["what"].is_string())
            continue;
        CourseSyncRun::FailedFile file{entry["id"].get<qint64>(), QString::fromStdString(entry["name"].get<std::string>()),
                                       QString::fromStdString(entry["reason"].get<std::string>())};
        bool known = false;
        for (const auto &[what, name] : failedWhatNames) {
            if (entry["what"].get<std::string>() == name) {
                file.what = what;
                known = true;
            }
        }
        if (known)
            files.append(std::move(file));
    }
    return files;
}

// Like a run's pauses, the engine hears of the stop on the next turn of the event loop.
void stopEngineSoon(std::weak_ptr<CourseIngestionEngine> engine)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [engine] {
        if (const auto running = engine.lock())
            running->stop();
    });
}

// Keeps word that the course's sync did not end (it began, or it was stopped); false when the
// settings could not keep it.
bool noteInterrupted(qint64 courseId)
{
    const auto *name = *keptOutcomeName(CourseSyncOutcome::interrupted);
    return DefaultsStore::standard()
        .setJson(CourseRunRegistry::syncProblemKey(courseId), nlohmann::json{{"outcome", name}})
        .has_value();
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
    ++m_syncsBegun[courseId];
    m_lastSyncs.remove(courseId);
    // Noted before anything is sent: if the app does not live to end the run, the course reads as
    // interrupted at the next launch. The note replaces how the sync before ended.
    if (!noteInterrupted(courseId))
        run->noteBeganUnmarked();
    // An ingestion still running from an earlier sync works from that sync's record of fetched
    // files: what this run fetches, it would fetch again. This run's own hand-off takes over.
    if (const auto engine = m_ingestions.constFind(courseId); engine != m_ingestions.constEnd()) {
        m_supersededIngestions.insert(courseId);
        stopEngineSoon(*engine);
    }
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

QString CourseRunRegistry::pendingIndexKey(qint64 courseId)
{
    return pendingIndexPrefix + QString::number(courseId);
}

std::optional<QString> CourseRunRegistry::pendingIndex(qint64 courseId) const
{
    return DefaultsStore::standard().string(pendingIndexKey(courseId));
}

void CourseRunRegistry::settlePendingIndex(qint64 courseId, const QString &pending)
{
    DefaultsStore &settings = DefaultsStore::standard();
    if (settings.string(pendingIndexKey(courseId)) == pending)
        settings.remove(pendingIndexKey(courseId));
}

bool CourseRunRegistry::endSync(const std::shared_ptr<CourseSyncRun> &run, CourseSyncOutcome outcome,
                                const QString &problem)
{
    if (!run || m_syncs.value(run->courseId) != run)
        return true;
    const qint64 courseId = run->courseId;
    m_syncs.remove(courseId);
    bool kept = true;
    DefaultsStore &settings = DefaultsStore::standard();
    if (run->stopReason() == CourseRunStopReason::cleared) {
        // What the course's runs said went with its data (and with the note that this one began).
        m_lastSyncs.remove(courseId);
    } else if (run->stopReason() || outcome == CourseSyncOutcome::stopped) {
        // Stopped on the way (a sign-out, its view model gone): not finished, whatever it fetched.
        m_lastSyncs.insert(courseId, LastSync{CourseSyncOutcome::interrupted, CourseSyncProblem::interrupted, false, {}});
        kept = noteInterrupted(courseId);
    } else {
        m_lastSyncs.insert(courseId, LastSync{outcome, problem, run->rebuiltFileIndex(), run->failedFiles()});
        // Written before the note that the sync began goes: a kill in between leaves the course
        // both interrupted and owed to the index, which the next sync settles.
        if (outcome == CourseSyncOutcome::completed)
            settings.setString(pendingIndexKey(courseId),
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (const auto name = keptOutcomeName(outcome))
            kept = settings
                       .setJson(syncProblemKey(courseId),
                                nlohmann::json{{"outcome", *name},
                                               {"problem", problem.toStdString()},
                                               {"files", encodeFailedFiles(run->failedFiles())}})
                       .has_value();
        else if (settings.contains(syncProblemKey(courseId)))
            settings.remove(syncProblemKey(courseId)); // if it stays, the course is only synced again
        Q_EMIT m_notifier.courseSyncEnded(courseId, run.get());
    }
    Q_EMIT m_notifier.courseChanged(courseId);
    return kept;
}

std::optional<CourseRunRegistry::LastSync> CourseRunRegistry::lastSync(qint64 courseId) const
{
    const auto found = m_lastSyncs.constFind(courseId);
    if (found != m_lastSyncs.constEnd())
        return *found;
    // This launch's own run: the note in the settings is that it began.
    if (m_syncs.contains(courseId))
        return std::nullopt;
    // A sync of an earlier launch that did not complete, or never ended.
    const auto kept = DefaultsStore::standard().json(syncProblemKey(courseId));
    if (!kept || !kept->is_object())
        return std::nullopt;
    const auto outcome = kept->find("outcome");
    if (outcome == kept->end() || !outcome->is_string())
        return std::nullopt;
    const auto known = keptOutcome(outcome->get<std::string>());
    if (!known)
        return std::nullopt;
    if (*known == CourseSyncOutcome::interrupted)
        return LastSync{*known, CourseSyncProblem::interrupted, false, {}};
    const auto problem = kept->find("problem");
    if (problem == kept->end() || !problem->is_string())
        return std::nullopt;
    const auto files = kept->find("files");
    return LastSync{*known, QString::fromStdString(problem->get<std::string>()), false,
                    files == kept->end() ? QList<CourseSyncRun::FailedFile>() : decodeFailedFiles(*files)};
}

bool CourseRunRegistry::lastSyncUnfinished(qint64 courseId) const
{
    const auto last = lastSync(courseId);
    return last && last->outcome != CourseSyncOutcome::completed;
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
    m_supersededIngestions.remove(courseId);
    m_ingestionMessages.remove(courseId);
    Q_EMIT m_notifier.courseChanged(courseId);
}

quint64 CourseRunRegistry::stopCount(qint64 courseId) const
{
    return m_stops.value(courseId) + m_stopAllCount;
}

void CourseRunRegistry::forgetEndings(qint64 courseId)
{
    bool known = m_lastSyncs.remove(courseId) + m_ingestionProblems.remove(courseId) > 0;
    DefaultsStore &settings = DefaultsStore::standard();
    for (const QString &key : {syncProblemKey(courseId), ingestionProblemKey(courseId), pendingIndexKey(courseId)}) {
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
    m_lastSyncs.clear();
    m_ingestionProblems.clear();
}

void CourseRunRegistry::forgetAllKeptEndings()
{
    DefaultsStore &settings = DefaultsStore::standard();
    QStringList kept;
    QSet<qint64> courses;
    for (const QString &key : settings.keys()) {
        for (const QString &prefix : {syncProblemPrefix, ingestionProblemPrefix, pendingIndexPrefix}) {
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
