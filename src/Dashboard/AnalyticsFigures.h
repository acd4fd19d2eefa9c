// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/DueDateCache.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The figures of the Analytics tab, from the hub's lists and the study-time totals.
namespace AnalyticsFigures {

// The hub's lists counted once per publication. The figures that depend on the clock (past due,
// workload) are then a binary search in the sorted due instants, not another pass over every
// assignment.
struct AssignmentTally
{
    int submitted = 0;
    QHash<qint64, std::pair<int, int>> perCourse; // course → (submitted, total)
    std::vector<CanvasInstant> openDues;           // due instants of unsubmitted work, ascending
    int openUndated = 0;                           // unsubmitted work without a usable due date
};
AssignmentTally tallyAssignments(const QList<CanvasAssignment> &assignments,
                                 const QHash<qint64, CanvasSubmission> &submissions);
// Due instants of the unsubmitted work among `assignments`, ascending; undated or unreadable dates
// are left out.
std::vector<CanvasInstant> openDueInstants(const QList<CanvasAssignment> &assignments,
                                           const QHash<qint64, CanvasSubmission> &submissions);
// How many of the ascending instants lie before `limit`.
int countBefore(const std::vector<CanvasInstant> &ascending, CanvasInstant limit);

// Courses whose workflow state is exactly "available".
int activeCourseCount(const QList<CanvasCourse> &courses);
// Past-due work that still waits for the student: submitted work is not past due.
int pastDueCount(const QList<CanvasAssignment> &assignments, const QHash<qint64, CanvasSubmission> &submissions,
                 CanvasInstant now);

// One completion ring: a course with at least one assignment.
struct Completion
{
    qint64 courseId = 0;
    QString label; // the course code, else "Course"
    int submitted = 0;
    int total = 0;
};
QList<Completion> completion(const QList<CanvasCourse> &courses, const QList<CanvasAssignment> &assignments,
                             const QHash<qint64, CanvasSubmission> &submissions);
QList<Completion> completion(const QList<CanvasCourse> &courses, const AssignmentTally &tally);

// Bar heights of the seven-day chart, in the order given: the largest day 80 high, none under 4.
QList<double> barHeights(const QList<double> &seconds);

// A grade bar's share of its track: score ÷ 100 within 0…1; 0 without a score.
double gradeFraction(std::optional<double> score);

} // namespace AnalyticsFigures
