// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The calendar view model: grid days per locale, due dates and events on their local days in
// several zones (DST changes included), dots, the fourteen-day list, navigation and the
// rebuild rules.
#include "Calendar/CalendarFormats.h"
#include "Calendar/CalendarViewModel.h"
#include "CalendarTestSupport.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ctime>

using namespace calendartest;

namespace {

QList<QDate> datesOf(const CalendarViewModel &vm)
{
    QList<QDate> dates;
    for (const QDateTime &day : vm.monthDays())
        dates.append(vm.calendar().dayOf(day));
    return dates;
}

QList<QDate> daysHolding(const CalendarViewModel &vm, const QString &eventId)
{
    QList<QDate> days;
    for (auto it = vm.externalEventsByDay().cbegin(); it != vm.externalEventsByDay().cend(); ++it) {
        for (const ExternalCalendarEvent &e : it.value()) {
            if (e.id == eventId)
                days.append(it.key());
        }
    }
    std::sort(days.begin(), days.end());
    return days;
}

QList<QDate> run(QDate first, QDate last)
{
    QList<QDate> days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        days.append(d);
    return days;
}

class CalendarViewModelTest : public ::testing::Test
{
protected:
    TestEnvironment environment; // the theme reads the defaults store for the grey dot
};

} // namespace

TEST_F(CalendarViewModelTest, GridHoldsWholeWeeksFromTheLocalesFirstWeekdayWithTheHeaderAligned)
{
    struct Case
    {
        const char *locale;
        const char *now;
        qsizetype days;
        QDate first;
        QDate last;
        const char *firstLabel;
    };
    const Case cases[] = {
        {"en_US", "2026-02-10T12:00:00Z", 28, QDate(2026, 2, 1), QDate(2026, 2, 28), "Sun"},
        {"en_US", "2026-08-10T12:00:00Z", 42, QDate(2026, 7, 26), QDate(2026, 9, 5), "Sun"},
        {"de_DE", "2026-02-10T12:00:00Z", 35, QDate(2026, 1, 26), QDate(2026, 3, 1), "Mon"},
    };
    static const QStringList english = {u"Mon"_qs, u"Tue"_qs, u"Wed"_qs, u"Thu"_qs, u"Fri"_qs, u"Sat"_qs, u"Sun"_qs};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.now);
        CalendarViewModel vm(calendarAt("Europe/Berlin", at(c.now), c.locale));
        const QList<QDate> dates = datesOf(vm);
        ASSERT_EQ(dates.size(), c.days);
        EXPECT_EQ(dates.first(), c.first);
        EXPECT_EQ(dates.last(), c.last);
        EXPECT_EQ(dates, run(c.first, c.last));
        for (const QDateTime &day : vm.monthDays())
            EXPECT_EQ(day, vm.calendar().startOfDay(vm.calendar().dayOf(day))) << "not the start of its day";
        const QStringList labels = vm.weekdayLabels();
        ASSERT_EQ(labels.size(), 7);
        EXPECT_EQ(labels.first(), QString::fromLatin1(c.firstLabel));
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(labels[column], english[dates[column].dayOfWeek() - 1]) << "column " << column;
        EXPECT_EQ(vm.gridCells().size(), c.days);
    }
}

