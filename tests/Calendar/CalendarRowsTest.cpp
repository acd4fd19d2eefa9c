// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the day panel and the fourteen-day cards show: points, status and study buttons, the
// counts line, event times and the rows a card has room for.
#include "Calendar/CalendarExport.h"
#include "Calendar/CalendarRows.h"
#include "CalendarTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string_view>


using namespace calendartest;

// Points as Canvas gives them, and due times in the same style as the personal events beside
// them: the locale's short time without seconds, the desktop's "h:mm AP" under the C locale.
TEST(CalendarRows, RowsShowPointsAsGivenAndOneTimeStyleWithoutSeconds)
{
    TestEnvironment environment;
    struct Case
    {
        const char *locale;
        std::optional<double> points;
        const char *pointsText;
        const char *dueTime;
        const char *eventTime;
    };
    const Case cases[] = {
        {"en_US", 2.5, "2.5 pts", "11:59 PM", "5:00 PM \u2013 6:30 PM"},
        {"en_US", 100, "100 pts", "11:59 PM", "5:00 PM \u2013 6:30 PM"},
        {"de_DE", 0.25, "0.25 pts", "23:59", "17:00 \u2013 18:30"},
        {"C", 12.5, "12.5 pts", "11:59 PM", "5:00 PM \u2013 6:30 PM"},
        {"C", std::nullopt, "", "11:59 PM", "5:00 PM \u2013 6:30 PM"},
    };
    const QTimeZone zone("America/Chicago");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.pointsText);
        const CalendarContext calendar = calendarAt("America/Chicago", at("2026-05-12T12:00:00-05:00"), c.locale);
        CanvasAssignment a = assignment(1, 1, u"2026-05-13T04:59:59Z"_qs);
        a.pointsPossible = c.points;
        const QVariantMap row = CalendarRows::assignmentRow(a, u"Biology"_qs, {}, calendar, CanvasInstant{});
        EXPECT_EQ(row.value(u"pointsText"_qs).toString(), QString::fromUtf8(c.pointsText));
        EXPECT_EQ(row.value(u"dueTime"_qs).toString(), QString::fromUtf8(c.dueTime));
        const ExternalCalendarEvent club = event(u"club"_qs, QDateTime(QDate(2026, 5, 12), QTime(17, 0), zone),
                                                 QDateTime(QDate(2026, 5, 12), QTime(18, 30), zone), false);
        EXPECT_EQ(CalendarRows::eventRow(club, calendar).value(u"timeText"_qs).toString(), QString::fromUtf8(c.eventTime));
    }
}

