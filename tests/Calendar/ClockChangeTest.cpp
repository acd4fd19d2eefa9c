// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Local times around a change of clocks, read as calendar programs read them: a time the change
// skips moves forward by the gap, a time that occurs twice is the first one, and every
// occurrence of a rule keeps its local time. Each zone is named in the file (with and without
// the file's own VTIMEZONE, and under a name only that VTIMEZONE explains), so the results hold
// whatever zone the tests run in. The expected instants were worked out with Python's zoneinfo
// (fold=0), which reads local times this way.
#include "ICalendarSamples.h"
#include "OccurrenceStarts.h"
#include "Platform/ICalendarFile.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace clockchange {

// Santiago as calendar programs embed it. It changes at midnight: on the first Sunday of
// September 00:00 becomes 01:00, on the first Sunday of April 24:00 becomes 23:00.
constexpr const char *santiagoZone = "BEGIN:VTIMEZONE\r\nTZID:America/Santiago\r\n"
                                     "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0300\r\nTZNAME:-03\r\n"
                                     "DTSTART:19700906T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=9;BYDAY=1SU\r\nEND:DAYLIGHT\r\n"
                                     "BEGIN:STANDARD\r\nTZOFFSETFROM:-0300\r\nTZOFFSETTO:-0400\r\nTZNAME:-04\r\n"
                                     "DTSTART:19700405T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\nEND:STANDARD\r\n"
                                     "END:VTIMEZONE\r\n";

struct Zone
{
    const char *tzid;
    const char *definition;
};

const Zone newYork{"America/New_York", newYorkZone};
const Zone berlin{"Europe/Berlin", berlinZone};
const Zone santiago{"America/Santiago", santiagoZone};

// How a file names an event's zone: by its name alone, which the system's time-zone database
// knows; by that name beside the zone's definition; or by a name the database does not know,
// which only the file's definition explains.
enum class Form { systemZone, systemZoneBesideDefinition, definitionOnly };

