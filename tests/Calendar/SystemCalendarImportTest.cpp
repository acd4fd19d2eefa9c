// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading the student's own .ics files as other calendar programs write them: recurrences in a
// zone with daylight-saving changes, exceptions, moved occurrences and all-day events.
#include "ICalendarSamples.h"
#include "OpenWatch.h"
#include "Platform/ICalendarFile.h"
#include "Platform/VdirCalendarStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

QByteArray calendar(const char *body)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n") + body + "END:VCALENDAR\r\n";
}

QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

const QDateTime windowStart = utc(2025, 2, 1, 0);
const QDateTime windowEnd = utc(2025, 5, 1, 0);

QList<CalendarStore::Event> read(const QByteArray &bytes)
{
    return ICalendarFile::occurrences(bytes, QStringLiteral("personal/file"), windowStart, windowEnd);
}

QList<QDateTime> starts(const QList<CalendarStore::Event> &events)
{
    QList<QDateTime> out;
    for (const CalendarStore::Event &e : events)
        out.append(e.startDate.toUTC());
    return out;
}

TEST(SystemCalendarImport, WeeklyRuleKeepsItsLocalTimeAcrossDaylightSaving)
{
    // 09:00 New York on Mondays: 14:00Z before 9 March 2025, 13:00Z after; 17 March is cancelled.
    const auto events = read(calendar(QByteArray(newYorkZone) +
                                      "BEGIN:VEVENT\r\nUID:seminar\r\nSUMMARY:Seminar\r\n"
                                      "DTSTART;TZID=America/New_York:20250303T090000\r\n"
                                      "DTEND;TZID=America/New_York:20250303T103000\r\n"
                                      "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE;TZID=America/New_York:20250317T090000\r\n"
                                      "END:VEVENT\r\n"));
    EXPECT_EQ(starts(events), (QList<QDateTime>{utc(2025, 3, 3, 14), utc(2025, 3, 10, 13), utc(2025, 3, 24, 13)}));
    QSet<QString> ids;
    for (const CalendarStore::Event &e : events) {
        ids.insert(e.id);
        EXPECT_EQ(e.startDate.secsTo(e.endDate), 5400);
        EXPECT_EQ(e.title, QStringLiteral("Seminar"));
        EXPECT_FALSE(e.isAllDay);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids.contains(QStringLiteral("personal/file/20250310T130000Z")));
}

TEST(SystemCalendarImport, ZoneNamedWithoutATimezoneBlockUsesTheSystemZone)
{
    // Berlin moves to summer time on 30 March 2025: 10:00 local is 09:00Z, then 08:00Z.
    const auto events = read(calendar("BEGIN:VEVENT\r\nUID:run\r\nSUMMARY:Run\r\n"
                                      "DTSTART;TZID=Europe/Berlin:20250329T100000\r\nDURATION:PT1H\r\n"
                                      "RRULE:FREQ=DAILY;UNTIL=20250331T080000Z\r\nEND:VEVENT\r\n"));
    EXPECT_EQ(starts(events), (QList<QDateTime>{utc(2025, 3, 29, 9), utc(2025, 3, 30, 8), utc(2025, 3, 31, 8)}));
}

TEST(SystemCalendarImport, AllDayEndsAtTheStartOfItsLastDay)
{
    struct Case
    {
        const char *dates;
        QDate first;
        QDate last;
    };
    const QList<Case> cases{
        {"DTSTART;VALUE=DATE:20250310\r\nDTEND;VALUE=DATE:20250313\r\n", QDate(2025, 3, 10), QDate(2025, 3, 12)},
        {"DTSTART;VALUE=DATE:20250320\r\nDTEND;VALUE=DATE:20250321\r\n", QDate(2025, 3, 20), QDate(2025, 3, 20)},
        {"DTSTART;VALUE=DATE:20250320\r\n", QDate(2025, 3, 20), QDate(2025, 3, 20)},
        {"DTSTART;VALUE=DATE:20250131\r\nDTEND;VALUE=DATE:20250203\r\n", QDate(2025, 1, 31), QDate(2025, 2, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dates);
        const auto events = read(calendar(QByteArray("BEGIN:VEVENT\r\nUID:trip\r\nSUMMARY:Trip\r\n") + c.dates + "END:VEVENT\r\n"));
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].isAllDay);
        EXPECT_EQ(events[0].startDate, c.first.startOfDay());
        EXPECT_EQ(events[0].endDate, c.last.startOfDay());
        EXPECT_EQ(events[0].id, QStringLiteral("personal/file"));
    }
}