TEST(CalendarRows, StatusAndStudyButtonFollowSubmissionDueTimeAndAddress)
{
    const CanvasInstant now(std::chrono::seconds(1'780'000'000));
    const QString earlier = DueDateCache::toDateTime(now - std::chrono::hours(2)).toString(Qt::ISODate);
    const QString later = DueDateCache::toDateTime(now + std::chrono::hours(2)).toString(Qt::ISODate);
    struct Case
    {
        const char *what;
        QString dueAt;
        bool isSubmitted;
        std::optional<QString> htmlUrl;
        const char *status;
        const char *button;
    };
    const Case cases[] = {
        {"submitted, past due", earlier, true, u"https://school.example/a/1"_qs, "Done", "Resume"},
        {"open, earlier today", earlier, false, u"https://school.example/a/2"_qs, "Overdue", "Start"},
        {"open, later", later, false, u"https://school.example/a/3"_qs, "Due", "Start"},
        {"no address", later, false, std::nullopt, "Due", ""},
        {"empty address", later, false, u""_qs, "Due", ""},
        {"address that does not parse", later, false, u"http://exa mple.com/%zz"_qs, "Due", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CanvasAssignment a = assignment(7, 1, c.dueAt);
        a.htmlUrl = c.htmlUrl;
        QHash<qint64, CanvasSubmission> submissions;
        if (c.isSubmitted)
            submissions.insert(7, submitted(7));
        EXPECT_EQ(CalendarRows::statusText(a, submissions, now), QString::fromLatin1(c.status));
        EXPECT_EQ(CalendarRows::studyButtonText(a, submissions), QString::fromLatin1(c.button));
    }

    // Work graded or excused without a hand-in is done on the calendar too, and leaves the synced
    // calendars with the handed-in work; Canvas's missing mark keeps it late, its score or not.
    struct Held
    {
        const char *what;
        std::optional<double> score;
        std::optional<QString> grade;
        bool excused;
        bool missing;
        const char *status;
    };
    const Held held[] = {
        {"graded on paper", 78.0, u"78"_qs, false, false, "Done"},
        {"pass/fail complete", std::nullopt, u"complete"_qs, false, false, "Done"},
        {"excused", std::nullopt, std::nullopt, true, false, "Done"},
        {"the missing policy's zero", 0.0, u"0"_qs, false, true, "Overdue"},
        {"nothing given", std::nullopt, std::nullopt, false, false, "Overdue"},
    };
    for (const Held &c : held) {
        SCOPED_TRACE(c.what);
        const CanvasAssignment a = assignment(7, 1, earlier);
        CanvasSubmission s;
        s.assignmentId = 7;
        s.workflowState = c.score || c.grade || c.excused ? u"graded"_qs : u"unsubmitted"_qs;
        s.score = c.score;
        s.grade = c.grade;
        s.excused = c.excused;
        s.missing = c.missing;
        const QHash<qint64, CanvasSubmission> submissions{{7, s}};
        EXPECT_EQ(CalendarRows::statusText(a, submissions, now), QString::fromLatin1(c.status));
        EXPECT_EQ(CalendarExport::unsubmittedAssignments({a}, submissions).size(), c.status == std::string_view("Done") ? 0 : 1);
    }
}

TEST(CalendarRows, DayPanelCountsSeparatorAndEventTimes)
{
    TestEnvironment environment;
    const QTimeZone zone("America/Chicago");
    CalendarViewModel vm(calendarAt("America/Chicago", at("2026-05-12T12:00:00-05:00")));
    vm.setCourses({course(1, u"Biology"_qs)});
    ExternalCalendarEvent timed = event(u"t"_qs, QDateTime(QDate(2026, 5, 12), QTime(22, 0), zone),
                                        QDateTime(QDate(2026, 5, 13), QTime(2, 5), zone), false);
    timed.location = u""_qs;
    ExternalCalendarEvent allDay = event(u"a"_qs, QDate(2026, 5, 12).startOfDay(zone),
                                         QDateTime(QDate(2026, 5, 12), QTime(23, 59), zone), true,
                                         ExternalCalendarEvent::EventSource::apple);
    allDay.location = u"Room 4"_qs;

    struct Case
    {
        const char *what;
        QList<CanvasAssignment> assignments;
        QList<ExternalCalendarEvent> events;
        const char *assignmentsText;
        const char *eventsText;
        bool both;
    };
    const Case cases[] = {
        {"one assignment", {assignment(1, 1, u"2026-05-12T20:00:00Z"_qs)}, {}, "1 assignment", "", false},
        {"only events", {}, {timed, allDay}, "", "2 events", false},
        {"both",
         {assignment(1, 1, u"2026-05-12T20:00:00Z"_qs), assignment(2, 1, u"2026-05-12T21:00:00Z"_qs)},
         {timed},
         "2 assignments",
         "1 event",
         true},
        {"nothing", {}, {}, "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vm.setAssignments(c.assignments);
        vm.setExternalEvents(c.events);
        const QVariantMap panel = CalendarRows::dayPanel(vm, {});
        EXPECT_EQ(panel.value(u"assignmentsText"_qs).toString(), QString::fromLatin1(c.assignmentsText));
        EXPECT_EQ(panel.value(u"eventsText"_qs).toString(), QString::fromLatin1(c.eventsText));
        EXPECT_EQ(panel.value(u"showsMiddleDot"_qs).toBool(), c.both);
        EXPECT_EQ(panel.value(u"showsSeparator"_qs).toBool(), c.both);
        EXPECT_EQ(panel.value(u"isEmpty"_qs).toBool(), c.assignments.isEmpty() && c.events.isEmpty());
        EXPECT_TRUE(panel.value(u"isToday"_qs).toBool());
        EXPECT_EQ(panel.value(u"weekday"_qs).toString(), u"Tuesday"_qs);
        EXPECT_EQ(panel.value(u"longDate"_qs).toString(), u"May 12, 2026"_qs);
    }

    // Times of day only, the end on the next day included; all-day events say so.
    const QVariantMap timedRow = CalendarRows::eventRow(timed, vm.calendar());
    EXPECT_EQ(timedRow.value(u"timeText"_qs).toString(), u"10:00 PM \u2013 2:05 AM"_qs);
    EXPECT_EQ(timedRow.value(u"location"_qs).toString(), u""_qs);
    EXPECT_EQ(timedRow.value(u"sourceSymbol"_qs).toString(), u"globe"_qs);
    const QVariantMap allDayRow = CalendarRows::eventRow(allDay, vm.calendar());
    EXPECT_EQ(allDayRow.value(u"timeText"_qs).toString(), u"All day"_qs);
    EXPECT_EQ(allDayRow.value(u"sourceSymbol"_qs).toString(), u"apple.logo"_qs);

    // Another day is not today.
    vm.setSelectedDate(at("2026-05-11T12:00:00-05:00"));
    EXPECT_FALSE(CalendarRows::dayPanel(vm, {}).value(u"isToday"_qs).toBool());
}

TEST(CalendarRows, DayCardsShowFourRowsAtMostAssignmentsFirst)
{
    TestEnvironment environment;
    const CalendarContext calendar = calendarAt("Europe/Berlin", at("2026-05-12T12:00:00+02:00"));
    const QTimeZone zone("Europe/Berlin");
    auto day = [&](int dayOffset, int assignments, int events) {
        CalendarViewModel::UpcomingDay d;
        d.date = calendar.startOfDay(QDate(2026, 5, 12).addDays(dayOffset));
        for (int i = 0; i < assignments; ++i)
            d.assignments.append(assignment(i + 1, 3, u"2026-05-12T18:00:00Z"_qs));
        for (int i = 0; i < events; ++i)
            d.externalEvents.append(event(QString::number(i), d.date.addSecs(3600), d.date.addSecs(7200), i == 0));
        return d;
    };
    struct Case
    {
        int dayOffset;
        int assignments;
        int events;
        int assignmentRows;
        int eventRows;
        const char *more;
        const char *label;
    };
    const Case cases[] = {
        {0, 5, 2, 3, 1, "+3 more", "Today"},
        {1, 1, 6, 1, 3, "+3 more", "Tomorrow"},
        {2, 2, 2, 2, 2, "", "Thursday"},
        {3, 5, 0, 3, 0, "+2 more", "Friday"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QVariantMap card = CalendarRows::dayCard(day(c.dayOffset, c.assignments, c.events), {},
                                                       {{3, u"BIO-101"_qs}}, calendar);
        EXPECT_EQ(card.value(u"assignmentRows"_qs).toList().size(), c.assignmentRows);
        EXPECT_EQ(card.value(u"eventRows"_qs).toList().size(), c.eventRows);
        EXPECT_EQ(card.value(u"count"_qs).toInt(), c.assignments + c.events);
        EXPECT_EQ(card.value(u"moreText"_qs).toString(), QString::fromLatin1(c.more));
        EXPECT_EQ(card.value(u"dayLabel"_qs).toString(), QString::fromLatin1(c.label));
        EXPECT_EQ(card.value(u"isToday"_qs).toBool(), c.dayOffset == 0);
    }

    // The study session gets the tab's course label, or "Course" when it has none.
    const QVariantMap card = CalendarRows::dayCard(day(0, 1, 1), {}, {}, calendar);
    EXPECT_EQ(card.value(u"assignmentRows"_qs).toList().first().toMap().value(u"courseName"_qs).toString(), u"Course"_qs);
    const QVariantList events = card.value(u"eventRows"_qs).toList();
    EXPECT_EQ(events.first().toMap().value(u"timeText"_qs).toString(), u"All day"_qs);
    EXPECT_EQ(CalendarRows::dayCard(day(0, 0, 2), {}, {}, calendar).value(u"eventRows"_qs).toList()[1].toMap()
                  .value(u"timeText"_qs).toString(),
              u"1:00 AM"_qs);
}
