// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include "App/Hub/DashboardLog.h"
#include "Calendar/AssignmentTimeEstimator.h"
#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"

namespace {

// A course's cached content is synced again once it is this old.
constexpr qint64 contentStalenessSeconds = 1800;

// "a", "a and b", "a, b and c".
QString joined(const QStringList &parts)
{
    if (parts.size() < 2)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.constLast();
}

// The log line for a course's content sync, saying how it ended.
QString contentSyncLogLine(CourseSyncOutcome outcome, const CanvasCourse &course)
{
    const QString which = QStringLiteral("course %1 (%2)").arg(course.id).arg(course.name);
    switch (outcome) {
    case CourseSyncOutcome::completed:
        return QStringLiteral("✅ [Dashboard] Auto-synced content for ") + which;
    case CourseSyncOutcome::incomplete:
        return QStringLiteral("⚠️ [Dashboard] Auto-sync of content incomplete for ") + which;
    case CourseSyncOutcome::failed:
        return QStringLiteral("❌ [Dashboard] Auto-sync of content failed for ") + which;
    case CourseSyncOutcome::sessionExpired:
        return QStringLiteral("🔒 [Dashboard] Auto-sync of content ended for ") + which
            + QStringLiteral(": the Canvas session expired");
    case CourseSyncOutcome::stopped:
    case CourseSyncOutcome::interrupted:
        return QStringLiteral("⏹️ [Dashboard] Auto-sync of content stopped for ") + which;
    case CourseSyncOutcome::alreadySyncing:
        break;
    }
    return QStringLiteral("⏭️ [Dashboard] Content of %1 was syncing already").arg(which);
}

// The banner's words for a full sync whose content syncs did not all complete.
QString contentNotSyncedMessage(const QStringList &courses)
{
    return QStringLiteral("Sync incomplete: the course material of ") + joined(courses)
        + (courses.size() == 1 ? QStringLiteral(" could not be synced. Its card on the Course Material tab says why.")
                               : QStringLiteral(" could not be synced. Their cards on the Course Material tab say why."));
}

} // namespace

void DashboardViewModel::requestFullSync()
{
    fullSync();
}

QCoro::Task<void> DashboardViewModel::fullSync()
{
    if (!m_apiService)
        co_return;
    // One sync at a time: the timer firing during a manual sync (or a second click) adds nothing.
    if (m_isSyncing)
        co_return;
    QPointer<DashboardViewModel> self(this);
    setIsSyncing(true);
    setErrorMessage(std::nullopt);
    qCInfo(lcDashboard).noquote() << "🔄 [Dashboard] Full sync starting...";

    SessionProbe probe;
    const std::shared_ptr<CanvasAPIService> client = m_apiService;
    auto courses = co_await fetchCourseList(client, true, &probe);
    if (!self)
        co_return;
    if (!courses) {
        Q_EMIT fullSyncFinished();
        co_return;
    }

    // An expired session ends the sync where it is met: no later step, no new lastSyncDate.
    if (!co_await applyCourseList(std::move(*courses), true, &probe)) {
        if (self)
            Q_EMIT fullSyncFinished();
        co_return;
    }
    if (!self)
        co_return;
    AssignmentTimeEstimator::clearCache();

    if (!co_await refreshSubmissions(m_courses, client, &probe)) {
        if (self)
            Q_EMIT fullSyncFinished();
        co_return;
    }
    if (!self)
        co_return;
    const ContentSyncSummary content = co_await autoSyncCourseContent(client);
    if (!self)
        co_return;
    // The session is gone (handled where it was met): as everywhere else, no later step and no
    // new lastSyncDate.
    if (content.sessionExpired) {
        Q_EMIT fullSyncFinished();
        co_return;
    }
    fetchTeacherEmails();
    // A course whose material could not be synced (refused, or not everything could be saved)
    // makes this no completed sync: the toolbar keeps the time of the last one that was, and the
    // banner names the courses.
    if (!content.notSynced.isEmpty()) {
        setErrorMessage(contentNotSyncedMessage(content.notSynced));
        qCInfo(lcDashboard).noquote() << QStringLiteral("⚠️ [Dashboard] Sync incomplete — the material of %1 of %2 "
                                                        "courses could not be synced")
                                             .arg(content.notSynced.size())
                                             .arg(m_courses.size());
        setIsSyncing(false);
        Q_EMIT fullSyncFinished();
        co_return;
    }

    const QDateTime ended = QDateTime::currentDateTimeUtc();
    m_lastFullSyncDate = ended;
    setLastSyncDate(ended);
    qCInfo(lcDashboard).noquote() << QStringLiteral("✅ [Dashboard] Sync complete — %1 courses, %2 assignments")
                                         .arg(m_courses.size())
                                         .arg(m_allAssignments.size());
    setIsSyncing(false);
    Q_EMIT fullSyncFinished();
}