TEST(SystemCalendarImport, RecurringAllDayAndMovedOccurrences)
{
    const auto events = read(calendar(
        "BEGIN:VEVENT\r\nUID:club\r\nSUMMARY:Club\r\nDTSTART;VALUE=DATE:20250401\r\nDTEND;VALUE=DATE:20250403\r\n"
        "RRULE:FREQ=WEEKLY;BYDAY=TU\r\nEXDATE;VALUE=DATE:20250415\r\nRDATE;VALUE=DATE:20250425\r\n"
        // A time where a day belongs: the day it is written on.
        "RDATE:20250426T233000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:club\r\nRECURRENCE-ID;VALUE=DATE:20250408\r\nSUMMARY:Club (moved)\r\n"
        "DTSTART;VALUE=DATE:20250409\r\nDTEND;VALUE=DATE:20250410\r\nEND:VEVENT\r\n"));
    QStringList seen;
    for (const CalendarStore::Event &e : events) {
        EXPECT_EQ(e.startDate, e.startDate.date().startOfDay()) << "a day starts at its midnight";
        seen.append(e.startDate.date().toString(Qt::ISODate) + QLatin1Char(' ') + e.endDate.date().toString(Qt::ISODate)
                    + QLatin1Char(' ') + e.title + QLatin1Char(' ') + e.id);
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("2025-04-01 2025-04-02 Club personal/file/20250401"),
                                 QStringLiteral("2025-04-09 2025-04-09 Club (moved) personal/file/20250408"),
                                 QStringLiteral("2025-04-22 2025-04-23 Club personal/file/20250422"),
                                 QStringLiteral("2025-04-25 2025-04-26 Club personal/file/20250425"),
                                 QStringLiteral("2025-04-26 2025-04-27 Club personal/file/20250426"),
                                 QStringLiteral("2025-04-29 2025-04-30 Club personal/file/20250429")}));
}

TEST(SystemCalendarImport, WindowAndDamagedInput)
{
    // Outside the window, overlapping its start, a file that is not iCalendar, an event without
    // a start: only the overlapping one is read.
    EXPECT_TRUE(read(calendar("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250601T100000Z\r\nEND:VEVENT\r\n")).isEmpty());
    EXPECT_EQ(read(calendar("BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20250131T230000Z\r\nDTEND:20250201T010000Z\r\nEND:VEVENT\r\n")).size(), 1);
    EXPECT_TRUE(read("this is not a calendar").isEmpty());
    EXPECT_TRUE(read(calendar("BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:No start\r\nEND:VEVENT\r\n")).isEmpty());
    // Two events under one UID in one file still get an identifier each.
    const auto twins = read(calendar("BEGIN:VEVENT\r\nUID:t\r\nDTSTART:20250301T100000Z\r\nEND:VEVENT\r\n"
                                     "BEGIN:VEVENT\r\nUID:t\r\nDTSTART:20250302T100000Z\r\nEND:VEVENT\r\n"));
    ASSERT_EQ(twins.size(), 2);
    EXPECT_NE(twins[0].id, twins[1].id);
    // A rule that never ends stops at the window's end.
    EXPECT_EQ(read(calendar("BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20250101T120000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n")).size(), 89);
}

