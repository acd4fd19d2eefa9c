// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every relative time of the app reads in one of two styles, named days or a duration, both on
// the calendar rather than in blocks of 24 hours, and every one of them moves on with one shared
// clock: a text shown at "just now" does not stay there, nor one that says "yesterday" at midnight.
#include "Ui/RelativeDateFormatter.h"

#include "support/LogCapture.h"
#include "support/Sentinels.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-12T12:00:00Z"), Qt::ISODate);

TEST(RelativeDateFormatter, WritesTheDistanceInWordsInItsLargestWholeUnit)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "now"},
        {-1, "1 second ago"},
        {-58, "58 seconds ago"},
        {30, "in 30 seconds"},
        {-60, "1 minute ago"},
        {-119, "1 minute ago"},
        {-16 * 60, "16 minutes ago"},
        {3599, "in 59 minutes"},
        {-3600, "1 hour ago"},
        {3 * 3600, "in 3 hours"},
        {-86399, "23 hours ago"},
        {-86400, "yesterday"},
        {86400, "tomorrow"},
        {-2 * 86400, "2 days ago"},
        {6 * 86400, "in 6 days"},
        {-7 * 86400, "last week"},
        {8 * 86400, "next week"},
        {-14 * 86400, "2 weeks ago"},
        {29 * 86400, "in 4 weeks"},
        {-30 * 86400, "last month"},
        {-40 * 86400, "2 months ago"}, // January 31st, from March 12th
        {90 * 86400, "in 3 months"},
        {-365 * 86400, "last year"},
        {400 * 86400, "next year"},
        {-3 * 365 * 86400LL, "3 years ago"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(RelativeDateFormatter::format(base.addSecs(seconds), base), QString::fromLatin1(expected)) << seconds;

    EXPECT_EQ(RelativeDateFormatter::format(QDateTime(), base), QString());
    EXPECT_EQ(RelativeDateFormatter::format(base, QDateTime()), QString());
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    EXPECT_EQ(formatter.text(std::nan(""), base), QString());
    EXPECT_EQ(formatter.text(double(base.addSecs(-300).toMSecsSinceEpoch()), base), QStringLiteral("5 minutes ago"));
}

// "Last synced …", "Last sync" and "Synced …": no count of seconds within the first minute.
TEST(RelativeDateFormatter, ElapsedTimeIsJustNowForTheFirstMinute)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "just now"},          {58, "just now"},         {60, "1 minute ago"},
        {2 * 60, "2 minutes ago"}, {16 * 60, "16 minutes ago"}, {86400, "yesterday"},
        {-300, "just now"}, // a clock set back
    };
    for (const auto &[secondsAgo, expected] : cases)
        EXPECT_EQ(RelativeDateFormatter::elapsed(base.addSecs(-secondsAgo), base), QString::fromLatin1(expected))
            << secondsAgo;
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    EXPECT_EQ(formatter.elapsedText(std::nan(""), base), QString());
}

// A text bound to the shared clock follows it; every engine reads the same clock.
TEST(RelativeDateFormatter, BoundTextsMoveOnWithTheSharedClock)
{
    QDateTime now = base;
    RelativeDateFormatter &clock = RelativeDateFormatter::shared();
    clock.setClockForTesting([&now] { return now; });
    const auto restore = qScopeGuard([&clock] { clock.setClockForTesting({}); });
    ASSERT_EQ(clock.now(), base);

    const QByteArray qml = R"(import QtQml
import Vemparisto.Ui
QtObject {
    property double lastSync: 0
    readonly property string text: RelativeDate.elapsedText(lastSync, RelativeDate.now)
})";
    QQmlEngine firstEngine, secondEngine;
    std::unique_ptr<QObject> first, second;
    for (auto [engine, object] : {std::pair{&firstEngine, &first}, std::pair{&secondEngine, &second}}) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/RelativeTimeProbe.qml")));
        object->reset(component.create());
        ASSERT_TRUE(*object) << component.errorString().toStdString();
        (*object)->setProperty("lastSync", double(base.addSecs(-58).toMSecsSinceEpoch()));
    }
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("just now"));

    QSignalSpy ticks(&clock, &RelativeDateFormatter::nowChanged);
    now = base.addSecs(75);
    clock.tick();
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("2 minutes ago"));
    EXPECT_EQ(second->property("text").toString(), QStringLiteral("2 minutes ago"));

    // A tick that finds the same time changes nothing.
    clock.tick();
    EXPECT_EQ(ticks.count(), 1);

    now = base.addSecs(16 * 60);
    clock.tick();
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("16 minutes ago"));
}

