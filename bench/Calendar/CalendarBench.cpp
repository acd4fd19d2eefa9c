// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The calendar's costs against the budgets they must fit: a rebuild of a busy month (300
// assignments, 500 personal events) and the frame after a month change against a 60 Hz frame
// (16.7 ms); the assignment filter's recomputation over 5,000 assignments against its 16 ms
// debounce; an estimator miss on a 200 KB description.
//
// Run under a display for the frame figures (xvfb-run with QT_QPA_PLATFORM=xcb draws through
// Mesa's software OpenGL; the offscreen platform falls back to the software scene graph, which
// leaves out the card surfaces' effects).
#include "Calendar/AssignmentFilterViewModel.h"
#include "Calendar/AssignmentTimeEstimator.h"
#include "Calendar/CalendarTabController.h"
#include "Calendar/CalendarViewModel.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

const QTimeZone zone("Europe/Berlin");

// 300 assignments of 8 courses and 500 events (400 timed, 100 all-day over 1 to 5 days), all in
// the month of `month`.
struct BusyMonth
{
    QList<CanvasAssignment> assignments;
    QList<ExternalCalendarEvent> events;

    explicit BusyMonth(QDate month)
    {
        std::mt19937 random(7);
        const QDate first(month.year(), month.month(), 1);
        const int days = first.daysInMonth();
        for (int i = 0; i < 300; ++i) {
            CanvasAssignment a;
            a.id = 1000 + i;
            a.courseId = 10 + i % 8;
            a.name = QStringLiteral("Assignment %1").arg(i);
            a.pointsPossible = double(random() % 100);
            a.htmlUrl = QStringLiteral("https://school.example/courses/%1/assignments/%2").arg(a.courseId).arg(a.id);
            const QDateTime due(first.addDays(int(random() % days)), QTime(int(random() % 24), 59), zone);
            a.dueAt = due.toUTC().toString(Qt::ISODate);
            assignments.append(a);
        }
        for (int i = 0; i < 500; ++i) {
            ExternalCalendarEvent e;
            e.id = QStringLiteral("event-%1").arg(i);
            e.title = QStringLiteral("Event %1").arg(i);
            e.calendarName = QStringLiteral("Personal");
            e.calendarColor = QColor(0x0a, 0x84, 0xff);
            e.source = i % 2 ? ExternalCalendarEvent::EventSource::google : ExternalCalendarEvent::EventSource::apple;
            const QDate day = first.addDays(int(random() % days));
            if (i < 400) {
                e.startDate = QDateTime(day, QTime(int(random() % 22), 0), zone);
                e.endDate = e.startDate.addSecs(3600);
            } else {
                e.isAllDay = true;
                e.startDate = day.startOfDay(zone);
                e.endDate = QDateTime(day.addDays(int(random() % 5)), QTime(23, 59), zone);
            }
            events.append(e);
        }
    }
};

CalendarContext benchCalendar()
{
    const QDateTime now(QDate(2026, 5, 10), QTime(12, 0), zone);
    return CalendarContext{QLocale(QStringLiteral("en_US")), zone, [now] { return now; }};
}

void BM_RebuildForChangedAssignments(benchmark::State &state)
{
    CalendarViewModel vm(benchCalendar());
    const BusyMonth month(QDate(2026, 5, 1));
    vm.setExternalEvents(month.events);
    QList<CanvasAssignment> lists[2] = {month.assignments, month.assignments};
    lists[1][0].dueAt = QStringLiteral("2026-05-20T10:00:00Z"); // one moved due date
    int which = 0;
    for (auto _ : state) {
        vm.setAssignments(lists[which ^= 1]);
        benchmark::DoNotOptimize(vm.dotsByDay().size());
    }
}
BENCHMARK(BM_RebuildForChangedAssignments)->Unit(benchmark::kMicrosecond);

