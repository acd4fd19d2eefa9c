// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsFigures.h"

#include <algorithm>
#include <cmath>

namespace AnalyticsFigures {

int activeCourseCount(const QList<CanvasCourse> &courses)
{
    return int(std::count_if(courses.begin(), courses.end(), [](const CanvasCourse &course) {
        return course.workflowState && *course.workflowState == QLatin1String("available");
    }));
}

AssignmentTally tallyAssignments(const QList<CanvasAssignment> &assignments,
                                 const QHash<qint64, CanvasSubmission> &submissions)
{
    AssignmentTally tally;
    tally.openDues.reserve(size_t(assignments.size()));
    DueDateCache &dates = DueDateCache::shared();
    for (const CanvasAssignment &assignment : assignments) {
        auto &[submitted, total] = tally.perCourse[assignment.courseId];
        ++total;
        if (assignment.isSubmitted(submissions)) {
            ++submitted;
            ++tally.submitted;
        } else if (const auto due = assignment.dueAt ? dates.date(*assignment.dueAt) : std::nullopt) {
            tally.openDues.push_back(*due);
        } else {
            ++tally.openUndated;
        }
    }
    std::sort(tally.openDues.begin(), tally.openDues.end());
    return tally;
}

std::vector<CanvasInstant> openDueInstants(const QList<CanvasAssignment> &assignments,
                                           const QHash<qint64, CanvasSubmission> &submissions)
{
    std::vector<CanvasInstant> dues;
    dues.reserve(size_t(assignments.size()));
    DueDateCache &dates = DueDateCache::shared();
    for (const CanvasAssignment &assignment : assignments) {
        if (!assignment.dueAt || assignment.isSubmitted(submissions))
            continue;
        if (const auto due = dates.date(*assignment.dueAt))
            dues.push_back(*due);
    }
    std::sort(dues.begin(), dues.end());
    return dues;
}

int countBefore(const std::vector<CanvasInstant> &ascending, CanvasInstant limit)
{
    return int(std::lower_bound(ascending.begin(), ascending.end(), limit) - ascending.begin());
}

int pastDueCount(const QList<CanvasAssignment> &assignments, const QHash<qint64, CanvasSubmission> &submissions,
                 CanvasInstant now)
{
    return countBefore(openDueInstants(assignments, submissions), now);
}

QList<Completion> completion(const QList<CanvasCourse> &courses, const AssignmentTally &tally)
{
    QList<Completion> result;
    for (const CanvasCourse &course : courses) {
        const auto it = tally.perCourse.constFind(course.id);
        if (it == tally.perCourse.cend() || it->second == 0)
            continue;
        result.append({course.id, course.courseCode.value_or(QStringLiteral("Course")), it->first, it->second});
    }
    return result;
}

QList<Completion> completion(const QList<CanvasCourse> &courses, const QList<CanvasAssignment> &assignments,
                             const QHash<qint64, CanvasSubmission> &submissions)
{
    return completion(courses, tallyAssignments(assignments, submissions));
}

QList<double> barHeights(const QList<double> &seconds)
{
    double scale = 0;
    for (double value : seconds)
        scale = std::max(scale, value);
    if (!(scale > 0))
        scale = 1;
    QList<double> heights;
    for (double value : seconds)
        heights.append(std::max(4.0, value / scale * 80.0));
    return heights;
}

double gradeFraction(std::optional<double> score)
{
    if (!score || !std::isfinite(*score))
        return 0;
    return std::clamp(*score / 100.0, 0.0, 1.0);
}

} // namespace AnalyticsFigures
