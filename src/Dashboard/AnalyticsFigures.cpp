// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsFigures.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace AnalyticsFigures {

int activeCourseCount(const QList<CanvasCourse> &courses)
{
    return int(std::count_if(courses.begin(), courses.end(), [](const CanvasCourse &course) {
        return course.workflowState && *course.workflowState == QLatin1String("available");
    }));
}

int pastDueCount(const QList<CanvasAssignment> &assignments, const QHash<qint64, CanvasSubmission> &submissions,
                 CanvasInstant now)
{
    return int(std::count_if(assignments.begin(), assignments.end(), [&](const CanvasAssignment &assignment) {
        return assignment.isPastDue(now) && !assignment.isSubmitted(submissions);
    }));
}

QList<Completion> completion(const QList<CanvasCourse> &courses, const QList<CanvasAssignment> &assignments,
                             const QHash<qint64, CanvasSubmission> &submissions)
{
    QHash<qint64, std::pair<int, int>> counts; // course → (submitted, total)
    for (const CanvasAssignment &assignment : assignments) {
        auto &[submitted, total] = counts[assignment.courseId];
        ++total;
        if (assignment.isSubmitted(submissions))
            ++submitted;
    }
    QList<Completion> result;
    for (const CanvasCourse &course : courses) {
        const auto it = counts.constFind(course.id);
        if (it == counts.cend() || it->second == 0)
            continue;
        result.append({course.id, course.courseCode.value_or(QStringLiteral("Course")), it->first, it->second});
    }
    return result;
}

Workload workload(const QList<CanvasAssignment> &upcoming, const QHash<qint64, CanvasSubmission> &submissions,
                  CanvasInstant now)
{
    using std::chrono::seconds;
    Workload groups;
    for (const CanvasAssignment &assignment : upcoming) {
        if (!assignment.dueAt || assignment.isSubmitted(submissions))
            continue;
        const auto due = DueDateCache::shared().date(*assignment.dueAt);
        if (!due)
            continue;
        const auto left = *due - now;
        if (left < seconds(604'800))
            ++groups.thisWeek;
        else if (left < seconds(1'209'600))
            ++groups.nextWeek;
        else
            ++groups.later;
    }
    return groups;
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