// A wall-clock time ("2025-12-15T20:00") in `zone`, or in the system's local time without one.
QDateTime wallTime(const char *text, const std::optional<QTimeZone> &zone)
{
    const QDateTime wall = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return zone ? QDateTime(wall.date(), wall.time(), *zone) : QDateTime(wall.date(), wall.time());
}

// The zones the calendar table is read in: with and without summer time, far ahead of and behind
// UTC, Santiago (whose changes fall at midnight), Lord Howe (a half-hour change), and whatever zone
// the tests run in. None changes its clocks within the table's weeks.
QList<std::optional<QTimeZone>> tableZones()
{
    QList<std::optional<QTimeZone>> out{std::nullopt};
    for (const char *id : {"America/New_York", "Europe/Berlin", "America/Santiago", "Australia/Lord_Howe", "Asia/Kolkata",
                           "Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC"})
        out.append(QTimeZone(id));
    return out;
}

std::string zoneName(const std::optional<QTimeZone> &zone)
{
    return zone ? zone->id().toStdString() : "local time (" + QTimeZone::systemTimeZoneId().toStdString() + ")";
}

struct CalendarCase
{
    const char *what;
    const char *now;
    const char *target;
    const char *named;            // weeks from Monday
    const char *duration;
    const char *namedSundayFirst; // where the weeks from Sunday differ
};