void BM_RebuildForChangedEvents(benchmark::State &state)
{
    CalendarViewModel vm(benchCalendar());
    const BusyMonth month(QDate(2026, 5, 1));
    vm.setAssignments(month.assignments);
    QList<ExternalCalendarEvent> lists[2] = {month.events, month.events};
    lists[1][0].title = QStringLiteral("Renamed");
    int which = 0;
    for (auto _ : state) {
        vm.setExternalEvents(lists[which ^= 1]);
        benchmark::DoNotOptimize(vm.dotsByDay().size());
    }
}
BENCHMARK(BM_RebuildForChangedEvents)->Unit(benchmark::kMicrosecond);

// The hub publishes an unchanged list again (every sync does): only the comparison runs.
void BM_SameAssignmentsAgain(benchmark::State &state)
{
    CalendarViewModel vm(benchCalendar());
    const BusyMonth month(QDate(2026, 5, 1));
    vm.setAssignments(month.assignments);
    for (auto _ : state)
        vm.setAssignments(month.assignments);
}
BENCHMARK(BM_SameAssignmentsAgain)->Unit(benchmark::kMicrosecond);

// The model's share of a month change: the grid, the events over several days, the dots and
// the cells the grid draws.
void BM_MonthChangeModel(benchmark::State &state)
{
    CalendarViewModel vm(benchCalendar());
    const BusyMonth month(QDate(2026, 5, 1));
    vm.setAssignments(month.assignments);
    vm.setExternalEvents(month.events);
    int step = 1;
    for (auto _ : state) {
        vm.moveMonth(step = -step);
        benchmark::DoNotOptimize(vm.gridCells().size());
    }
}
BENCHMARK(BM_MonthChangeModel)->Unit(benchmark::kMicrosecond);

// The whole tab in a 1280 × 900 window, going back and forth between two busy months: the
// month change and the frame that shows it, against the same frame drawn with nothing changed.
class TabWindow
{
public:
    TabWindow(QDate first, QDate second) : months{first.startOfDay(zone), second.startOfDay(zone)}
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Calendar\nAssignmentCalendarView {}\n", QUrl());
        tab.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!tab)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(1280, 900);
        tab->setParentItem(window.contentItem());
        tab->setSize(QSizeF(1280, 900));
        window.show();
        vm = tab->property("controller").value<CalendarTabController *>()->viewModel();
        BusyMonth busy(first);
        const BusyMonth other(second);
        for (CanvasAssignment a : other.assignments) {
            a.id += 100000;
            busy.assignments.append(a);
        }
        for (ExternalCalendarEvent e : other.events) {
            e.id += QStringLiteral("-b");
            busy.events.append(e);
        }
        vm->setAssignments(busy.assignments);
        vm->setExternalEvents(busy.events);
        vm->setDisplayedMonth(months[0]);
        frame();
    }
    void switchMonth() { vm->setDisplayedMonth(months[shown ^= 1]); }
    QImage frame()
    {
        QCoreApplication::processEvents();
        return window.grabWindow();
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> tab;
    CalendarViewModel *vm = nullptr;
    QDateTime months[2];
    int shown = 0;
};

