// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDate>
#include <QList>

#include <libical/ical.h>

#include <optional>

// A weekly rule with an INTERVAL or BYSETPOS, expanded as RFC 5545 reads it where libical 3.0 does
// not: it counts the INTERVAL from weeks of its own, which puts some rules a week off (every other
// Sunday, begun on a weekday), and it ignores BYSETPOS on weekly rules. Here the rule's weeks are
// every INTERVAL-th week from the one that holds DTSTART, weeks beginning on WKST (Monday unless
// the rule names another day); the first of them runs from DTSTART's day, as reference expanders
// take it. BYSETPOS picks from each week's times in order, before those earlier than DTSTART are
// dropped; COUNT counts what is left. A week is reached by arithmetic, so a large INTERVAL costs
// what the window holds, not the weeks between.
class WeeklyRecurrence
{
public:
    // The expansion of `rule` from `dtstart` (a local time without zone, a UTC time or a date), or
    // nothing for a rule left to libical: not weekly, without INTERVAL or BYSETPOS, or with a part
    // that a weekly rule does not take (BYMONTHDAY, BYYEARDAY, BYWEEKNO, RSCALE).
    static std::optional<WeeklyRecurrence> of(const icalrecurrencetype &rule, const icaltimetype &dtstart);

    // Moves on to the first of the rule's weeks that can hold a day on or after `day`. A counted
    // rule counts the weeks it passes (none hold more than their share); an uncounted one jumps.
    void skipTo(const QDate &day);
    // The next occurrence, of DTSTART's kind; a null time once the rule has no more, or none in a
    // week that begins on or before `lastDay`.
    icaltimetype next(const QDate &lastDay);
    // Weeks and times looked at so far: the work the expansion cost.
    quint64 steps() const { return m_steps; }

private:
    WeeklyRecurrence() = default;

    QDate weekStart(qint64 week) const;
    // Loads `week`'s days and, with BYSETPOS, the positions picked among its times.
    void load(qint64 week);
    qint64 perDay() const;
    // How many times the loaded week gives, and the `given`-th of them.
    qint64 loadedCount() const;
    icaltimetype timeAt(qint64 given) const;
    // Those of them that are not before DTSTART.
    qint64 countFromStart() const;
    bool beforeStart(const icaltimetype &time) const;

    qint64 m_interval = 1;
    Qt::DayOfWeek m_weekStart = Qt::Monday;
    unsigned m_weekdays = 0; // bit n: Qt's weekday n
    unsigned m_months = 0;   // bit n: month n; none: every month
    QList<int> m_times;      // seconds into the day, in order; none for dates
    QList<int> m_positions;  // BYSETPOS
    qint64 m_count = 0;      // 0: no COUNT
    icaltimetype m_until{};
    icaltimetype m_dtstart{};
    QDate m_firstWeek;

    qint64 m_week = -1;         // the loaded week
    QList<QDate> m_days;        // its days the rule takes
    QList<qint64> m_picked;     // with BYSETPOS: the indices picked among its times, in order
    qint64 m_next = 0;          // the next of its times to give
    qint64 m_given = 0;         // occurrences given, for the COUNT
    bool m_done = false;
    quint64 m_steps = 0;
};
