// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsController.h"

#include "App/Hub/DashboardViewModel.h"
#include "Dashboard/AnalyticsFigures.h"
#include "Dashboard/AssignmentRules.h"
#include "Dashboard/FocusSessionManager.h"

#include <QLocale>

AnalyticsController::AnalyticsController(QObject *parent)
    : QObject(parent),
      m_grades(new KeyedRowModel({"courseName", "hasScore", "score", "fraction", "grade"}, this)),
      m_completions(new KeyedRowModel({"label", "submitted", "total"}, this))
{
    setFocusManager(&FocusSessionManager::shared());
}

QObject *AnalyticsController::hub() const
{
    return m_hub.data();
}

void AnalyticsController::setHub(QObject *hub)
{
    auto *model = qobject_cast<DashboardViewModel *>(hub);
    if (model == m_hub)
        return;
    for (const auto &connection : std::as_const(m_hubConnections))
        disconnect(connection);
    m_hubConnections.clear();
    m_hub = model;
    if (model) {
        for (auto signal : {&DashboardViewModel::coursesChanged, &DashboardViewModel::allAssignmentsChanged,
                            &DashboardViewModel::upcomingAssignmentsChanged, &DashboardViewModel::submissionsChanged,
                            &DashboardViewModel::courseGradesChanged})
            m_hubConnections.append(connect(model, signal, this, &AnalyticsController::refresh));
    }
    refresh();
    Q_EMIT hubChanged();
}

void AnalyticsController::setFocusManager(FocusSessionManager *manager)
{
    for (const auto &connection : std::as_const(m_focusConnections))
        disconnect(connection);
    m_focusConnections.clear();
    m_focus = manager;
    if (manager) {
        for (auto signal : {&FocusSessionManager::todayTotalChanged, &FocusSessionManager::weekTotalChanged,
                            &FocusSessionManager::currentStreakChanged})
            m_focusConnections.append(connect(manager, signal, this, &AnalyticsController::refresh));
    }
    refresh();
}

void AnalyticsController::syncNow()
{
    if (m_hub)
        m_hub->requestFullSync();
}

void AnalyticsController::refresh()
{
    using namespace AnalyticsFigures;
    DashboardViewModel *model = m_hub.data();
    const QDateTime now = clockForTesting ? clockForTesting() : QDateTime::currentDateTimeUtc();
    const CanvasInstant nowInstant = AssignmentRules::instantOf(now);
    QVariantMap figures;

    if (m_focus) {
        const int streak = m_focus->currentStreak();
        figures.insert(QStringLiteral("today"), FocusSessionManager::formatFocusDuration(m_focus->todayTotal()));
        figures.insert(QStringLiteral("week"), FocusSessionManager::formatFocusDuration(m_focus->weekTotal()));
        figures.insert(QStringLiteral("streak"), QString::number(streak) + QLatin1Char('d'));
        figures.insert(QStringLiteral("streakHot"), streak >= 3);
        // Oldest day left, today right.
        const auto days = m_focus->dailyTotals(7);
        QList<double> seconds;
        for (auto it = days.crbegin(); it != days.crend(); ++it)
            seconds.append(it->second);
        const QList<double> heights = barHeights(seconds);
        QVariantList chart;
        const QLocale locale;
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            const auto &day = days[days.size() - 1 - i].first;
            chart.append(QVariantMap{{QStringLiteral("height"), heights[i]},
                                     {QStringLiteral("strong"), seconds[i] > 0},
                                     {QStringLiteral("label"), locale.toString(day.date(), QStringLiteral("ddd"))}});
        }
        m_chart = chart;
    }

    QList<QVariantMap> gradeRows;
    QList<QVariantMap> completionRows;
    m_hasCourses = model && !model->courses().isEmpty();
    if (model) {
        figures.insert(QStringLiteral("average"), model->averageGradeText());
        figures.insert(QStringLiteral("courses"), QString::number(activeCourseCount(model->courses())));
        figures.insert(QStringLiteral("submitted"), QString::number(model->submittedCount()));
        const int pastDue = pastDueCount(model->allAssignments(), model->submissions(), nowInstant);
        figures.insert(QStringLiteral("pastDue"), QString::number(pastDue));
        figures.insert(QStringLiteral("pastDueAlert"), pastDue > 0);
        const Workload groups = workload(model->upcomingAssignments(), model->submissions(), nowInstant);
        figures.insert(QStringLiteral("thisWeek"), groups.thisWeek);
        figures.insert(QStringLiteral("nextWeek"), groups.nextWeek);
        figures.insert(QStringLiteral("later"), groups.later);

        for (const CanvasCourse &course : model->courses()) {
            const auto grade = model->courseGrades().constFind(course.id);
            if (grade == model->courseGrades().cend())
                continue;
            gradeRows.append({{QStringLiteral("key"), QString::number(course.id)},
                              {QStringLiteral("courseName"), course.courseCode.value_or(course.name)},
                              {QStringLiteral("hasScore"), grade->currentScore.has_value()},
                              {QStringLiteral("score"), grade->currentScore.value_or(0.0)},
                              {QStringLiteral("fraction"), gradeFraction(grade->currentScore)},
                              {QStringLiteral("grade"), grade->displayGrade()}});
        }
        for (const Completion &ring : completion(model->courses(), model->allAssignments(), model->submissions()))
            completionRows.append({{QStringLiteral("key"), QString::number(ring.courseId)},
                                   {QStringLiteral("label"), ring.label},
                                   {QStringLiteral("submitted"), ring.submitted},
                                   {QStringLiteral("total"), ring.total}});
    }
    m_grades->setRows(gradeRows);
    m_completions->setRows(completionRows);
    m_figures = figures;
    Q_EMIT figuresChanged();
}