// en_US weeks start on Sunday: May and August 2026 take six rows, June five.
void BM_MonthChangeFrame(benchmark::State &state)
{
    TabWindow tab(QDate(2026, 5, 1), state.range(0) ? QDate(2026, 6, 1) : QDate(2026, 8, 1));
    for (auto _ : state) {
        tab.switchMonth();
        benchmark::DoNotOptimize(tab.frame());
    }
    state.SetLabel(state.range(0) ? "the grid changes its row count" : "same row count");
}
BENCHMARK(BM_MonthChangeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_UnchangedFrame(benchmark::State &state)
{
    TabWindow tab(QDate(2026, 5, 1), QDate(2026, 8, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(tab.frame());
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// 5,000 assignments of 40 courses over a term, a fifth of them submitted.
struct TermOfWork
{
    QList<CanvasAssignment> assignments;
    QList<CanvasCourse> courses;
    QHash<qint64, CanvasSubmission> submissions;
    TermOfWork();
};

void BM_FilterRecompute(benchmark::State &state)
{
    const TermOfWork term;
    AssignmentFilterViewModel filter;
    filter.update(term.assignments, term.courses, term.submissions);
    QCoreApplication::processEvents();
    filter.setSortOrder(SortOrder(state.range(0)));
    if (state.range(1))
        filter.setSearchText(QStringLiteral("course number 1"));
    filter.recompute(); // the due dates enter the shared parser's memo once
    for (auto _ : state) {
        filter.recompute();
        benchmark::DoNotOptimize(filter.filteredPending().size());
    }
    state.SetLabel(AssignmentFilters::rawValue(SortOrder(state.range(0))).toStdString()
                   + (state.range(1) ? ", with a search" : ""));
}
BENCHMARK(BM_FilterRecompute)
    ->ArgsProduct({{int(SortOrder::soonest), int(SortOrder::latest), int(SortOrder::name), int(SortOrder::points)}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// After new data the name order makes every name's sort key again, and the courses are ordered.
void BM_FilterAfterUpdateByName(benchmark::State &state)
{
    const TermOfWork term;
    AssignmentFilterViewModel filter;
    filter.setSortOrder(SortOrder::name);
    for (auto _ : state) {
        filter.update(term.assignments, term.courses, term.submissions);
        QCoreApplication::sendPostedEvents(&filter, QEvent::MetaCall);
        benchmark::DoNotOptimize(filter.filteredPending().size());
    }
}
BENCHMARK(BM_FilterAfterUpdateByName)->Unit(benchmark::kMillisecond);

TermOfWork::TermOfWork()
{
    std::mt19937 random(11);
    for (int c = 0; c < 40; ++c) {
        CanvasCourse course;
        course.id = 100 + c;
        course.name = QStringLiteral("Course number %1").arg(c);
        courses.append(course);
    }
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
    for (int i = 0; i < 5000; ++i) {
        CanvasAssignment a;
        a.id = 50000 + i;
        a.courseId = 100 + i % 40;
        a.name = QStringLiteral("Weekly reading response %1").arg(random() % 100000);
        a.pointsPossible = double(random() % 200);
        if (i % 10)
            a.dueAt = start.addSecs(qint64(random() % (120 * 86400))).toString(Qt::ISODate);
        if (i % 5 == 0) {
            CanvasSubmission s;
            s.workflowState = QStringLiteral("submitted");
            submissions.insert(a.id, s);
        }
        assignments.append(a);
    }
}

void BM_EstimatorMiss200KB(benchmark::State &state)
{
    CanvasAssignment a;
    a.id = 1;
    a.name = QStringLiteral("Final Research Paper: Group Project");
    a.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    a.pointsPossible = 150;
    a.dueAt = QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate);
    QString description;
    while (description.size() < 200 * 1024)
        description += QStringLiteral("<p>Write <strong>three</strong> pages on the&nbsp;reading, citing sources.</p>\n");
    a.description = description;
    for (auto _ : state) {
        AssignmentTimeEstimator::clearCache();
        benchmark::DoNotOptimize(AssignmentTimeEstimator::estimate(a, QStringLiteral("History of Science")));
    }
    state.SetBytesProcessed(state.iterations() * description.size() * 2);
}
BENCHMARK(BM_EstimatorMiss200KB)->Unit(benchmark::kMicrosecond);

void BM_EstimatorHit(benchmark::State &state)
{
    CanvasAssignment a;
    a.id = 2;
    a.name = QStringLiteral("Lab 3");
    AssignmentTimeEstimator::clearCache();
    AssignmentTimeEstimator::estimate(a, QStringLiteral("Chemistry"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AssignmentTimeEstimator::estimate(a, QStringLiteral("Chemistry")));
}
BENCHMARK(BM_EstimatorHit)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A throw-away settings folder: the theme reads the stored appearance.
    QTemporaryDir home;
    qputenv("VEMPARISTO_DATA_DIR", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", (home.path() + QStringLiteral("/config")).toUtf8());
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