// Mon 2025-12-15 is the table's first week; every named day is that day of the calendar, and a
// count of days falls on that very day.
const CalendarCase calendarCases[] = {
    {"Monday 20:00, Wednesday 09:00", "2025-12-15T20:00", "2025-12-17T09:00", "in 2 days", "in 1 day, 13 hours", nullptr},
    {"Monday 20:00, Saturday 22:00 before", "2025-12-15T20:00", "2025-12-13T22:00", "2 days ago", "1 day, 22 hours ago",
     nullptr},
    {"Friday 20:00, Tuesday 09:00 eleven days on", "2025-12-19T20:00", "2025-12-30T09:00", "in 2 weeks",
     "in 10 days, 13 hours", nullptr},
    {"the 15th at 22:30, the 19th", "2025-12-15T22:30", "2025-12-19T09:00", "in 4 days", "in 3 days, 10 hours", nullptr},
    {"the 15th at 22:30, the 10th", "2025-12-15T22:30", "2025-12-10T09:00", "5 days ago", "5 days, 13 hours ago", nullptr},
    // Around midnight: under a day of the calendar, hours; from there on, days.
    {"two minutes across midnight", "2025-12-15T23:59", "2025-12-16T00:01", "in 2 minutes", "in 2 minutes", nullptr},
    {"23 hours, into the next day", "2025-12-15T23:00", "2025-12-16T22:00", "in 23 hours", "in 23 hours", nullptr},
    {"a day and a half hour on", "2025-12-15T23:00", "2025-12-16T23:30", "tomorrow", "in 1 day", nullptr},
    {"an hour back across midnight", "2025-12-16T00:30", "2025-12-15T23:30", "1 hour ago", "1 hour ago", nullptr},
    {"25 hours back, two days before", "2025-12-16T00:30", "2025-12-14T23:30", "2 days ago", "1 day, 1 hour ago", nullptr},
    {"23 hours back, the day before", "2025-12-15T20:00", "2025-12-14T21:00", "23 hours ago", "23 hours ago", nullptr},
    {"seconds", "2025-12-15T12:00:00", "2025-12-15T12:00:45", "in 45 seconds", "in 45 seconds", nullptr},
    {"the same moment", "2025-12-15T12:00", "2025-12-15T12:00", "now", "now", nullptr},
    {"59 minutes back", "2025-12-15T12:00", "2025-12-15T11:01", "59 minutes ago", "59 minutes ago", nullptr},
    {"two hours and a half", "2025-12-15T09:00", "2025-12-15T11:30", "in 2 hours", "in 2 hours, 30 minutes", nullptr},
    // The week's end: the weeks of the locale.
    {"Sunday to Monday", "2025-12-21T10:00", "2025-12-22T10:00", "tomorrow", "in 1 day", nullptr},
    {"Sunday to the Monday after next", "2025-12-21T10:00", "2025-12-29T09:00", "in 2 weeks", "in 7 days, 23 hours",
     "next week"},
    {"Monday back to the Sunday before last", "2025-12-22T09:00", "2025-12-14T10:00", "2 weeks ago",
     "7 days, 23 hours ago", "last week"},
    {"Friday to Friday", "2025-12-19T12:00", "2025-12-26T12:00", "next week", "in 7 days", nullptr},
    {"Saturday to the Sunday after next", "2025-12-20T12:00", "2025-12-28T12:00", "next week", "in 8 days", "in 2 weeks"},
    // The month's and the year's end.
    {"two hours into the new year", "2025-12-31T23:00", "2026-01-01T01:00", "in 2 hours", "in 2 hours", nullptr},
    {"New Year's Eve to January 2nd", "2025-12-31T12:00", "2026-01-02T09:00", "in 2 days", "in 1 day, 21 hours", nullptr},
    {"the month's last day to the next's first", "2026-01-31T10:00", "2026-02-01T10:00", "tomorrow", "in 1 day", nullptr},
    {"a month and five days", "2026-01-20T10:00", "2026-02-25T10:00", "next month", "in 1 month, 5 days", nullptr},
    {"January 31st to March 1st", "2026-01-31T10:00", "2026-03-01T09:00", "in 2 months", "in 1 month", nullptr},
    {"back over February's end", "2026-03-01T10:00", "2026-02-27T10:00", "2 days ago", "2 days ago", nullptr},
    {"March 2nd back to January 30th", "2026-03-02T10:00", "2026-01-30T10:00", "2 months ago", "1 month, 3 days ago",
     nullptr},
    {"mid-February back to January 10th", "2026-02-15T10:00", "2026-01-10T10:00", "last month", "1 month, 5 days ago",
     nullptr},
    {"New Year's Eve to December 30th", "2025-12-31T10:00", "2026-12-30T10:00", "next year", "in 11 months, 30 days",
     nullptr},
    {"New Year's Day back to New Year's Eve", "2026-01-01T10:00", "2025-12-31T09:00", "yesterday", "1 day, 1 hour ago",
     nullptr},
    {"back to December the year before last", "2026-01-15T10:00", "2024-12-20T10:00", "2 years ago", "1 year ago",
     nullptr},
};

TEST(RelativeDateFormatter, NamesAndCountsDaysWeeksAndMonthsOfTheCalendar)
{
    const QLocale mondayFirst(QLocale::German, QLocale::Germany), sundayFirst(QLocale::English, QLocale::UnitedStates);
    ASSERT_EQ(mondayFirst.firstDayOfWeek(), Qt::Monday);
    ASSERT_EQ(sundayFirst.firstDayOfWeek(), Qt::Sunday);
    for (const std::optional<QTimeZone> &zone : tableZones()) {
        SCOPED_TRACE(zoneName(zone));
        for (const CalendarCase &c : calendarCases) {
            SCOPED_TRACE(c.what);
            const QDateTime now = wallTime(c.now, zone), target = wallTime(c.target, zone);
            EXPECT_EQ(RelativeDateFormatter::format(target, now, mondayFirst).toStdString(), c.named);
            EXPECT_EQ(RelativeDateFormatter::format(target, now, sundayFirst).toStdString(),
                      c.namedSundayFirst ? c.namedSundayFirst : c.named);
            EXPECT_EQ(RelativeDateFormatter::duration(target, now).toStdString(), c.duration);
            // The same instants handed over in UTC read the same on `now`'s calendar.
            EXPECT_EQ(RelativeDateFormatter::format(target.toUTC(), now, mondayFirst).toStdString(), c.named);
        }
    }
}

