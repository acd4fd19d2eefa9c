// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include "App/Hub/DashboardLog.h"
#include "App/Hub/DueDateSort.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CourseContentStorage.h"
#include "Retrieval/VectorStore.h"

#include <QFile>
#include <QSet>

namespace {

// Takes the scores and grades of the course's first enrolment only; the caller must ensure
// `enrollments` is set and non-empty, as the check in applyCourseList does.
CourseGradeInfo gradeInfo(const CanvasCourse &course)
{
    const CanvasEnrollment &enrollment = course.enrollments->first();
    return CourseGradeInfo{course.name,
                           course.courseCode,
                           enrollment.computedCurrentScore,
                           enrollment.computedCurrentGrade,
                           enrollment.computedFinalScore,
                           enrollment.computedFinalGrade};
}

} // namespace

// Refused before configure() and while another initial load runs. Otherwise it fetches the course
// list, applies it, merges cached submissions, starts the background refreshes and stamps the sync
// time. loadFinished is emitted on every path past the two guards, except when the view model was
// destroyed during an await.
QCoro::Task<void> DashboardViewModel::loadInitialData()
{
    if (!m_apiService) {
        qCInfo(lcDashboard).noquote() << "⚠️ [Dashboard] loadInitialData called before configure()";
        co_return;
    }
    if (m_isLoadingInitial)
        co_return;
    // Each co_await can resume after the view model is gone; `self` is checked after each await
    // before members are touched.
    QPointer<DashboardViewModel> self(this);
    setIsLoadingInitial(true);
    setErrorMessage(std::nullopt);
    qCInfo(lcDashboard).noquote() << "🔄 [Dashboard] Loading initial data...";

    SessionProbe probe;
    auto courses = co_await fetchCourseList(m_apiService, false, &probe);
    if (!self)
        co_return;
    if (!courses) {
        Q_EMIT loadFinished();
        co_return;
    }

    // applyCourseList returns false only when the session has gone or the view model was
    // destroyed, so no error message is set here.
    if (!co_await applyCourseList(std::move(*courses), false, &probe)) {
        if (self)
            Q_EMIT loadFinished();
        co_return;
    }
    if (!self)
        co_return;
    qCInfo(lcDashboard).noquote() << QStringLiteral("✅ [Dashboard] Loaded %1 assignments (%2 upcoming)")
                                         .arg(m_allAssignments.size())
                                         .arg(m_upcomingAssignments.size());

    // Submissions saved on disk are merged synchronously, before the background refreshes start.
    mergeCachedSubmissions();

    // Background refreshes; nobody waits for them and each guards the hub itself.
    fetchSubmissions(m_courses, m_apiService);
    fetchTeacherEmails();
    prewarmAvailableCourses();

    // Reached only after a successful course and assignment pass, so a failed load keeps the
    // earlier sync time.
    setLastSyncDate(QDateTime::currentDateTimeUtc());
    setIsLoadingInitial(false);
    Q_EMIT loadFinished();
}