TEST_F(CalendarViewModelTest, DueDatesFallOnTheLocalDayOfTheCalendarsZone)
{
    struct Case
    {
        const char *zone;
        QDate day;
        const char *time;
    };
    const Case cases[] = {
        {"America/Chicago", QDate(2025, 9, 15), "11:59 PM"},
        {"Europe/Berlin", QDate(2025, 9, 16), "6:59 AM"},
        {"America/Santiago", QDate(2025, 9, 16), "1:59 AM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        CalendarViewModel vm(calendarAt(c.zone, at("2025-09-10T12:00:00Z")));
        vm.setAssignments({assignment(1, 10, u"2025-09-16T04:59:59Z"_qs)});
        ASSERT_EQ(vm.assignmentsByDay().keys(), QList<QDate>{c.day});
        EXPECT_EQ(CalendarFormats::timeOfDay(vm.calendar(), at("2025-09-16T04:59:59Z")), QString::fromLatin1(c.time));
    }
}

TEST_F(CalendarViewModelTest, TimedEventsStayOnTheirFirstDayAndAllDayEventsCoverEveryDayAcrossMonthsAndDst)
{
    struct Case
    {
        const char *zone;
        QDate first;
        QDate last;
    };
    // Each span crosses a month end or the zone's daylight-saving change (Santiago's skips midnight).
    const Case cases[] = {
        {"America/Chicago", QDate(2026, 2, 27), QDate(2026, 3, 9)},
        {"Europe/Berlin", QDate(2026, 3, 28), QDate(2026, 4, 1)},
        {"America/Santiago", QDate(2026, 8, 30), QDate(2026, 9, 7)},
        {"Europe/Berlin", QDate(2026, 9, 30), QDate(2026, 10, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.first.toString(Qt::ISODate).toStdString());
        CalendarViewModel vm(calendarAt(c.zone, c.first.startOfDay(QTimeZone(QByteArray(c.zone))).addDays(1)));
        const QTimeZone zone(QByteArray(c.zone));
        // The system calendar gives an all-day event's end as an instant on its last day.
        const QDateTime start = c.first.startOfDay(zone);
        const QDateTime end = QDateTime(c.last, QTime(23, 59, 59), zone);
        const QDateTime lateEvening = QDateTime(c.first, QTime(22, 0), zone);
        vm.setExternalEvents({event(u"span"_qs, start, end, true),
                              event(u"night"_qs, lateEvening, lateEvening.addSecs(4 * 3600), false)});
        const QList<QDate> gridDays = datesOf(vm);
        QList<QDate> expected;
        for (const QDate &d : run(c.first, c.last)) {
            if (gridDays.contains(d) || (d >= vm.calendar().today() && d <= vm.calendar().today().addDays(13)))
                expected.append(d);
        }
        EXPECT_EQ(daysHolding(vm, u"span"_qs), expected);
        EXPECT_EQ(daysHolding(vm, u"night"_qs), QList<QDate>{c.first});

        // The next month's grid has the rest of the span, and its dots.
        vm.moveMonth(1);
        for (const QDate &d : run(c.first, c.last)) {
            if (!datesOf(vm).contains(d))
                continue;
            EXPECT_TRUE(daysHolding(vm, u"span"_qs).contains(d)) << d.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(vm.dotsByDay().value(d).size(), 1);
        }
    }
}

TEST_F(CalendarViewModelTest, DaysStartWhereTheZonesClockStartsThemWhenMidnightIsSkipped)
{
    // Santiago moves from 00:00 to 01:00 on 6 September 2026.
    CalendarViewModel vm(calendarAt("America/Santiago", at("2026-09-02T12:00:00-04:00")));
    const QList<QDate> dates = datesOf(vm);
    EXPECT_EQ(dates, run(dates.first(), dates.last())) << "a day missing or repeated";
    const qsizetype sixth = dates.indexOf(QDate(2026, 9, 6));
    ASSERT_GE(sixth, 0);
    EXPECT_EQ(vm.monthDays()[sixth], at("2026-09-06T04:00:00Z")); // 01:00 local
    EXPECT_EQ(vm.monthDays()[sixth + 1] - vm.monthDays()[sixth], std::chrono::hours(23));

    vm.setAssignments({assignment(1, 1, u"2026-09-06T03:59:00Z"_qs), assignment(2, 1, u"2026-09-06T04:30:00Z"_qs)});
    EXPECT_EQ(idsOf(vm.assignmentsByDay().value(QDate(2026, 9, 5))), QList<qint64>{1});
    EXPECT_EQ(idsOf(vm.assignmentsByDay().value(QDate(2026, 9, 6))), QList<qint64>{2});
}

TEST_F(CalendarViewModelTest, AnAllDayEventWithoutAnEndWorthTheNameIsEnteredOnlyWhereItIsSeen)
{
    const QDateTime now = at("2026-03-10T12:00:00+01:00");
    CalendarViewModel vm(calendarAt("Europe/Berlin", now));
    const QTimeZone zone("Europe/Berlin");
    // The work it takes, not the time it is given: this thread's processor time, which a loaded
    // machine does not stretch. A walk over every day to the year 9999 takes seconds of it.
    const auto cpuMilliseconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    };
    const qint64 before = cpuMilliseconds();
    vm.setExternalEvents({event(u"forever"_qs, QDate(2026, 3, 1).startOfDay(zone),
                                QDateTime(QDate(9999, 12, 31), QTime(12, 0), zone), true),
                          event(u"backwards"_qs, QDate(2026, 3, 5).startOfDay(zone),
                                QDate(2026, 3, 4).startOfDay(zone), true)});
    EXPECT_LT(cpuMilliseconds() - before, 1000);
    const QList<QDate> days = daysHolding(vm, u"forever"_qs);
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.first(), QDate(2026, 3, 1));
    EXPECT_EQ(days.last(), QDate(2026, 4, 4)); // the grid's last day, after today + 13
    EXPECT_TRUE(daysHolding(vm, u"backwards"_qs).isEmpty());

    // A day far beyond both windows still lists the event once selected.
    vm.setSelectedDate(at("2031-06-01T12:00:00+02:00"));
    ASSERT_EQ(vm.selectedDayExternalEvents().size(), 1);
    EXPECT_EQ(vm.selectedDayExternalEvents().first().id, u"forever"_qs);
    vm.setDisplayedMonth(at("2031-06-01T12:00:00+02:00"));
    EXPECT_TRUE(daysHolding(vm, u"forever"_qs).contains(QDate(2031, 6, 15)));
}