// New York's changes of clocks in 2025 (March 9th 02:00 → 03:00, November 2nd 02:00 → 01:00) and
// Santiago's at midnight (September 7th 00:00 → 01:00): a day of the calendar is the same time of
// day a day later, 23 or 25 hours long.
TEST(RelativeDateFormatter, ADayAcrossAChangeOfClocksIsADayOfTheCalendar)
{
    struct Case
    {
        const char *what;
        const char *zone;
        const char *now; // instants, with the offset of their moment
        const char *target;
        const char *named;
        const char *duration;
    };
    const Case cases[] = {
        {"noon to noon over the spring change (23 hours)", "America/New_York", "2025-03-08T12:00:00-05:00",
         "2025-03-09T12:00:00-04:00", "tomorrow", "in 1 day"},
        {"22 and a half hours over the spring change", "America/New_York", "2025-03-08T12:30:00-05:00",
         "2025-03-09T12:00:00-04:00", "in 22 hours", "in 22 hours, 30 minutes"},
        {"24 and a half hours, short of a day, over the autumn change", "America/New_York", "2025-11-01T12:00:00-04:00",
         "2025-11-02T11:30:00-05:00", "in 24 hours", "in 24 hours, 30 minutes"},
        {"noon to noon over the autumn change (25 hours)", "America/New_York", "2025-11-01T12:00:00-04:00",
         "2025-11-02T12:00:00-05:00", "tomorrow", "in 1 day"},
        {"from just before the gap to the next morning", "America/New_York", "2025-03-09T01:30:00-05:00",
         "2025-03-10T09:00:00-04:00", "tomorrow", "in 1 day, 7 hours"},
        {"Saturday 20:00 to Monday 09:00 over the gap", "America/New_York", "2025-03-08T20:00:00-05:00",
         "2025-03-10T09:00:00-04:00", "in 2 days", "in 1 day, 13 hours"},
        {"from the first 01:30 to the second", "America/New_York", "2025-11-02T01:30:00-04:00",
         "2025-11-02T01:30:00-05:00", "in 1 hour", "in 1 hour"},
        {"24 hours back over the autumn change, short of a day", "America/New_York", "2025-11-02T20:00:00-05:00",
         "2025-11-01T21:00:00-04:00", "24 hours ago", "24 hours ago"},
        {"across Santiago's missing midnight", "America/Santiago", "2025-09-06T23:30:00-04:00",
         "2025-09-07T01:30:00-03:00", "in 1 hour", "in 1 hour"},
        {"noon to noon over Santiago's missing midnight", "America/Santiago", "2025-09-06T12:00:00-04:00",
         "2025-09-07T12:00:00-03:00", "tomorrow", "in 1 day"},
        {"back over Santiago's doubled hour, two days before", "America/Santiago", "2025-04-06T00:30:00-04:00",
         "2025-04-04T23:30:00-03:00", "2 days ago", "1 day, 1 hour ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QTimeZone zone(c.zone);
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate).toTimeZone(zone);
        const QDateTime target = QDateTime::fromString(QString::fromLatin1(c.target), Qt::ISODate).toTimeZone(zone);
        ASSERT_TRUE(now.isValid() && target.isValid());
        EXPECT_EQ(RelativeDateFormatter::format(target, now).toStdString(), c.named);
        EXPECT_EQ(RelativeDateFormatter::duration(target, now).toStdString(), c.duration);
        // Read in the system's time zone when that is the case's.
        if (QTimeZone::systemTimeZoneId() == zone.id()) {
            EXPECT_EQ(RelativeDateFormatter::format(target.toUTC(), now.toLocalTime()).toStdString(), c.named);
            EXPECT_EQ(RelativeDateFormatter::duration(target.toUTC(), now.toLocalTime()).toStdString(), c.duration);
        }
    }
}

