// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CourseContent/CourseSaveFailure.h"
#include "CourseContent/CourseSyncOutcome.h"
#include "Ingestion/Engine/IngestionStop.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

class CourseIngestionEngine;

enum class CourseRunStopReason {
    cleared,   // the course's folder was deleted (the card's clear, "Clear & Re-sync")
    signedOut, // the Canvas session ended
    abandoned, // the view model running it went away
};

// One course's running sync as other view models of the course see it: its status line and
// progress while it runs, how it ended, and the stop request that clearing or a sign-out sends.
// Main thread, except `stopFlag`, which write jobs on worker threads read.
class CourseSyncRun : public QObject
{
    Q_OBJECT
public:
    struct Ending
    {
        CourseSyncOutcome outcome = CourseSyncOutcome::completed;
        QString status;
        double progress = 0.0;
        std::optional<QString> errorMessage;
    };

    explicit CourseSyncRun(qint64 courseId);

    const qint64 courseId;
    // Pauses and the linked-file resolver end early on it.
    const std::shared_ptr<IngestionStop> stop = std::make_shared<IngestionStop>();
    // Read by write jobs on worker threads before every file.
    const std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);

    bool isStopped() const { return m_stopReason.has_value(); }
    std::optional<CourseRunStopReason> stopReason() const { return m_stopReason; }
    std::stop_token parseStopToken() const { return m_parseStop.get_token(); }
    void requestStop(CourseRunStopReason reason);

    const QString &status() const { return m_status; }
    double progress() const { return m_progress; }
    void publish(const QString &status, double progress);

    // A course file this run could not fetch or keep, and why; shown until the course's next run.
    struct FailedFile
    {
        // What failed: the download, the copy on disk, or (the copy kept) its text for the tutor.
        enum class What { download, copy, text };

        qint64 fileId = 0;
        QString name;
        QString reason;
        What what = What::download;
        bool operator==(const FailedFile &) const = default;

        // The file is not on disk.
        bool missing() const { return what != What::text; }
    };
    const QList<FailedFile> &failedFiles() const { return m_failedFiles; }
    void noteFailedFile(FailedFile file);
    // The file came in after all (a later step of the run fetched it).
    void clearFailedFile(qint64 fileId);

    // What the run fetched and could not keep on disk, one entry per item: a write that failed
    // counts until a later write of the same item keeps it.
    const QList<CourseSaveFailure> &saveFailures() const { return m_saveFailures; }
    void noteSaveOutcome(const QList<CourseSaveFailure> &failures,
                         const QList<std::pair<CourseSaveFailure::Item, QString>> &saved = {});
    // Every file it fetched is on disk with its text, and everything else it fetched was kept.
    bool keptEverything() const { return m_failedFiles.isEmpty() && m_saveFailures.isEmpty(); }
    // The mark that the run began could not be kept in the settings (a kill would leave no word).
    bool beganUnmarked() const { return m_beganUnmarked; }
    void noteBeganUnmarked() { m_beganUnmarked = true; }
    // The record of the course's stored files could not be read whole and was rebuilt.
    bool rebuiltFileIndex() const { return m_rebuiltFileIndex; }
    void noteRebuiltFileIndex() { m_rebuiltFileIndex = true; }

    bool isFinished() const { return m_ending.has_value(); }
    const std::optional<Ending> &ending() const { return m_ending; }
    void finish(Ending ending);

Q_SIGNALS:
    void changed();
    void finished();

private:
    std::optional<CourseRunStopReason> m_stopReason;
    std::stop_source m_parseStop;
    QString m_status;
    double m_progress = 0.0;
    QList<FailedFile> m_failedFiles;
    QList<CourseSaveFailure> m_saveFailures;
    bool m_rebuiltFileIndex = false;
    bool m_beganUnmarked = false;
    std::optional<Ending> m_ending;
};

// Tells screens that a course's sync or ingestion began, moved on or ended (main thread).
class CourseRunNotifier : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void courseChanged(qint64 courseId);
    // The course's files folder holds files its last sync's listing did not show (an ingestion
    // after the sync kept more): screens of the course list them again.
    void courseFilesKept(qint64 courseId);
    // A sync of the course ended having stored what it fetched (it was not stopped on the way):
    // view models of the course that did not run or follow it read the course again.
    void courseSyncEnded(qint64 courseId, const CourseSyncRun *run);
};

// Which course syncs and which course ingests, process-wide, so that a course has one sync and
// one ingestion at a time whichever view model starts them; and the stop requests that deleting a
// course's data or signing out of Canvas sends to them. Screens follow a course's runs here,
// whichever view model runs them. Main thread only.
class CourseRunRegistry
{
public:
    static CourseRunRegistry &shared();