QCoro::Task<DashboardViewModel::ContentSyncSummary>
DashboardViewModel::autoSyncCourseContent(std::shared_ptr<CanvasAPIService> client)
{
    QPointer<DashboardViewModel> self(this);
    ContentSyncSummary summary;
    CourseContentStorage &storage = CourseContentStorage::shared();
    const QList<CanvasCourse> courses = m_courses;
    // A course whose sync began after this pass did (the Course Material tab's Sync All or its
    // refresh) is not synced a second time: how that sync ended counts for this one.
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    QHash<qint64, quint64> begun;
    for (const CanvasCourse &course : courses)
        begun.insert(course.id, registry.syncsBegun(course.id));
    for (const CanvasCourse &course : courses) {
        if (!course.isAvailable())
            continue;
        // A course whose last sync did not complete (or never ended) is synced again whatever the
        // age of the sync before it: until it completes, no full sync is a completed one.
        const bool lastCompleted = !registry.lastSyncUnfinished(course.id);
        if (const auto metadata = storage.loadSyncMetadata(course.id); metadata && lastCompleted) {
            // A record from the future gives a negative age: fresh.
            const double age = double(metadata->lastSynced.msecsTo(now())) / 1000.0;
            if (age < double(contentStalenessSeconds)) {
                // Synced, but the index after that sync did not finish: it is taken in again, in the
                // background like the ingestion after a sync.
                if (CourseContentViewModel::indexIsBehind(course.id)) {
                    auto *content = new CourseContentViewModel(course.id, course.name, client, nullptr,
                                                               CourseContentViewModel::CacheLoad::inBackground);
                    content->catchUpIndex();
                    content->releaseWhenIdle();
                }
                continue;
            }
        }
        // The view model outlives this loop: it lets itself go once the deep ingestion its sync
        // started has ended. Nothing shows it, and the sync needs none of its cached lists, so the
        // cache is read on the thread pool rather than holding the window.
        auto *content = new CourseContentViewModel(course.id, course.name, client, nullptr,
                                                   CourseContentViewModel::CacheLoad::inBackground);
        const std::optional<CourseSyncOutcome> synced = co_await content->syncUnlessSyncedSince(begun.value(course.id));
        content->releaseWhenIdle();
        const auto meanwhile = registry.lastSync(course.id);
        const CourseSyncOutcome outcome = synced.value_or(meanwhile ? meanwhile->outcome : CourseSyncOutcome::completed);
        if (!synced)
            qCInfo(lcDashboard).noquote()
                << QStringLiteral("⏭️ [Dashboard] Content of course %1 (%2) was synced meanwhile").arg(course.id).arg(course.name);
        else
            qCInfo(lcDashboard).noquote() << contentSyncLogLine(outcome, course);
        if (!self)
            co_return summary;
        // The session is gone: the other courses would meet the same refusal.
        if (outcome == CourseSyncOutcome::sessionExpired) {
            summary.notSynced.append(course.name);
            summary.sessionExpired = true;
            handleSessionExpired();
            co_return summary;
        }
        if (outcome == CourseSyncOutcome::failed || outcome == CourseSyncOutcome::incomplete)
            summary.notSynced.append(course.name);
    }
    co_return summary;
}
