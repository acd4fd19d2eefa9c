// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Shared pieces of the dashboard tests: a hub whose published lists the tests set directly, and
// record builders relative to a fixed moment.

#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasSubmission.h"
#include "Dashboard/CourseMaterialController.h"
#include "../support/HangTimeout.h" // by its own path: the dashboard benchmark includes this file too

#include <QDateTime>
#include <QTest>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

struct HubStateForTesting
{
    static void setAssignments(DashboardViewModel &hub, QList<CanvasAssignment> assignments)
    {
        hub.setAllAssignments(std::move(assignments));
    }
    static void setUpcoming(DashboardViewModel &hub, QList<CanvasAssignment> assignments)
    {
        hub.setUpcomingAssignments(std::move(assignments));
    }
    static void setCourses(DashboardViewModel &hub, QList<CanvasCourse> courses)
    {
        hub.setCourses(std::move(courses));
        hub.rebuildCourseNameMap();
    }
    static void setSubmissions(DashboardViewModel &hub, QHash<qint64, CanvasSubmission> submissions)
    {
        hub.m_submissions = std::move(submissions);
        Q_EMIT hub.submissionsChanged();
    }
    static void setGrades(DashboardViewModel &hub, QHash<qint64, CourseGradeInfo> grades)
    {
        hub.m_courseGrades = std::move(grades);
        Q_EMIT hub.courseGradesChanged();
    }
    static void setLoading(DashboardViewModel &hub, bool loading) { hub.setIsLoadingInitial(loading); }
    static void setError(DashboardViewModel &hub, std::optional<QString> message) { hub.setErrorMessage(std::move(message)); }
    static void setLoaded(DashboardViewModel &hub) { hub.setLastSyncDate(QDateTime::currentDateTimeUtc()); }
    static void setApiService(DashboardViewModel &hub, std::shared_ptr<CanvasAPIService> client)
    {
        hub.m_apiService = std::move(client);
    }
};

// A Course Material tab's refresh and Sync All go on after the tab is gone: a test waits for them
// to end while its syncs are still stood in, so that none runs on into the next test.
inline bool waitForCourseMaterialRunsToEnd()
{
    return QTest::qWaitFor([] { return CourseMaterialController::modelTablesAlive() == 0; }, hangTimeoutMs);
}

namespace dashboardtest {

// Runs the event loop until `done` holds; the bound is one only a hang reaches.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = hangTimeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

inline QString dueIn(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
}

inline CanvasAssignment assignment(qint64 id, qint64 courseId, std::optional<QString> dueAt, const QString &name = {})
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = courseId;
    a.name = name.isEmpty() ? QStringLiteral("Assignment %1").arg(id) : name;
    a.dueAt = std::move(dueAt);
    a.htmlUrl = QStringLiteral("https://school.example/courses/%1/assignments/%2").arg(courseId).arg(id);
    return a;
}

inline CanvasCourse course(qint64 id, const QString &name, std::optional<QString> code = std::nullopt)
{
    CanvasCourse c;
    c.id = id;
    c.name = name;
    c.courseCode = std::move(code);
    return c;
}

inline CanvasSubmission submittedFor(qint64 assignmentId)
{
    CanvasSubmission s;
    s.assignmentId = assignmentId;
    s.submittedAt = QStringLiteral("2026-01-01T00:00:00Z");
    return s;
}

} // namespace dashboardtest