TEST_F(CalendarViewModelTest, DotsShowThreeCoursesInDueOrderThenOneGreyDot)
{
    CalendarViewModel vm(calendarAt("America/Chicago", at("2026-05-01T12:00:00-05:00")));
    // Five courses on 12 May, listed out of due order; course 9 shares course 1's palette entry.
    vm.setAssignments({
        assignment(1, 5, u"2026-05-12T20:00:00Z"_qs), assignment(2, 4, u"2026-05-12T19:00:00Z"_qs),
        assignment(3, 3, u"2026-05-12T18:00:00Z"_qs), assignment(4, 3, u"2026-05-12T17:00:00Z"_qs),
        assignment(5, 2, u"2026-05-12T16:00:00Z"_qs), assignment(6, 1, u"2026-05-13T16:00:00Z"_qs),
        assignment(7, 9, u"2026-05-13T17:00:00Z"_qs),
    });
    const QTimeZone zone("America/Chicago");
    vm.setExternalEvents({event(u"a"_qs, QDateTime(QDate(2026, 5, 12), QTime(9, 0), zone),
                                QDateTime(QDate(2026, 5, 12), QTime(10, 0), zone), false),
                          event(u"b"_qs, QDateTime(QDate(2026, 5, 20), QTime(9, 0), zone),
                                QDateTime(QDate(2026, 5, 20), QTime(10, 0), zone), false)});

    using Dot = CalendarViewModel::Dot;
    EXPECT_EQ(vm.dotsByDay().value(QDate(2026, 5, 12)), (QList<Dot>{{2}, {3}, {4}, {std::nullopt}}));
    EXPECT_EQ(vm.dotsByDay().value(QDate(2026, 5, 20)), QList<Dot>{{std::nullopt}});
    const QList<Dot> sameColour = vm.dotsByDay().value(QDate(2026, 5, 13));
    ASSERT_EQ(sameColour.size(), 2);
    EXPECT_EQ(sameColour[0].color(), sameColour[1].color());
    EXPECT_FALSE(vm.dotsByDay().contains(QDate(2026, 5, 14)));
    EXPECT_EQ(Dot{std::nullopt}.paletteIndex(), -1);

    // The day's list runs in due order; equal instants keep the input order.
    vm.setAssignments({assignment(1, 1, u"2026-05-14T04:00:00Z"_qs), assignment(2, 1, u"2026-05-13T14:00:00Z"_qs),
                       assignment(3, 1, u"2026-05-14T04:00:00Z"_qs)});
    EXPECT_EQ(idsOf(vm.assignmentsByDay().value(QDate(2026, 5, 13))), (QList<qint64>{2, 1, 3}));
}

TEST_F(CalendarViewModelTest, UpcomingDaysListTheNextFourteenDaysThatHoldSomething)
{
    const QDateTime now = at("2026-05-10T15:00:00+02:00");
    CalendarViewModel vm(calendarAt("Europe/Berlin", now));
    const QTimeZone zone("Europe/Berlin");
    vm.setAssignments({
        assignment(1, 1, u"2026-05-10T08:00:00Z"_qs), // earlier today, already past due
        assignment(2, 1, u"2026-05-09T08:00:00Z"_qs), // yesterday
        assignment(3, 1, u"2026-05-23T20:00:00Z"_qs), // day 13
        assignment(4, 1, u"2026-05-24T08:00:00Z"_qs), // day 14: outside
        assignment(5, 1, std::nullopt),
    });
    vm.setExternalEvents({event(u"e"_qs, QDateTime(QDate(2026, 5, 15), QTime(9, 0), zone),
                                QDateTime(QDate(2026, 5, 15), QTime(10, 0), zone), false)});
    QList<QDate> days;
    for (const auto &day : vm.upcomingDays()) {
        days.append(vm.calendar().dayOf(day.date));
        EXPECT_EQ(day.date, vm.calendar().startOfDay(days.last()));
        EXPECT_FALSE(day.assignments.isEmpty() && day.externalEvents.isEmpty());
    }
    EXPECT_EQ(days, (QList<QDate>{QDate(2026, 5, 10), QDate(2026, 5, 15), QDate(2026, 5, 23)}));
}