// Yields the courses, or nullopt. On an error that is not an expired session, it marks the load
// incomplete, sets the message and clears the flag of the caller's mode. During a sync that is a
// "Sync failed: " prefix and isSyncing; otherwise the bare message and isLoadingInitial.
QCoro::Task<std::optional<QList<CanvasCourse>>>
DashboardViewModel::fetchCourseList(std::shared_ptr<CanvasAPIService> client, bool duringSync, SessionProbe *probe)
{
    QPointer<DashboardViewModel> self(this);
    auto courses = co_await client->fetchCourses(true);
    if (!self)
        co_return std::nullopt;
    if (courses)
        co_return std::move(*courses);
    // An expired session has cleared the run's flags already.
    if (co_await sessionIsGone(courses.error(), probe) || !self)
        co_return std::nullopt;
    m_lastLoadComplete = false;
    const QString message = courses.error().message();
    if (duringSync) {
        setErrorMessage(QStringLiteral("Sync failed: ") + message);
        qCInfo(lcDashboard).noquote() << "❌ [Dashboard] Sync error:" << message;
        setIsSyncing(false);
    } else {
        setErrorMessage(message);
        qCInfo(lcDashboard).noquote() << "❌ [Dashboard] Load failed:" << message;
        setIsLoadingInitial(false);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DashboardViewModel::applyCourseList(QList<CanvasCourse> courses, bool duringSync,
                                                      SessionProbe *probe)
{
    QPointer<DashboardViewModel> self(this);
    // A local copy keeps the same client alive across every await below, even if m_apiService is
    // replaced meanwhile.
    const std::shared_ptr<CanvasAPIService> client = m_apiService;
    setCourses(std::move(courses));
    rebuildCourseNameMap();

    // Grades are inserted or overwritten by course id and never removed, so a course listed
    // without enrolments keeps any earlier entry. The signal fires once for the whole list.
    bool gradesChanged = false;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        if (course.enrollments && !course.enrollments->isEmpty()) {
            m_courseGrades.insert(course.id, gradeInfo(course));
            gradesChanged = true;
        }
    }
    if (gradesChanged)
        Q_EMIT courseGradesChanged();

    // The loop walks a snapshot, since m_courses can be reassigned while an assignment fetch is
    // awaited.
    const QList<CanvasCourse> listed = m_courses;
    // A course whose assignments fail this time keeps the ones it had, so a passing outage never
    // empties the lists (nor, through the calendar export, the student's calendars).
    const QList<CanvasAssignment> previous = m_allAssignments;
    QList<CanvasAssignment> gathered;
    bool complete = true;
    // Courses are fetched one after another. Example: A succeeds, B fails, C succeeds. `gathered`
    // then holds A's new assignments, B's previous ones and C's new ones, and `complete` ends
    // false.
    for (const CanvasCourse &course : listed) {
        if (!course.isAvailable())
            continue;
        auto assignments = co_await client->fetchAssignments(course.id, true);
        if (!self)
            co_return false;
        if (assignments) {
            gathered.append(*assignments);
            continue;
        }
        // An expired session stops the pass before the assignment lists are replaced, so they keep
        // their old contents; the courses and grades are already applied.
        if (co_await sessionIsGone(assignments.error(), probe)) {
            if (self)
                m_lastLoadComplete = false;
            co_return false;
        }
        if (!self)
            co_return false;
        complete = false;
        if (duringSync) {
            qCInfo(lcDashboard).noquote()
                << QStringLiteral("⚠️ [Dashboard] Sync: failed assignments for course %1").arg(course.id);
        } else {
            qCInfo(lcDashboard).noquote() << QStringLiteral("⚠️ [Dashboard] Failed assignments for course %1: %2")
                                                 .arg(course.id)
                                                 .arg(assignments.error().message());
        }
        for (const CanvasAssignment &kept : previous) {
            if (kept.courseId == course.id)
                gathered.append(kept);
        }
    }

    sortAssignmentsByDueDate(gathered);
    setAllAssignments(std::move(gathered));

    QList<CanvasAssignment> upcoming;
    // Upcoming is built from the sorted list, so it stays in due order. Assignments with no due
    // date, or one the cache cannot turn into a date, are left out; only dates strictly after now
    // count.
    for (const CanvasAssignment &assignment : std::as_const(m_allAssignments)) {
        if (!assignment.dueAt)
            continue;
        const auto due = DueDateCache::shared().date(*assignment.dueAt);
        const auto current = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
        if (due && *due > current)
            upcoming.append(assignment);
    }
    setUpcomingAssignments(std::move(upcoming));
    m_lastLoadComplete = complete;
    co_return true;
}

// Reads each available course's saved submissions file. A missing, unreadable or undecodable file
// is skipped. Entries are keyed by assignment id, so a later one replaces an earlier one with the
// same id. The signal fires once if any file decoded, even to an empty list.
void DashboardViewModel::mergeCachedSubmissions()
{
    CourseContentStorage &storage = CourseContentStorage::shared();
    bool changed = false;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        if (!course.isAvailable())
            continue;
        QFile file(storage.courseDirectory(course.id) + QLatin1Char('/') + CourseContentStorage::submissionsFileName);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto json = parseCanvasJson(file.readAll());
        if (!json)
            continue;
        const auto decoded = decodeRecordList<CanvasSubmission>(*json);
        if (!decoded)
            continue; // a damaged file changes nothing
        for (const CanvasSubmission &submission : *decoded)
            m_submissions.insert(submission.assignmentId, submission);
        changed = true;
    }
    if (changed)
        Q_EMIT submissionsChanged();
}

// Only available courses are prewarmed; the list may be empty.
QCoro::Task<void> DashboardViewModel::prewarmAvailableCourses()
{
    QList<std::int64_t> ids;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        if (course.isAvailable())
            ids.append(course.id);
    }
    co_await VectorStore::shared().prewarmAsync(ids);
}
