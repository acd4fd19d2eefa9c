// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A weekly rule with an INTERVAL lands on the weeks RFC 5545 gives it: every INTERVAL-th week from
// the one that holds DTSTART, weeks beginning on WKST (Monday unless the rule says otherwise).
// Every other Sunday begun on a weekday is the case libical 3.0 alone puts a week off; BYSETPOS,
// which libical ignores on weekly rules, picks within each of those weeks; a large INTERVAL
// reaches its weeks in the window directly. The expected occurrences were worked out once by a
// reference expander, python-dateutil, and are kept in data/weekly-interval-rules.txt beside the
// script that wrote it.
#include "Platform/ICalendarFile.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>

#include <gtest/gtest.h>

namespace weeklyinterval {

// One rule and DTSTART (local times of the event's zone), and what the reference expander gives
// within the file's window.
struct Expansion
{
    QByteArray rule;
    QByteArray start;
    QStringList occurrences;
};

QList<Expansion> referenceExpansions()
{
    QFile file(QStringLiteral(CALENDAR_TEST_DATA_DIR "/weekly-interval-rules.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<Expansion> out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        Expansion expansion{fields.at(0), fields.at(1), {}};
        for (qsizetype i = 2; i < fields.size(); ++i)
            expansion.occurrences.append(QString::fromLatin1(fields.at(i)));
        out.append(expansion);
    }
    return out;
}

QByteArray event(const Expansion &expansion)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Seminar\r\n"
           "DTSTART;TZID=America/New_York:"
           + expansion.start + "\r\nDURATION:PT1H\r\nRRULE:" + expansion.rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(WeeklyInterval, LandsOnTheRulesWeeksAsAReferenceExpanderDoes)
{
    const QList<Expansion> expansions = referenceExpansions();
    ASSERT_FALSE(expansions.isEmpty()) << "the reference expansions could not be read";
    // The window the reference expansions cover, in the events' zone.
    const QTimeZone newYork("America/New_York");
    const QDateTime from(QDate(2025, 3, 1), QTime(0, 0), newYork), to(QDate(2025, 4, 13), QTime(0, 0), newYork);
    const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
    for (const Expansion &expansion : expansions) {
        SCOPED_TRACE((expansion.rule + " from " + expansion.start).toStdString());
        QStringList got;
        for (const CalendarStore::Event &e : ICalendarFile::occurrences(event(expansion), QStringLiteral("personal/weekly"), from, to))
            got.append(e.startDate.toTimeZone(newYork).toString(format));
        std::sort(got.begin(), got.end());
        // DTSTART is always the first occurrence, which the reference lists only when the rule holds it.
        QStringList expected = expansion.occurrences;
        const QDateTime start = QDateTime::fromString(QString::fromLatin1(expansion.start), format);
        if (QDateTime(start.date(), start.time(), newYork) >= from && !expected.contains(QString::fromLatin1(expansion.start)))
            expected.prepend(QString::fromLatin1(expansion.start));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// A large INTERVAL costs what the window holds, however long ago the rule began: its weeks are
// reached by arithmetic. A walk week by week to the next of the rule's weeks (32767 weeks on)
// took a quarter of a million steps for one file.
TEST(WeeklyInterval, ALargeIntervalIsReachedWithoutWalkingTheWeeksBetween)
{
    const QTimeZone newYork("America/New_York");
    const QDateTime from(QDate(2025, 3, 1), QTime(0, 0), newYork), to(QDate(2025, 4, 13), QTime(0, 0), newYork);
    const QByteArray everyDay = "BYDAY=MO,TU,WE,TH,FR,SA,SU";
    const Expansion expansions[] = {
        {"FREQ=WEEKLY;INTERVAL=32767;" + everyDay, "18500105T100000", {}},
        {"FREQ=WEEKLY;INTERVAL=32767;" + everyDay, "20010101T100000", {}},
        {"FREQ=WEEKLY;INTERVAL=32767;" + everyDay, "20250305T100000", {}},
        {"FREQ=WEEKLY;INTERVAL=32767;" + everyDay + ";BYSETPOS=-1", "20010101T100000", {}},
        {"FREQ=WEEKLY;INTERVAL=32767;" + everyDay + ";COUNT=100", "20010101T100000", {}},
        {"FREQ=WEEKLY;INTERVAL=1000;" + everyDay, "20060102T100000", {}},
    };
    for (const Expansion &expansion : expansions) {
        SCOPED_TRACE((expansion.rule + " from " + expansion.start).toStdString());
        const quint64 before = ICalendarFile::expansionSteps();
        const auto events = ICalendarFile::occurrences(event(expansion), QStringLiteral("personal/weekly"), from, to);
        const quint64 steps = ICalendarFile::expansionSteps() - before;
        // Two of the rule's weeks at most, each with its seven days, and what reaching them takes.
        EXPECT_LE(steps, 2u * 8u + 4u);
        EXPECT_LE(events.size(), 8);
    }
}

} // namespace weeklyinterval