TEST_F(CalendarViewModelTest, MonthNavigationAndSelection)
{
    CalendarViewModel vm(calendarAt("America/Chicago", at("2026-01-31T12:00:00-06:00")));
    QSignalSpy grid(&vm, &CalendarViewModel::monthDaysChanged);
    QSignalSpy selectedDay(&vm, &CalendarViewModel::selectedDayChanged);

    vm.moveMonth(1);
    EXPECT_EQ(vm.calendar().dayOf(vm.displayedMonth()), QDate(2026, 2, 28));
    EXPECT_EQ(datesOf(vm).first(), QDate(2026, 2, 1));
    EXPECT_EQ(datesOf(vm).size(), 28);
    EXPECT_EQ(vm.monthTitle(), u"February 2026"_qs);
    EXPECT_EQ(vm.calendar().dayOf(vm.selectedDate()), QDate(2026, 1, 31)) << "navigation leaves the selection";
    EXPECT_EQ(selectedDay.count(), 0);

    // Another time on the selected day changes no list.
    vm.setSelectedDate(at("2026-01-31T08:00:00-06:00"));
    EXPECT_EQ(selectedDay.count(), 0);

    // Today while today's month is shown: the grid stays, the selection moves.
    vm.moveMonth(-1);
    grid.clear();
    vm.setSelectedDate(at("2026-01-05T12:00:00-06:00"));
    vm.goToToday();
    EXPECT_EQ(grid.count(), 0);
    EXPECT_EQ(vm.calendar().dayOf(vm.selectedDate()), QDate(2026, 1, 31));
    const auto cells = vm.gridCells();
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](const auto &cell) { return cell.isSelected; }), 1);
}

