// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Rules with COUNT that began long before the window: worked out from near the window where each
// period holds as many occurrences, with the occurrences skipped taken off the COUNT, so that
// what the window shows is what a reading from DTSTART on gives.
#include "ICalendarSamples.h"
#include "OccurrenceStarts.h"
#include "Platform/ICalendarFile.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace countedrecurrence {

QByteArray calendar(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

QByteArray event(const QByteArray &lines)
{
    return calendar("BEGIN:VEVENT\r\nUID:counted\r\nSUMMARY:Counted\r\n" + lines + "END:VEVENT\r\n");
}

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

QByteArray stamp(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

struct Reading
{
    QList<CalendarStore::Event> events;
    bool cutShort = false;
    qint64 milliseconds = 0;
};

Reading read(const QByteArray &file, const QDateTime &start, const QDateTime &end)
{
    Reading out;
    QElapsedTimer timer;
    timer.start();
    out.events = ICalendarFile::occurrences(file, QStringLiteral("personal/counted"), start, end, &out.cutShort);
    out.milliseconds = timer.elapsed();
    return out;
}

bool overlaps(const CalendarStore::Event &e, const QDateTime &start, const QDateTime &end)
{
    if (e.startDate >= end)
        return false;
    if (e.isAllDay)
        return e.endDate.date().addDays(1).startOfDay() > start;
    return e.startDate == e.endDate ? e.startDate >= start : e.endDate > start;
}

// Each occurrence as identifier, start and end, in start order.
QStringList described(const QList<CalendarStore::Event> &events, const QDateTime &start, const QDateTime &end)
{
    QList<CalendarStore::Event> kept;
    for (const CalendarStore::Event &e : events) {
        if (overlaps(e, start, end))
            kept.append(e);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.startDate < b.startDate; });
    QStringList out;
    for (const CalendarStore::Event &e : kept)
        out.append(e.id + QLatin1Char(' ') + e.startDate.toUTC().toString(Qt::ISODate) + QLatin1Char(' ')
                   + e.endDate.toUTC().toString(Qt::ISODate));
    return out;
}

const QDateTime windowStart = utc(2025, 2, 1);
const QDateTime windowEnd = utc(2025, 5, 1);

// Every rule, read for a window years after its DTSTART, gives exactly what the same rule read
// from its DTSTART on gives in that window (each rule ends after fewer than 200,000 occurrences,
// so the reading from DTSTART is whole).
TEST(CountedRecurrence, AWindowLongAfterDtstartShowsWhatCountingFromDtstartGives)
{
    struct Case
    {
        const char *what;
        QByteArray lines; // DTSTART, DTEND, RRULE, EXDATE, RDATE
        QDateTime start = windowStart;
        QDateTime end = windowEnd;
        QByteArray zone = {};
    };
    const QDateTime secondsStart = windowStart.addSecs(-180000);
    const Case cases[] = {
        // The COUNT runs out 10,000 seconds into the three-hour window.
        {"every second", "DTSTART:" + stamp(secondsStart) + "\r\nRRULE:FREQ=SECONDLY;COUNT=190000\r\n", windowStart,
         windowStart.addSecs(3 * 3600)},
        {"every 7 seconds", "DTSTART:" + stamp(windowStart.addSecs(-7 * 50000)) + "\r\nRRULE:FREQ=SECONDLY;INTERVAL=7;COUNT=60000\r\n",
         windowStart, windowStart.addDays(1)},
        {"every second at second 0 (not as many in every period)",
         "DTSTART:20241201T000000Z\r\nRRULE:FREQ=SECONDLY;BYSECOND=0;COUNT=100000\r\n"},
        {"every minute, ending in the window", "DTSTART:" + stamp(windowStart.addDays(-100)) + "\r\nRRULE:FREQ=MINUTELY;COUNT=150000\r\n"},
        {"every 13 minutes at seconds 30 and 0, from second 10",
         "DTSTART:20241101T080710Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=13;BYSECOND=30,0;COUNT=30000\r\n"},
        {"hourly since 2018", "DTSTART:20180304T050607Z\r\nRRULE:FREQ=HOURLY;COUNT=100000\r\n"},
        {"every 5 hours at :50 and :10, twice a minute, from :20",
         "DTSTART:20100601T072000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=5;BYMINUTE=50,10;BYSECOND=0,30;COUNT=150000\r\n"},
        {"90 minutes every hour, one reaching into the window",
         "DTSTART:20190101T000000Z\r\nDTEND:20190101T013000Z\r\nRRULE:FREQ=HOURLY;COUNT=100000\r\n"},
        {"hourly with exceptions and extra dates",
         "DTSTART:20180101T000000Z\r\nRRULE:FREQ=HOURLY;COUNT=100000\r\n"
         "EXDATE:20180101T030000Z,20250301T120000Z\r\nEXDATE:20250415T000000Z\r\nRDATE:20250302T123000Z\r\n"},
        {"hourly in New York across the change to summer time",
         "DTSTART;TZID=America/New_York:20240101T003000\r\nRRULE:FREQ=HOURLY;COUNT=20000\r\n", windowStart, windowEnd,
         newYorkZone},
        {"twice a day at two quarter hours each, from noon",
         "DTSTART:20000101T120000Z\r\nRRULE:FREQ=DAILY;BYHOUR=17,8;BYMINUTE=0,45;COUNT=40000\r\n"},
        {"every third day since 1990", "DTSTART:19900101T093000Z\r\nRRULE:FREQ=DAILY;INTERVAL=3;COUNT=5000\r\n"},
        {"every weekday (not as many in every day)",
         "DTSTART:19900101T080000Z\r\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=10000\r\n"},
        {"all day, daily since 1980", "DTSTART;VALUE=DATE:19800101\r\nRRULE:FREQ=DAILY;COUNT=20000\r\n"},
        {"all day, two days long, every other day",
         "DTSTART;VALUE=DATE:19950301\r\nDTEND;VALUE=DATE:19950303\r\nRRULE:FREQ=DAILY;INTERVAL=2;COUNT=8000\r\n"},
        {"every other Tuesday and Thursday", "DTSTART:20010102T150000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=2000\r\n"},
        {"weekends and Mondays, weeks from Sunday, from a Wednesday",
         "DTSTART:20000105T120000Z\r\nRRULE:FREQ=WEEKLY;WKST=SU;BYDAY=SU,MO,SA;BYHOUR=18,9;COUNT=20000\r\n"},
        {"all day, Mondays and Fridays", "DTSTART;VALUE=DATE:19990104\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,FR;COUNT=3000\r\n"},
        {"Wednesday and Saturday mornings in New York",
         "DTSTART;TZID=America/New_York:20000105T093000\r\nDTEND;TZID=America/New_York:20000105T103000\r\n"
         "RRULE:FREQ=WEEKLY;BYDAY=WE,SA;COUNT=3000\r\n",
         windowStart, windowEnd, newYorkZone},
        {"monthly on the 1st and the 15th", "DTSTART:19900101T100000Z\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=1000\r\n"},
        {"yearly on the second Sunday of March", "DTSTART:19900311T100000Z\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU;COUNT=100\r\n",
         utc(2024, 1, 1), utc(2026, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = calendar(c.zone + "BEGIN:VEVENT\r\nUID:counted\r\nSUMMARY:Counted\r\n" + c.lines + "END:VEVENT\r\n");
        const Reading near = read(file, c.start, c.end);
        const Reading whole = read(file, utc(1979, 1, 1), c.end);
        std::printf("[     TIME ] %s: %lld in the window in %lld ms; from DTSTART on, %lld in %lld ms\n", c.what,
                    qlonglong(near.events.size()), qlonglong(near.milliseconds), qlonglong(whole.events.size()),
                    qlonglong(whole.milliseconds));
        ASSERT_FALSE(whole.cutShort);
        EXPECT_FALSE(near.cutShort);
        const QStringList expected = described(whole.events, c.start, c.end);
        ASSERT_FALSE(expected.isEmpty());
        const QStringList found = described(near.events, c.start, c.end);
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(described(near.events, c.start, c.end).size(), near.events.size()) << "an occurrence outside the window";
    }
}

// An hourly rule of 300,000 occurrences from 2000 on runs until 2034; the window shows its hours
// and, where its COUNT runs out, exactly its last ones. EXDATE takes occurrences away after the
// count (the rule still ends on its 300,000th) and RDATE adds to it.
TEST(CountedRecurrence, ALongCountedRuleShowsItsOccurrencesUpToItsLast)
{
    const QDateTime first = utc(2000, 1, 1);
    const QDateTime last = first.addSecs(qint64(299999) * 3600);
    ASSERT_EQ(last, utc(2034, 3, 22, 23));
    const QByteArray rule = "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY;COUNT=300000\r\n";
    const auto hours = [](const QDateTime &from, const QDateTime &to) {
        QList<QDateTime> out;
        for (QDateTime t = from; t <= to; t = t.addSecs(3600))
            out.append(t);
        return out;
    };
    struct Case
    {
        const char *what;
        QByteArray lines;
        QDateTime start;
        QDateTime end;
        QList<QDateTime> expected;
    };
    const Case cases[] = {
        {"the shown window", rule, windowStart, windowEnd, hours(windowStart, windowEnd.addSecs(-3600))},
        {"a window over the last occurrences", rule, last.addSecs(-7200), last.addSecs(7200), hours(last.addSecs(-7200), last)},
        {"a window of the last second", rule, last, last.addSecs(1), {last}},
        {"a window just after the last", rule, last.addSecs(1), last.addDays(1), {}},
        {"a window ending at the last", rule, last.addDays(-1), last, hours(last.addDays(-1), last.addSecs(-3600))},
        {"exceptions before and in the window, an extra date after the last",
         rule + "EXDATE:20000101T050000Z\r\nEXDATE:" + stamp(last.addSecs(-3600)) + "\r\nRDATE:" + stamp(last.addSecs(1800)) + "\r\n",
         last.addSecs(-7200), last.addSecs(7200), {last.addSecs(-7200), last, last.addSecs(1800)}},
        {"an exception of DTSTART", rule + "EXDATE:20000101T000000Z\r\n", last.addSecs(-3600), last.addDays(1),
         {last.addSecs(-3600), last}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reading near = read(event(c.lines), c.start, c.end);
        std::printf("[     TIME ] hourly, COUNT=300000, %s: %lld occurrences in %lld ms\n", c.what,
                    qlonglong(near.events.size()), qlonglong(near.milliseconds));
        EXPECT_FALSE(near.cutShort);
        EXPECT_EQ(occurrenceStarts(near.events), c.expected);
    }
}

// A rule whose periods differ (here a daily rule of seven weekdays and 24 hours) is still counted
// from DTSTART, up to 200,000 occurrences: one of exactly 200,000 is shown whole and not said to
// be cut short; one of 200,001 is.
TEST(CountedRecurrence, OnlyARuleThatGivesMoreThanTheCapIsCutShort)
{
    QByteArray hoursList = "0";
    for (int h = 1; h < 24; ++h)
        hoursList += "," + QByteArray::number(h);
    const QDateTime last = utc(2000, 1, 1).addSecs(qint64(199999) * 3600);
    for (const int count : {200000, 200001}) {
        SCOPED_TRACE(count);
        const QByteArray file = event("DTSTART:20000101T000000Z\r\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=" + hoursList
                                      + ";COUNT=" + QByteArray::number(count) + "\r\n");
        const Reading near = read(file, last.addDays(-1), last.addDays(1));
        std::printf("[     TIME ] hourly as a daily rule, COUNT=%d: %lld occurrences in %lld ms\n", count,
                    qlonglong(near.events.size()), qlonglong(near.milliseconds));
        EXPECT_EQ(near.cutShort, count > 200000);
        const QList<QDateTime> found = occurrenceStarts(near.events);
        ASSERT_EQ(found.size(), 25);
        EXPECT_EQ(found.first(), last.addDays(-1));
        EXPECT_EQ(found.last(), last);
    }
}

// The times of a period come in time order whatever order the rule lists them in, so the first
// one past the window's end leaves none of the window's out.
TEST(CountedRecurrence, TimesListedOutOfOrderAreAllShownUpToTheWindowsEnd)
{
    const QDateTime end = utc(2025, 3, 10, 12);
    const Reading near = read(event("DTSTART:20250301T000000Z\r\nRRULE:FREQ=DAILY;BYHOUR=17,9\r\n"), utc(2025, 3, 9), end);
    EXPECT_EQ(occurrenceStarts(near.events), (QList<QDateTime>{utc(2025, 3, 9, 9), utc(2025, 3, 9, 17), utc(2025, 3, 10, 9)}));
}

} // namespace countedrecurrence