TEST(SystemCalendarImport, RulesThatBeganLongAgoShowEveryOccurrenceInTheWindow)
{
    // Worked out from near the window, not counted from DTSTART: a rule that began decades ago
    // shows what falls into the window, and only a window that holds too many is cut short.
    // The instants first + k·step inside the window, at most `limit` of them.
    const auto every = [](const QDateTime &first, qint64 step, qsizetype limit = 1000000) {
        QList<QDateTime> out;
        const qint64 skip = std::max<qint64>(0, (first.secsTo(windowStart) + step - 1) / step);
        for (QDateTime t = first.addSecs(skip * step); t < windowEnd && out.size() < limit; t = t.addSecs(step))
            out.append(t);
        return out;
    };
    const QTimeZone newYork("America/New_York");
    QList<QDateTime> nineInNewYork;
    for (QDate day = windowStart.date(); day < windowEnd.date(); day = day.addDays(1))
        nineInNewYork.append(QDateTime(day, QTime(9, 0), newYork).toUTC());
    QList<QDateTime> everyOtherTuesdayAndThursday;
    // 2001-01-02 is a Tuesday; every second week from it.
    for (QDate week = QDate(2001, 1, 2); week < windowEnd.date(); week = week.addDays(14)) {
        for (const QDate day : {week, week.addDays(2)}) {
            const QDateTime at(day, QTime(15, 0), Qt::UTC);
            if (at >= windowStart && at < windowEnd)
                everyOtherTuesdayAndThursday.append(at);
        }
    }
    QList<QDateTime> allDay;
    for (QDate day = windowStart.toLocalTime().date(); day.startOfDay() < windowEnd; day = day.addDays(1)) {
        if (day.addDays(1).startOfDay() > windowStart)
            allDay.append(day.startOfDay().toUTC());
    }

    struct Case
    {
        const char *what;
        const char *rule; // DTSTART and RRULE lines
        QList<QDateTime> expected;
        bool cutShort;
    };
    const QDateTime y2000(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const Case cases[] = {
        {"hourly since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY\r\n", every(y2000, 3600), false},
        {"minutely since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=MINUTELY\r\n", every(y2000, 60), false},
        {"every 7 hours since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=7\r\n", every(y2000, 7 * 3600), false},
        {"every 13 minutes since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=13\r\n",
         every(y2000, 13 * 60), false},
        {"daily since 1900", "DTSTART:19000101T090000Z\r\nRRULE:FREQ=DAILY\r\n",
         every(QDateTime(QDate(1900, 1, 1), QTime(9, 0), Qt::UTC), 86400), false},
        {"daily since 1990 in New York, across the change to summer time",
         "DTSTART;TZID=America/New_York:19900101T090000\r\nRRULE:FREQ=DAILY\r\n", nineInNewYork, false},
        {"every other Tuesday and Thursday since 2001",
         "DTSTART:20010102T150000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH\r\n", everyOtherTuesdayAndThursday, false},
        {"all day, daily since 1900", "DTSTART;VALUE=DATE:19000101\r\nRRULE:FREQ=DAILY\r\n", allDay, false},
        {"hourly since 2000, UNTIL far away", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY;UNTIL=29991231T000000Z\r\n",
         every(y2000, 3600), false},
        {"hourly since 2000, UNTIL before the window", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY;UNTIL=20250115T000000Z\r\n",
         {}, false},
        // More than the cap within the window: what is shown starts at the window.
        {"every second since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n", every(y2000, 1, 200000), true},
        // Every minute holds one occurrence: the minutes skipped come off COUNT.
        {"minutely with COUNT since 2000", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=MINUTELY;COUNT=50000000\r\n",
         every(y2000, 60), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer timer;
        timer.start();
        bool cutShort = false;
        const auto events = ICalendarFile::occurrences(
            calendar(QByteArray("BEGIN:VEVENT\r\nUID:often\r\nSUMMARY:Often\r\n") + c.rule + "END:VEVENT\r\n"),
            QStringLiteral("personal/often"), windowStart, windowEnd, &cutShort);
        const qint64 elapsed = timer.elapsed();
        std::printf("[     TIME ] %s: %lld occurrences in %lld ms\n", c.what, qlonglong(events.size()), qlonglong(elapsed));
        EXPECT_EQ(cutShort, c.cutShort);
        QList<QDateTime> found = starts(events);
        std::sort(found.begin(), found.end());
        if (c.cutShort) {
            // Every occurrence from the window's start on, as far as the cap reached.
            ASSERT_LE(found.size(), c.expected.size());
            EXPECT_EQ(found.isEmpty(), c.expected.isEmpty());
            EXPECT_TRUE(found == c.expected.mid(0, found.size()));
        } else {
            EXPECT_EQ(found.size(), c.expected.size());
            EXPECT_TRUE(found == c.expected);
        }
    }
}

TEST(SystemCalendarImport, DatesFarFromTheWindowAreStillReadInTheirZone)
{
    // Times of other years than the window's are not expanded through libical (slow for a far
    // year) but read with the zone's rules all the same.
    const auto zoned = [](const char *start, const char *end) {
        return calendar((QByteArray(newYorkZone) + "BEGIN:VEVENT\r\nUID:long\r\nSUMMARY:Long\r\nDTSTART;TZID=America/New_York:"
                         + start + "\r\nDTEND;TZID=America/New_York:" + end + "\r\nEND:VEVENT\r\n")
                            .constData());
    };
    // Summer time in both years: 09:00 EDT is 13:00Z.
    const auto spanning = read(zoned("20250310T090000", "20310710T090000"));
    ASSERT_EQ(spanning.size(), 1);
    EXPECT_EQ(spanning[0].startDate, utc(2025, 3, 10, 13));
    EXPECT_EQ(spanning[0].endDate, utc(2031, 7, 10, 13));

    for (const char *far : {"29990310T090000", "30000310T090000", "99990310T090000"})
        EXPECT_TRUE(read(zoned(far, far)).isEmpty()) << far;
    const auto main = ICalendarFile::readMain(zoned("29990710T090000", "29990710T100000"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->startDate, QDateTime(QDate(2999, 7, 10), QTime(13, 0), Qt::UTC));
    EXPECT_FALSE(ICalendarFile::readMain(zoned("99990710T090000", "99990710T100000")));
}

TEST(SystemCalendarImport, AnEventThatReadsCanBeWrittenBackAndReadAgain)
{
    // libical writes a time after the year 3000 as "00000000T000000", which no reader takes back:
    // such an event is not read at all, and the last writable year goes round.
    struct Case
    {
        const char *start;
        bool reads;
    };
    for (const Case &c : {Case{"30000606T140000Z", true}, Case{"30010101T000000Z", false}, Case{"40500606T090000Z", false},
                          Case{"18000101T000000Z", true}, Case{"17991231T120000Z", false}}) {
        SCOPED_TRACE(c.start);
        const QByteArray file = calendar(QByteArray("BEGIN:VEVENT\r\nUID:far\r\nSUMMARY:Far\r\nDTSTART:") + c.start
                                         + "\r\nEND:VEVENT\r\n");
        const auto event = ICalendarFile::readMain(file);
        ASSERT_EQ(event.has_value(), c.reads);
        if (!event)
            continue;
        const auto again = ICalendarFile::readMain(ICalendarFile::write(*event, file));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->startDate.toUTC(), event->startDate.toUTC());
    }
}

TEST(SystemCalendarImport, FolderOfCalendarsWithNamesColoursAndWritability)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/work"));
    QDir().mkpath(root + QStringLiteral("/holidays"));
    QDir().mkpath(root + QStringLiteral("/.hidden"));
    const auto put = [&](const QString &path, const QByteArray &bytes) {
        QFile file(root + QLatin1Char('/') + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(QStringLiteral("work/displayname"), "Work\n");
    put(QStringLiteral("work/color"), "#ff9500");
    put(QStringLiteral("work/standup.ics"), calendar("BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Stand-up\r\n"
                                                     "DTSTART:20250303T090000Z\r\nDTEND:20250303T091500Z\r\nEND:VEVENT\r\n"));
    put(QStringLiteral("holidays/easter.ics"), calendar("BEGIN:VEVENT\r\nUID:easter\r\nSUMMARY:Easter\r\n"
                                                        "DTSTART;VALUE=DATE:20250420\r\nEND:VEVENT\r\n"));
    QFile::setPermissions(root + QStringLiteral("/holidays"), QFile::ReadOwner | QFile::ExeOwner);

    VdirCalendarStore store(root);
    const auto calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2);
    EXPECT_EQ(calendars[0].id, QStringLiteral("holidays"));
    EXPECT_EQ(calendars[0].title, QStringLiteral("holidays"));
    EXPECT_FALSE(calendars[0].allowsContentModifications);
    EXPECT_EQ(calendars[1].title, QStringLiteral("Work"));
    EXPECT_EQ(calendars[1].color, QColor(0xff, 0x95, 0x00));
    EXPECT_TRUE(calendars[1].allowsContentModifications);

    const auto events = store.events(windowStart, windowEnd, {QStringLiteral("work"), QStringLiteral("holidays")});
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, QStringLiteral("work/standup"));
    EXPECT_EQ(events[1].calendarId, QStringLiteral("holidays"));

    // Identifiers from outside never leave the folder.
    EXPECT_EQ(store.event(QStringLiteral("../work/standup")), std::nullopt);
    EXPECT_EQ(store.calendar(QStringLiteral("..")), std::nullopt);
    CalendarStore::Event escape;
    escape.calendarId = QStringLiteral("work");
    escape.uid = QStringLiteral("../../outside");
    EXPECT_FALSE(store.saveEvent(escape));
    EXPECT_FALSE(store.removeEvent(QStringLiteral("work/../../x")));
    QFile::setPermissions(root + QStringLiteral("/holidays"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A calendar's file that leads to a FIFO (a link synced in, say) is passed over rather than
// waited on, and so is a "displayname" that does; a link to a plain file reads as ever.
TEST(SystemCalendarImport, AFileThatLeadsToAFifoIsPassedOver)
{
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    OpenWatch watch(elsewhere.path());
    const auto event = [](const char *uid, const char *title) {
        return calendar((QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nSUMMARY:" + title
                         + "\r\nDTSTART:20250303T090000Z\r\nDTEND:20250303T091500Z\r\nEND:VEVENT\r\n")
                            .constData());
    };
    const QString fifo = watch.fifo(QStringLiteral("ghost"), event("ghost", "Ghost"));
    const QString linked = watch.file(QStringLiteral("linked"), event("linked", "Linked"));
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/work")));
    QFile standup(root + QStringLiteral("/work/standup.ics"));
    ASSERT_TRUE(standup.open(QIODevice::WriteOnly));
    standup.write(event("standup", "Stand-up"));
    standup.close();
    ASSERT_TRUE(QFile::link(fifo, root + QStringLiteral("/work/ghost.ics")));
    ASSERT_TRUE(QFile::link(fifo, root + QStringLiteral("/work/displayname")));
    ASSERT_TRUE(QFile::link(linked, root + QStringLiteral("/work/linked.ics")));

    VdirCalendarStore store(root);
    const auto calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars[0].title, QStringLiteral("work"));
    QStringList titles;
    for (const CalendarStore::Event &e : store.events(windowStart, windowEnd, {QStringLiteral("work")}))
        titles.append(e.title);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Linked"), QStringLiteral("Stand-up")}));
    EXPECT_EQ(store.event(QStringLiteral("work/ghost")), std::nullopt);
    EXPECT_EQ(store.event(QStringLiteral("work/linked"))->title, QStringLiteral("Linked"));
}

} // namespace