// The screens hand instants over from QML; their texts are read on the local calendar.
TEST(RelativeDateFormatter, QmlTextsReadTheLocalCalendar)
{
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    for (const CalendarCase &c : calendarCases) {
        SCOPED_TRACE(c.what);
        const QDateTime now = wallTime(c.now, std::nullopt), target = wallTime(c.target, std::nullopt);
        const double targetMs = double(target.toMSecsSinceEpoch());
        EXPECT_EQ(formatter.text(targetMs, now.toUTC()).toStdString(), c.duration);
        if (now.secsTo(target) <= -60) {
            EXPECT_EQ(formatter.elapsedText(targetMs, now.toUTC()).toStdString(),
                      RelativeDateFormatter::format(target, now).toStdString());
        }
    }
}

// The clock reads again at the start of each day (midnight, or the hour a change of clocks at
// midnight starts it with), so that "yesterday" does not outlast its day.
TEST(RelativeDateFormatter, TheClockTicksAtTheStartOfEachDay)
{
    using std::chrono::milliseconds;
    const auto in = [](const char *iso, const char *zone) {
        return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toTimeZone(QTimeZone(zone));
    };
    const struct
    {
        const char *what;
        QDateTime now;
        milliseconds expected;
    } cases[] = {
        {"midday", in("2025-12-15T12:00:00-05:00", "America/New_York"), milliseconds(RelativeDateFormatter::tickMilliseconds)},
        {"2.5 s before midnight", in("2025-12-15T23:59:57.500-05:00", "America/New_York"), milliseconds(2500)},
        {"at midnight", in("2025-12-16T00:00:00-05:00", "America/New_York"), milliseconds(RelativeDateFormatter::tickMilliseconds)},
        {"before the night of the spring change", in("2025-03-08T23:59:58-05:00", "America/New_York"), milliseconds(2000)},
        {"before Santiago's missing midnight", in("2025-09-06T23:59:55-04:00", "America/Santiago"), milliseconds(5000)},
        {"in Santiago's doubled hour before midnight", in("2025-04-05T23:59:55-04:00", "America/Santiago"), milliseconds(5000)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelativeDateFormatter::untilNextTick(c.now), c.expected) << c.what;
    {
        // On the local clock, as the app's clock reads, and at a fixed offset; with no warning for
        // an offset Qt would ignore (once per tick, it filled the log outside UTC).
        LogCapture log;
        EXPECT_EQ(RelativeDateFormatter::untilNextTick(QDateTime(QDate(2025, 12, 15), QTime(23, 59, 58))), milliseconds(2000));
        EXPECT_EQ(RelativeDateFormatter::untilNextTick(QDateTime(QDate(2025, 12, 15), QTime(23, 59, 57), Qt::OffsetFromUTC, -8 * 3600)),
                  milliseconds(3000));
        EXPECT_EQ(log.lines(), QStringList());
    }

    // A bound text moves on when the day does, before the clock's next regular tick.
    RelativeDateFormatter &clock = RelativeDateFormatter::shared();
    const QDateTime beforeMidnight(QDate(2025, 12, 15), QTime(23, 59, 59));
    QElapsedTimer running;
    running.start();
    clock.setClockForTesting([&] { return beforeMidnight.addMSecs(running.elapsed()); });
    const auto restore = qScopeGuard([&clock] { clock.setClockForTesting({}); });
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQml
import Vemparisto.Ui
QtObject {
    property double lastSync: 0
    readonly property string text: RelativeDate.elapsedText(lastSync, RelativeDate.now)
})",
                      QUrl(QStringLiteral("qrc:/test/MidnightProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    probe->setProperty("lastSync", double(QDateTime(QDate(2025, 12, 14), QTime(9, 0)).toMSecsSinceEpoch()));
    ASSERT_EQ(probe->property("text").toString(), QStringLiteral("yesterday"));
    ASSERT_LE(clock.nextTickIn(), milliseconds(1000));
    passTimersDueWithin(milliseconds(1000));
    EXPECT_EQ(probe->property("text").toString().toStdString(), "2 days ago");

    // A clock that stands still is read again at the usual pace, not at every moment.
    clock.setClockForTesting([] { return QDateTime(QDate(2025, 12, 15), QTime(23, 59, 59, 999)); });
    passTimersDueWithin(milliseconds(5));
    EXPECT_GT(clock.nextTickIn(), milliseconds(1000));
}

} // namespace