    CourseRunNotifier &notifier() { return m_notifier; }
    // The latest progress message of the course's ingestion; empty when none runs.
    QString ingestionMessage(qint64 courseId) const { return m_ingestionMessages.value(courseId); }
    void setIngestionMessage(qint64 courseId, const QString &message);
    // How the course's last sync ended, whichever view model ran it: forgotten when the next one
    // starts, or when the course is cleared. A sync is noted in the settings
    // ("lastSyncProblem_<id>") as begun before it sends anything, and that note becomes how it
    // ended unless it completed: so a sync the app did not live to end (or that a sign-out
    // stopped) reads as interrupted, and one that did not complete as such, also after a restart.
    // A completed sync, or clearing the course, removes it.
    struct LastSync
    {
        CourseSyncOutcome outcome = CourseSyncOutcome::completed;
        QString problem;               // the run's error message; empty when it completed
        bool rebuiltFileIndex = false; // the run found the record of stored files damaged
        // The files it could not fetch or keep, with why.
        QList<CourseSyncRun::FailedFile> failedFiles;
    };
    // Nothing while a sync of the course runs in this launch, or when none ended since it began.
    std::optional<LastSync> lastSync(qint64 courseId) const;
    // The course's last sync did not complete (it failed, was incomplete or never ended): the
    // next pass syncs the course whatever the age of its sync record.
    bool lastSyncUnfinished(qint64 courseId) const;

    // A completed sync of the course that the tutor's index does not hold yet: noted in the
    // settings ("indexPending_<id>") as the sync completes, and settled by the first ingestion that
    // began after it and ended with everything in the index. Nothing when the index holds the
    // course's last completed sync. What it holds names the sync (the time it ended).
    std::optional<QString> pendingIndex(qint64 courseId) const;
    // An ingestion that began while `pending` was noted ended complete: unless a later sync
    // completed meanwhile, the index holds the course's last sync.
    void settlePendingIndex(qint64 courseId, const QString &pending);
    // Why the course's last deep ingestion failed or left files out of the tutor's index; empty
    // when it did not (or one runs now). Kept in the settings as well ("lastEmbeddedProblem_<id>")
    // until the course's next ingestion without one, or clearing the course.
    QString ingestionProblem(qint64 courseId) const;
    // False when the settings could not keep it (it is shown until the app quits all the same).
    bool setIngestionProblem(qint64 courseId, const QString &problem);

    // The course's running sync, or nothing.
    std::shared_ptr<CourseSyncRun> runningSync(qint64 courseId) const;
    // How many syncs of the course began in this launch: a pass over many courses notes it as it
    // starts, and passes over a course whose sync began since (another pass synced it meanwhile).
    quint64 syncsBegun(qint64 courseId) const { return m_syncsBegun.value(courseId); }
    // Registers a new run for the course, noted in the settings as begun, and stops an ingestion
    // of the course that an earlier sync handed off (the new run hands off its own); nothing while
    // another sync runs.
    std::shared_ptr<CourseSyncRun> beginSync(qint64 courseId);
    // `problem`: the run's error message, for other screens of the course. False when a run that
    // did not complete could not be kept in the settings.
    bool endSync(const std::shared_ptr<CourseSyncRun> &run, CourseSyncOutcome outcome = CourseSyncOutcome::completed,
                 const QString &problem = {});

    bool isIngesting(qint64 courseId) const;
    // False (and nothing registered) while the course already ingests.
    bool beginIngestion(qint64 courseId, std::weak_ptr<CourseIngestionEngine> engine);
    void endIngestion(qint64 courseId);
    // The course's running ingestion belongs to a sync older than the one running now, which
    // stopped it when it began: it reads that sync's record of fetched files, and would fetch again
    // what the newer sync keeps. The newer sync's hand-off waits for it to end.
    bool isIngestionSuperseded(qint64 courseId) const { return m_supersededIngestions.contains(courseId); }

    // Counts the stop requests that reached a course; a hand-off compares it before it starts.
    quint64 stopCount(qint64 courseId) const;

    void stopCourse(qint64 courseId, CourseRunStopReason reason);
    void stopAll(CourseRunStopReason reason);
    // The same from any thread: the stop reaches the runs through the main thread's queue.
    static void stopCourseFromAnyThread(qint64 courseId, CourseRunStopReason reason);
    static void stopAllFromAnyThread(CourseRunStopReason reason);

    // Test hook: what a new launch of the app knows, the settings' kept endings and nothing of
    // the runs before (no run may be under way).
    void forgetForTesting();

    // The settings keys of a course's kept endings.
    static QString syncProblemKey(qint64 courseId);
    static QString ingestionProblemKey(qint64 courseId);
    static QString pendingIndexKey(qint64 courseId);

private:
    void forgetEndings(qint64 courseId);
    // Every course's kept endings (a clear of all courses).
    void forgetAllKeptEndings();

    CourseRunNotifier m_notifier;
    QHash<qint64, std::shared_ptr<CourseSyncRun>> m_syncs;
    QHash<qint64, quint64> m_syncsBegun;
    QHash<qint64, std::weak_ptr<CourseIngestionEngine>> m_ingestions;
    QSet<qint64> m_supersededIngestions;
    QHash<qint64, QString> m_ingestionMessages;
    QHash<qint64, LastSync> m_lastSyncs;
    QHash<qint64, QString> m_ingestionProblems;
    QHash<qint64, quint64> m_stops;
    quint64 m_stopAllCount = 0;
};