TEST_F(CalendarViewModelTest, TheGridModelUpdatesItsRowsInPlace)
{
    // en_US: February 2026 has four weeks, January five, August six.
    CalendarViewModel vm(calendarAt("America/Chicago", at("2026-01-15T12:00:00-06:00")));
    QAbstractItemModel *model = vm.gridModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    const auto rowsMatch = [&] {
        const auto cells = vm.gridCells();
        if (model->rowCount() != cells.size())
            return false;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->data(index, CalendarGridModel::DayNumberRole).toInt() != cells[row].dayNumber
                || model->data(index, CalendarGridModel::DateRole).toDateTime() != cells[row].date
                || model->data(index, CalendarGridModel::IsSelectedRole).toBool() != cells[row].isSelected)
                return false;
        }
        return true;
    };
    ASSERT_EQ(model->rowCount(), 35);
    vm.moveMonth(1); // February: a week fewer
    EXPECT_EQ(model->rowCount(), 28);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(rowsMatch());
    vm.moveMonth(6); // August: two weeks more
    EXPECT_EQ(model->rowCount(), 42);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_TRUE(rowsMatch());
    changed.clear();
    vm.setSelectedDate(at("2026-08-12T12:00:00-05:00"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(rowsMatch());
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(CalendarViewModelTest, RebuildsWhenAnythingShownChangesButNotForTheSameListAgain)
{
    CalendarViewModel vm(calendarAt("Europe/Berlin", at("2026-05-01T12:00:00+02:00")));
    QSignalSpy rebuilt(&vm, &CalendarViewModel::assignmentsByDayChanged);
    const QList<CanvasAssignment> first = {assignment(1, 1, u"2026-05-12T10:00:00Z"_qs, u"Essay"_qs),
                                           assignment(2, 1, u"2026-05-13T10:00:00Z"_qs)};
    vm.setAssignments(first);
    ASSERT_EQ(rebuilt.count(), 1);

    vm.setAssignments({first[1], first[0]});
    EXPECT_EQ(rebuilt.count(), 1) << "the same assignments in another order";

    // A sync moved the due date and renamed the assignment; the ids are the same.
    QList<CanvasAssignment> moved = first;
    moved[0].dueAt = u"2026-05-20T10:00:00Z"_qs;
    moved[0].name = u"Essay (extended)"_qs;
    vm.setAssignments(moved);
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_FALSE(vm.assignmentsByDay().contains(QDate(2026, 5, 12)));
    ASSERT_EQ(vm.assignmentsByDay().value(QDate(2026, 5, 20)).size(), 1);
    EXPECT_EQ(vm.assignmentsByDay().value(QDate(2026, 5, 20)).first().name, u"Essay (extended)"_qs);

    // Events: a moved or renamed event redraws too.
    QSignalSpy events(&vm, &CalendarViewModel::externalEventsByDayChanged);
    const QTimeZone zone("Europe/Berlin");
    ExternalCalendarEvent e = event(u"x"_qs, QDateTime(QDate(2026, 5, 12), QTime(9, 0), zone),
                                    QDateTime(QDate(2026, 5, 12), QTime(10, 0), zone), false);
    vm.setExternalEvents({e});
    vm.setExternalEvents({e});
    EXPECT_EQ(events.count(), 1);
    e.title = u"Dentist"_qs;
    e.startDate = e.startDate.addDays(1);
    vm.setExternalEvents({e});
    EXPECT_EQ(events.count(), 2);
    EXPECT_EQ(vm.externalEventsByDay().value(QDate(2026, 5, 13)).value(0).title, u"Dentist"_qs);
}

TEST_F(CalendarViewModelTest, UndatedWorkIsOnNoDayButItsCourseIsActiveAndCoursesHaveLabels)
{
    CalendarViewModel vm(calendarAt("Europe/Berlin", at("2026-05-01T12:00:00+02:00")));
    vm.setAssignments({assignment(1, 10, std::nullopt), assignment(2, 11, u"next tuesday"_qs)});
    vm.setCourses({course(10, u"Biology"_qs), course(11, u""_qs, u"HIST-2"_qs), course(12, u""_qs),
                   course(13, u""_qs, u""_qs)});
    EXPECT_TRUE(vm.assignmentsByDay().isEmpty());
    EXPECT_TRUE(vm.dotsByDay().isEmpty());
    ASSERT_EQ(vm.activeCourses().size(), 2);
    EXPECT_EQ(vm.courseName(10), u"Biology"_qs);
    EXPECT_EQ(vm.courseName(11), u"HIST-2"_qs);
    EXPECT_EQ(vm.courseName(12), u"Course 12"_qs);
    EXPECT_EQ(vm.courseName(13), u""_qs);
    EXPECT_EQ(vm.courseName(42), u"Course 42"_qs);
}

TEST_F(CalendarViewModelTest, TheDefaultCalendarIsTheProcesssZone)
{
    // The suite runs under several TZ values; the tab's calendar must follow the one in force.
    const CalendarContext calendar = CalendarContext::current();
    for (const char *instant : {"2025-09-16T04:59:59Z", "2026-03-08T07:30:00Z", "2026-09-06T03:59:00Z",
                                "2026-12-31T23:30:00Z"}) {
        const QDateTime t = at(instant);
        EXPECT_EQ(calendar.dayOf(t), t.toLocalTime().date()) << instant;
    }
}

TEST(ExternalCalendarEvents, IdentityIsIdAndSourceWhileTheCalendarWatchesEverythingShown)
{
    using Source = ExternalCalendarEvent::EventSource;
    const QDateTime start = at("2026-03-10T09:00:00Z");
    const auto google = event(u"42"_qs, start, start.addSecs(3600), false, Source::google);
    const auto system = event(u"42"_qs, start, start.addSecs(3600), false, Source::apple);
    auto moved = google;
    moved.title = u"Moved"_qs;
    moved.startDate = start.addDays(1);
    moved.calendarColor = QColor(0x34, 0xc7, 0x59);

    EXPECT_FALSE(google == system);
    EXPECT_TRUE(google == moved);
    EXPECT_FALSE(ExternalCalendarEvent::sameContent(google, moved));
    const auto other = event(u"43"_qs, start, start, false);
    EXPECT_TRUE((QList<ExternalCalendarEvent>{google, other}) == (QList<ExternalCalendarEvent>{moved, other}));
    EXPECT_FALSE((QList<ExternalCalendarEvent>{google, other}) == (QList<ExternalCalendarEvent>{other, google}));

    EXPECT_EQ(ExternalCalendarEvent::sourceFromRawValue(u"Google Calendar"_qs), Source::google);
    EXPECT_EQ(ExternalCalendarEvent::sourceFromRawValue(u"System Calendar"_qs), Source::apple);
    EXPECT_EQ(ExternalCalendarEvent::sourceFromRawValue(u"google calendar"_qs), std::nullopt);
    EXPECT_EQ(ExternalCalendarEvent::rawValue(Source::apple), u"System Calendar"_qs);
}
