// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

// The figures the analytics tab shows, computed from the published state on every read.

QString DashboardViewModel::averageGradeText() const
{
    double sum = 0;
    int count = 0;
    for (const CanvasCourse &course : m_courses) {
        if (!course.enrollments || course.enrollments->isEmpty())
            continue;
        if (const auto score = course.enrollments->first().computedCurrentScore) {
            sum += *score;
            ++count;
        }
    }
    if (count == 0)
        return QStringLiteral("\u2014");
    return QString::asprintf("%.1f%%", sum / count);
}

QList<CanvasAssignment> DashboardViewModel::pastDueAssignments() const
{
    QList<CanvasAssignment> pastDue;
    for (const CanvasAssignment &assignment : m_allAssignments) {
        if (assignment.isPastDue())
            pastDue.append(assignment);
    }
    return pastDue;
}

int DashboardViewModel::submittedCount() const
{
    return int(std::count_if(m_allAssignments.cbegin(), m_allAssignments.cend(),
                             [this](const CanvasAssignment &a) { return a.isSubmitted(m_submissions); }));
}

bool DashboardViewModel::isAuthError(const CanvasFailure &failure)
{
    // A Canvas refusal is judged by its kind alone: a refused resource shows the school's own
    // words, and those may say anything.
    if (const CanvasAPIError *refusal = failure.apiError())
        return refusal->kind() == CanvasAPIError::Kind::unauthorized;
    return failure.message().contains(QStringLiteral("Authentication required"));
}
