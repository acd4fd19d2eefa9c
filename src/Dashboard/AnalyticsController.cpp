// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsController.h"

#include "App/Hub/DashboardViewModel.h"
#include "Calendar/DueBuckets.h"
#include "Dashboard/AnalyticsFigures.h"
#include "Dashboard/FocusSessionManager.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

AnalyticsController::AnalyticsController(QObject *parent)
    : QObject(parent),
      m_grades(new KeyedRowModel({"courseName", "hasScore", "score", "fraction", "grade"}, this)),
      m_completions(new KeyedRowModel({"label", "submitted", "total"}, this))
{
    m_recountTimer.setSingleShot(true);
    m_recountTimer.setInterval(0);
    connect(&m_recountTimer, &QTimer::timeout, this, [this] { recountInBackground(); });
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
    m_tallies.reset(); // the old hub's counts say nothing about the new one
    if (model) {
        for (auto signal : {&DashboardViewModel::allAssignmentsChanged, &DashboardViewModel::submissionsChanged})
            m_hubConnections.append(connect(model, signal, this, [this] {
                recount();
                publish();
            }));
        for (auto signal : {&DashboardViewModel::coursesChanged, &DashboardViewModel::courseGradesChanged})
            m_hubConnections.append(connect(model, signal, this, &AnalyticsController::publish));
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
            m_focusConnections.append(connect(manager, signal, this, &AnalyticsController::publish));
    }
    publish();
}

void AnalyticsController::syncNow()
{
    if (m_hub)
        m_hub->requestFullSync();
}

void AnalyticsController::refresh()
{
    recount();
    publish();
}

void AnalyticsController::recount()
{
    if (!m_hub) {
        ++m_countGeneration;
        m_recountTimer.stop();
        m_counting = false;
        m_tallies.reset();
        return;
    }
    const auto &all = m_hub->allAssignments();
    if (all.size() <= inlineCountLimit) {
        ++m_countGeneration; // a background count still running is out of date
        m_recountTimer.stop();
        m_counting = false;
        m_tallies = AnalyticsFigures::tallyAssignments(all, m_hub->submissions());
        return;
    }
    m_counting = true;
    m_recountTimer.start();
}

QCoro::Task<void> AnalyticsController::recountInBackground()
{
    if (!m_hub)
        co_return;
    const quint64 generation = ++m_countGeneration;
    QPointer<AnalyticsController> self(this);
    // Copies share the hub's data; a later publication detaches its own lists and leaves these be.
    QList<CanvasAssignment> all = m_hub->allAssignments();
    QHash<qint64, CanvasSubmission> submissions = m_hub->submissions();
    // The future is a named local: GCC 12 may destroy a temporary inside a co_await expression twice.
    QFuture<Tallies> counted =
        QtConcurrent::run([all, submissions] { return AnalyticsFigures::tallyAssignments(all, submissions); });
    Tallies tallies = co_await counted;
    if (!self || generation != self->m_countGeneration)
        co_return;
    self->m_tallies = std::move(tallies);
    self->m_counting = false;
    self->publish();
}

void AnalyticsController::publish()
{
    using namespace AnalyticsFigures;
    DashboardViewModel *model = m_hub.data();
    const QDateTime now = clockForTesting ? clockForTesting() : QDateTime::currentDateTimeUtc();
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
        // Until the first count of a long list arrives the counted tiles stay empty.
        if (m_tallies) {
            figures.insert(QStringLiteral("submitted"), QString::number(m_tallies->submitted));
            // Past due and the workload: the Assignments tab's spans, so that "This Week" is its
            // "upcoming" and "Next Week" and "Later" add up to its "later".
            const DueBuckets::Counts due =
                DueBuckets::count(m_tallies->openDues, m_tallies->openUndated, DueBuckets::edgesAt(now));
            figures.insert(QStringLiteral("pastDue"), QString::number(due.pastDue));
            figures.insert(QStringLiteral("pastDueAlert"), due.pastDue > 0);
            figures.insert(QStringLiteral("thisWeek"), int(due.upcoming));
            figures.insert(QStringLiteral("nextWeek"), int(due.nextWeek));
            figures.insert(QStringLiteral("later"), int(due.later));
        }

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
        const QList<Completion> rings = m_tallies ? completion(model->courses(), *m_tallies) : QList<Completion>();
        for (const Completion &ring : rings)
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