// The event `lines` (with "TZID" standing for the zone's name) in a file of the given form.
QByteArray file(const Zone &zone, Form form, QByteArray lines)
{
    const QByteArray name = form == Form::definitionOnly ? QByteArray("Custom/") + zone.tzid : QByteArray(zone.tzid);
    lines.replace("TZID", "TZID=" + name);
    const QByteArray definition = form == Form::systemZone
                                      ? QByteArray()
                                      : QByteArray(zone.definition).replace(QByteArray("TZID:") + zone.tzid, "TZID:" + name);
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n") + definition
           + "BEGIN:VEVENT\r\nUID:clock\r\nSUMMARY:Clock\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

QList<CalendarStore::Event> read(const QByteArray &bytes, const QDateTime &from, const QDateTime &to)
{
    return ICalendarFile::occurrences(bytes, QStringLiteral("personal/clock"), from, to);
}

// Every way of naming each zone.
template <typename Check>
void inEveryForm(Check check)
{
    for (Form form : {Form::systemZone, Form::systemZoneBesideDefinition, Form::definitionOnly}) {
        SCOPED_TRACE(form == Form::systemZone                   ? "zone from the system"
                     : form == Form::systemZoneBesideDefinition ? "zone from the system, defined in the file too"
                                                                : "zone defined in the file only");
        check(form);
    }
}

TEST(ClockChange, ASingleLocalTimeIsReadAsCalendarsReadIt)
{
    struct Case
    {
        const char *what;
        Zone zone;
        const char *local;
        QDateTime expected;
    };
    const Case cases[] = {
        {"New York, skipped 02:30 is 03:30 EDT", newYork, "20250309T023000", utc(2025, 3, 9, 7, 30)},
        {"New York, 03:00 just after the gap", newYork, "20250309T030000", utc(2025, 3, 9, 7)},
        {"New York, 01:59 just before the gap", newYork, "20250309T015900", utc(2025, 3, 9, 6, 59)},
        {"New York, doubled 01:30 is the first (EDT)", newYork, "20251102T013000", utc(2025, 11, 2, 5, 30)},
        {"New York, 02:00 after the repeat", newYork, "20251102T020000", utc(2025, 11, 2, 7)},
        {"Berlin, skipped 02:30 is 03:30 CEST", berlin, "20250330T023000", utc(2025, 3, 30, 1, 30)},
        {"Berlin, doubled 02:30 is the first (CEST)", berlin, "20251026T023000", utc(2025, 10, 26, 0, 30)},
        {"Berlin, 03:00 after the repeat", berlin, "20251026T030000", utc(2025, 10, 26, 2)},
        {"Santiago, skipped 00:30 is 01:30", santiago, "20250907T003000", utc(2025, 9, 7, 4, 30)},
        {"Santiago, skipped midnight is 01:00", santiago, "20250907T000000", utc(2025, 9, 7, 4)},
        {"Santiago, doubled 23:30 is the first (-03)", santiago, "20250405T233000", utc(2025, 4, 6, 2, 30)},
        {"Santiago, the doubled hour begins at 23:00", santiago, "20250405T230000", utc(2025, 4, 6, 2)},
        {"Santiago, 00:30 after the repeat", santiago, "20250406T003000", utc(2025, 4, 6, 4, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inEveryForm([&](Form form) {
            const QByteArray bytes = file(c.zone, form, QByteArray("DTSTART;TZID:") + c.local + "\r\nDURATION:PT1H\r\n");
            const auto events = read(bytes, utc(2025, 1, 1, 0), utc(2026, 1, 1, 0));
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].startDate.toUTC(), c.expected);
            EXPECT_EQ(events[0].startDate.secsTo(events[0].endDate), 3600);
            const auto main = ICalendarFile::readMain(bytes);
            ASSERT_TRUE(main);
            EXPECT_EQ(main->startDate.toUTC(), c.expected);
        });
        // A floating time is read on the system's clock, the same way, when that clock is this zone's.
        if (QTimeZone::systemTimeZoneId() == c.zone.tzid) {
            QByteArray floating = file(c.zone, Form::systemZone, QByteArray("DTSTART:") + c.local + "\r\n");
            const auto main = ICalendarFile::readMain(floating);
            ASSERT_TRUE(main);
            EXPECT_EQ(main->startDate.toUTC(), c.expected);
        }
    }
}

TEST(ClockChange, EachOccurrenceOfARuleKeepsItsLocalTime)
{
    struct Case
    {
        const char *what;
        Zone zone;
        const char *lines;
        QDateTime from, to;
        QList<QDateTime> expected;
    };
    const QList<QDateTime> newYorkSpring{utc(2025, 3, 8, 7, 30), utc(2025, 3, 9, 7, 30), utc(2025, 3, 10, 6, 30),
                                         utc(2025, 3, 11, 6, 30)};
    const Case cases[] = {
        {"New York, daily 02:30 across the gap", newYork, "DTSTART;TZID:20250301T023000\r\nRRULE:FREQ=DAILY\r\n",
         utc(2025, 3, 8, 0), utc(2025, 3, 12, 0), newYorkSpring},
        {"New York, the same rule begun in 2000", newYork, "DTSTART;TZID:20000101T023000\r\nRRULE:FREQ=DAILY\r\n",
         utc(2025, 3, 8, 0), utc(2025, 3, 12, 0), newYorkSpring},
        {"New York, counted rule begun in 2000", newYork,
         "DTSTART;TZID:20000101T023000\r\nRRULE:FREQ=DAILY;COUNT=100000\r\n", utc(2025, 3, 8, 0), utc(2025, 3, 12, 0),
         newYorkSpring},
        {"New York, daily 01:30 across the repeat", newYork, "DTSTART;TZID:20251025T013000\r\nRRULE:FREQ=DAILY\r\n",
         utc(2025, 11, 1, 0), utc(2025, 11, 4, 0),
         {utc(2025, 11, 1, 5, 30), utc(2025, 11, 2, 5, 30), utc(2025, 11, 3, 6, 30)}},
        {"New York, weekly on Sundays 02:30", newYork, "DTSTART;TZID:20250223T023000\r\nRRULE:FREQ=WEEKLY;BYDAY=SU\r\n",
         utc(2025, 3, 1, 0), utc(2025, 3, 20, 0),
         {utc(2025, 3, 2, 7, 30), utc(2025, 3, 9, 7, 30), utc(2025, 3, 16, 6, 30)}},
        {"New York, UNTIL the instant of the skipped time", newYork,
         "DTSTART;TZID:20250307T023000\r\nRRULE:FREQ=DAILY;UNTIL=20250309T073000Z\r\n", utc(2025, 3, 1, 0),
         utc(2025, 4, 1, 0), {utc(2025, 3, 7, 7, 30), utc(2025, 3, 8, 7, 30), utc(2025, 3, 9, 7, 30)}},
        {"Berlin, daily 02:30 across the gap", berlin, "DTSTART;TZID:20250328T023000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n",
         utc(2025, 3, 1, 0), utc(2025, 4, 30, 0),
         {utc(2025, 3, 28, 1, 30), utc(2025, 3, 29, 1, 30), utc(2025, 3, 30, 1, 30), utc(2025, 3, 31, 0, 30)}},
        {"Berlin, daily 02:30 across the repeat", berlin, "DTSTART;TZID:20251025T023000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n",
         utc(2025, 10, 1, 0), utc(2025, 11, 30, 0),
         {utc(2025, 10, 25, 0, 30), utc(2025, 10, 26, 0, 30), utc(2025, 10, 27, 1, 30)}},
        {"Santiago, daily 00:30 across the midnight gap", santiago,
         "DTSTART;TZID:20250906T003000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n", utc(2025, 9, 1, 0), utc(2025, 9, 30, 0),
         {utc(2025, 9, 6, 4, 30), utc(2025, 9, 7, 4, 30), utc(2025, 9, 8, 3, 30)}},
        {"Santiago, daily 23:30 across the repeat", santiago,
         "DTSTART;TZID:20250404T233000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n", utc(2025, 4, 1, 0), utc(2025, 4, 30, 0),
         {utc(2025, 4, 5, 2, 30), utc(2025, 4, 6, 2, 30), utc(2025, 4, 7, 3, 30)}},
        {"Santiago, RDATE at the skipped midnight", santiago,
         "DTSTART;TZID:20250901T000000\r\nRDATE;TZID:20250907T000000\r\n", utc(2025, 9, 1, 0), utc(2025, 9, 30, 0),
         {utc(2025, 9, 1, 4), utc(2025, 9, 7, 4)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inEveryForm([&](Form form) {
            EXPECT_EQ(occurrenceStarts(read(file(c.zone, form, c.lines), c.from, c.to)), c.expected);
        });
    }
}

TEST(ClockChange, ExceptionsAtSkippedOrDoubledTimesNameTheirOccurrence)
{
    struct Case
    {
        const char *what;
        Zone zone;
        const char *lines;
        QList<QDateTime> expected;
    };
    const Case cases[] = {
        {"New York, EXDATE at the skipped 02:30", newYork,
         "DTSTART;TZID:20250308T023000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;TZID:20250309T023000\r\n",
         {utc(2025, 3, 8, 7, 30), utc(2025, 3, 10, 6, 30)}},
        {"New York, EXDATE at the doubled 01:30", newYork,
         "DTSTART;TZID:20251101T013000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;TZID:20251102T013000\r\n",
         {utc(2025, 11, 1, 5, 30), utc(2025, 11, 3, 6, 30)}},
        {"Berlin, EXDATE at the skipped 02:30", berlin,
         "DTSTART;TZID:20250329T023000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;TZID:20250330T023000\r\n",
         {utc(2025, 3, 29, 1, 30), utc(2025, 3, 31, 0, 30)}},
        {"Santiago, EXDATE at the skipped midnight", santiago,
         "DTSTART;TZID:20250906T000000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;TZID:20250907T000000\r\n",
         {utc(2025, 9, 6, 4), utc(2025, 9, 8, 3)}},
        {"Santiago, EXDATE at the doubled 23:00", santiago,
         "DTSTART;TZID:20250404T230000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;TZID:20250405T230000\r\n",
         {utc(2025, 4, 5, 2), utc(2025, 4, 7, 3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inEveryForm([&](Form form) {
            EXPECT_EQ(occurrenceStarts(read(file(c.zone, form, c.lines), utc(2025, 1, 1, 0), utc(2026, 1, 1, 0))), c.expected);
        });
    }
    // A moved occurrence whose RECURRENCE-ID names the skipped time takes that occurrence's place.
    inEveryForm([&](Form form) {
        QByteArray bytes = file(newYork, form, "DTSTART;TZID:20250308T023000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n");
        bytes.replace("END:VCALENDAR", "BEGIN:VEVENT\r\nUID:clock\r\nSUMMARY:Moved\r\n"
                                       "RECURRENCE-ID;TZID=America/New_York:20250309T023000\r\n"
                                       "DTSTART;TZID=America/New_York:20250309T120000\r\nDURATION:PT1H\r\n"
                                       "END:VEVENT\r\nEND:VCALENDAR");
        EXPECT_EQ(occurrenceStarts(read(bytes, utc(2025, 1, 1, 0), utc(2026, 1, 1, 0))),
                  (QList<QDateTime>{utc(2025, 3, 8, 7, 30), utc(2025, 3, 9, 16), utc(2025, 3, 10, 6, 30)}));
    });
}

TEST(ClockChange, ADurationInDaysKeepsTheLocalTimeAndOneInHoursIsExact)
{
    struct Case
    {
        const char *what;
        Zone zone;
        const char *lines;
        QList<std::pair<QDateTime, QDateTime>> expected; // start and end of each occurrence
    };
    const Case cases[] = {
        {"New York, one day over the gap is 23 hours", newYork, "DTSTART;TZID:20250308T120000\r\nDURATION:P1D\r\n",
         {{utc(2025, 3, 8, 17), utc(2025, 3, 9, 16)}}},
        {"New York, 24 hours over the gap", newYork, "DTSTART;TZID:20250308T120000\r\nDURATION:PT24H\r\n",
         {{utc(2025, 3, 8, 17), utc(2025, 3, 9, 17)}}},
        {"New York, a day and an hour over the repeat", newYork, "DTSTART;TZID:20251101T120000\r\nDURATION:P1DT1H\r\n",
         {{utc(2025, 11, 1, 16), utc(2025, 11, 2, 18)}}},
        {"Berlin, a week over the gap, weekly", berlin,
         "DTSTART;TZID:20250323T090000\r\nDURATION:P1W\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n",
         {{utc(2025, 3, 23, 8), utc(2025, 3, 30, 7)}, {utc(2025, 3, 30, 7), utc(2025, 4, 6, 7)}}},
        {"Santiago, one day over the midnight repeat", santiago, "DTSTART;TZID:20250405T120000\r\nDURATION:P1D\r\n",
         {{utc(2025, 4, 5, 15), utc(2025, 4, 6, 16)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inEveryForm([&](Form form) {
            auto events = read(file(c.zone, form, c.lines), utc(2025, 1, 1, 0), utc(2026, 1, 1, 0));
            std::sort(events.begin(), events.end(),
                      [](const CalendarStore::Event &a, const CalendarStore::Event &b) { return a.startDate < b.startDate; });
            QList<std::pair<QDateTime, QDateTime>> got;
            for (const CalendarStore::Event &e : events)
                got.append({e.startDate.toUTC(), e.endDate.toUTC()});
            EXPECT_EQ(got, c.expected);
        });
    }
}

// A zone the system's time-zone database knows is read by the database's rules, whatever the
// file's definition says: khal's puts New York's spring change an hour late, so read literally a
// 03:15 event would show at 04:15. A name the database does not know is read by the file's
// definition, as it stands.
TEST(ClockChange, AZoneTheSystemKnowsFollowsItsRulesNotTheFilesDefinition)
{
    const auto khalFile = [](const QByteArray &tzid, const QByteArray &events) {
        QByteArray zone(khalNewYorkZone);
        zone.replace("TZID:America/New_York", "TZID:" + tzid);
        QByteArray body = events;
        body.replace("TZID", "TZID=" + tzid);
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PIMUTILS.ORG//NONSGML khal / icalendar //EN\r\n" + zone
               + body + "END:VCALENDAR\r\n";
    };
    const QByteArray afterTheChange = "BEGIN:VEVENT\r\nSUMMARY:Lab\r\nDTSTART;TZID:20250309T031500\r\n"
                                      "DTEND;TZID:20250309T041500\r\nDTSTAMP:20250301T120000Z\r\nUID:lab@khal\r\nEND:VEVENT\r\n";
    const QByteArray acrossTheGap = "BEGIN:VEVENT\r\nSUMMARY:Study\r\nDTSTART;TZID:20250309T023000\r\n"
                                    "DTEND;TZID:20250309T034500\r\nDTSTAMP:20250301T120000Z\r\nUID:study@khal\r\nEND:VEVENT\r\n";
    const QByteArray daily = "BEGIN:VEVENT\r\nSUMMARY:Run\r\nDTSTART;TZID:20250307T031500\r\nDURATION:PT30M\r\n"
                             "RRULE:FREQ=DAILY;COUNT=4\r\nDTSTAMP:20250301T120000Z\r\nUID:run@khal\r\nEND:VEVENT\r\n";
    using Spans = QList<std::pair<QDateTime, QDateTime>>;
    struct Case
    {
        const char *what;
        QByteArray tzid;
        QByteArray events;
        Spans expected; // start and end of each occurrence, in start order
    };
    const Case cases[] = {
        {"03:15 to 04:15 after the spring change", "America/New_York", afterTheChange,
         {{utc(2025, 3, 9, 7, 15), utc(2025, 3, 9, 8, 15)}}},
        {"02:30 (skipped) to 03:45", "America/New_York", acrossTheGap, {{utc(2025, 3, 9, 7, 30), utc(2025, 3, 9, 7, 45)}}},
        {"daily at 03:15 across the change", "America/New_York", daily,
         {{utc(2025, 3, 7, 8, 15), utc(2025, 3, 7, 8, 45)},
          {utc(2025, 3, 8, 8, 15), utc(2025, 3, 8, 8, 45)},
          {utc(2025, 3, 9, 7, 15), utc(2025, 3, 9, 7, 45)},
          {utc(2025, 3, 10, 7, 15), utc(2025, 3, 10, 7, 45)}}},
        {"an alias the database knows", "US/Eastern", afterTheChange, {{utc(2025, 3, 9, 7, 15), utc(2025, 3, 9, 8, 15)}}},
        {"a Windows name", "Eastern Standard Time", afterTheChange, {{utc(2025, 3, 9, 7, 15), utc(2025, 3, 9, 8, 15)}}},
        // Only the file explains this name: its definition holds, the late change included.
        {"02:30 to 03:45, a name only the file defines", "Custom/America/New_York", acrossTheGap,
         {{utc(2025, 3, 9, 7, 30), utc(2025, 3, 9, 8, 45)}}},
        {"daily, a name only the file defines", "Custom/America/New_York", daily,
         {{utc(2025, 3, 7, 8, 15), utc(2025, 3, 7, 8, 45)},
          {utc(2025, 3, 8, 8, 15), utc(2025, 3, 8, 8, 45)},
          {utc(2025, 3, 9, 8, 15), utc(2025, 3, 9, 8, 45)},
          {utc(2025, 3, 10, 7, 15), utc(2025, 3, 10, 7, 45)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = khalFile(c.tzid, c.events);
        auto events = read(bytes, utc(2025, 3, 1, 0), utc(2025, 4, 1, 0));
        std::sort(events.begin(), events.end(),
                  [](const CalendarStore::Event &a, const CalendarStore::Event &b) { return a.startDate < b.startDate; });
        Spans got;
        for (const CalendarStore::Event &e : events)
            got.append({e.startDate.toUTC(), e.endDate.toUTC()});
        EXPECT_EQ(got, c.expected);
        const auto main = ICalendarFile::readMain(bytes);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->startDate.toUTC(), c.expected.front().first);
    }
}

// A zone is read by its rules in every year, also one only the file defines: an event begun years
// before the window keeps its local time, and a DURATION of a day ends at the same local time on
// the day the clocks change (Saturday 10:00 CET to Sunday 10:00 CEST, 23 hours).
TEST(ClockChange, ARuleBegunYearsAgoKeepsItsZoneInEveryYear)
{
    using Spans = QList<std::pair<QDateTime, QDateTime>>;
    inEveryForm([](Form form) {
        const QByteArray bytes = file(berlin, form, "DTSTART;TZID:20100327T100000\r\nDURATION:P1D\r\nRRULE:FREQ=WEEKLY\r\n");
        Spans got;
        for (const CalendarStore::Event &e : read(bytes, utc(2025, 3, 20, 0), utc(2025, 4, 1, 0)))
            got.append({e.startDate.toUTC(), e.endDate.toUTC()});
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (Spans{{utc(2025, 3, 22, 9), utc(2025, 3, 23, 9)}, {utc(2025, 3, 29, 9), utc(2025, 3, 30, 8)}}));
        // The first occurrence, on 2010's day of the change.
        const auto main = ICalendarFile::readMain(bytes);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->startDate.toUTC(), utc(2010, 3, 27, 9));
        EXPECT_EQ(main->endDate.toUTC(), utc(2010, 3, 28, 8));
    });
}

} // namespace clockchange
