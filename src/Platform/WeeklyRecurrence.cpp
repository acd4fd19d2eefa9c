// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/WeeklyRecurrence.h"

#include <algorithm>
#include <span>

namespace {

// The values of one BY list of a rule, up to its end mark.
template <std::size_t N>
std::span<const short> values(const short (&list)[N])
{
    std::size_t n = 0;
    while (n < N && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return {list, n};
}

// The distinct values of a BY list within [low, high], or `fallback` when the list is empty;
// nothing when a value lies outside.
template <std::size_t N>
std::optional<QList<int>> within(const short (&list)[N], int low, int high, int fallback)
{
    QList<int> out;
    for (const short value : values(list)) {
        if (value < low || value > high)
            return std::nullopt;
        if (!out.contains(value))
            out.append(value);
    }
    if (out.isEmpty())
        out.append(fallback);
    return out;
}

QDate dateOf(const icaltimetype &time)
{
    return QDate(time.year, time.month, time.day);
}

int secondsOf(const icaltimetype &time)
{
    return time.is_date ? 0 : (time.hour * 60 + time.minute) * 60 + time.second;
}

} // namespace

std::optional<WeeklyRecurrence> WeeklyRecurrence::of(const icalrecurrencetype &rule, const icaltimetype &dtstart)
{
    if (rule.freq != ICAL_WEEKLY_RECURRENCE)
        return std::nullopt;
    const bool picksPositions = !values(rule.by_set_pos).empty();
    if (rule.interval <= 1 && !picksPositions)
        return std::nullopt;
    if ((rule.rscale && *rule.rscale) || !values(rule.by_month_day).empty() || !values(rule.by_year_day).empty()
        || !values(rule.by_week_no).empty())
        return std::nullopt;
    const QDate start = dateOf(dtstart);
    if (!start.isValid())
        return std::nullopt;

    WeeklyRecurrence out;
    out.m_interval = std::max(rule.interval, short(1));
    // libical's weekdays run from Sunday (1) to Saturday (7), Qt's from Monday (1) to Sunday (7).
    const auto qtDay = [](icalrecurrencetype_weekday day) {
        return day == ICAL_SUNDAY_WEEKDAY ? Qt::Sunday : Qt::DayOfWeek(int(day) - 1);
    };
    if (rule.week_start != ICAL_NO_WEEKDAY)
        out.m_weekStart = qtDay(rule.week_start);
    // A weekly rule's BYDAY names days of the week; a number before one means nothing here.
    for (const short day : values(rule.by_day)) {
        const icalrecurrencetype_weekday weekday = icalrecurrencetype_day_day_of_week(day);
        if (weekday == ICAL_NO_WEEKDAY)
            return std::nullopt;
        out.m_weekdays |= 1u << qtDay(weekday);
    }
    if (out.m_weekdays == 0)
        out.m_weekdays = 1u << start.dayOfWeek();
    for (const short month : values(rule.by_month)) {
        if (month < 1 || month > 12)
            return std::nullopt;
        out.m_months |= 1u << month;
    }
    if (dtstart.is_date) {
        // A date has no times to pick from.
        if (!values(rule.by_hour).empty() || !values(rule.by_minute).empty() || !values(rule.by_second).empty())
            return std::nullopt;
    } else {
        const auto hours = within(rule.by_hour, 0, 23, dtstart.hour);
        const auto minutes = within(rule.by_minute, 0, 59, dtstart.minute);
        const auto seconds = within(rule.by_second, 0, 59, dtstart.second); // libical counts no leap second
        if (!hours || !minutes || !seconds)
            return std::nullopt;
        for (const int h : *hours)
            for (const int m : *minutes)
                for (const int s : *seconds)
                    out.m_times.append((h * 60 + m) * 60 + s);
        std::sort(out.m_times.begin(), out.m_times.end());
    }
    for (const short position : values(rule.by_set_pos)) {
        if (position != 0 && !out.m_positions.contains(position))
            out.m_positions.append(position);
    }
    if (picksPositions && out.m_positions.isEmpty())
        return std::nullopt;
    out.m_count = std::max(rule.count, 0);
    out.m_until = rule.until;
    out.m_dtstart = dtstart;
    out.m_firstWeek = start.addDays(-((start.dayOfWeek() - int(out.m_weekStart) + 7) % 7));
    return out;
}

QDate WeeklyRecurrence::weekStart(qint64 week) const
{
    return m_firstWeek.addDays(7 * m_interval * week);
}

void WeeklyRecurrence::load(qint64 week)
{
    ++m_steps;
    m_week = week;
    m_next = 0;
    m_days.clear();
    m_picked.clear();
    const QDate first = weekStart(week);
    const QDate start = dateOf(m_dtstart);
    for (int i = 0; i < 7; ++i) {
        const QDate day = first.addDays(i);
        if (day < start || !(m_weekdays & (1u << day.dayOfWeek())) || (m_months && !(m_months & (1u << day.month()))))
            continue;
        m_days.append(day);
    }
    if (m_positions.isEmpty())
        return;
    const qint64 all = m_days.size() * perDay();
    for (const int position : std::as_const(m_positions)) {
        const qint64 index = position > 0 ? position - 1 : all + position;
        if (index >= 0 && index < all)
            m_picked.append(index);
    }
    // From both ends, two positions can pick one time.
    std::sort(m_picked.begin(), m_picked.end());
    m_picked.erase(std::unique(m_picked.begin(), m_picked.end()), m_picked.end());
}

qint64 WeeklyRecurrence::perDay() const
{
    return std::max<qint64>(m_times.size(), 1);
}

qint64 WeeklyRecurrence::loadedCount() const
{
    return m_positions.isEmpty() ? m_days.size() * perDay() : m_picked.size();
}

icaltimetype WeeklyRecurrence::timeAt(qint64 given) const
{
    const qint64 index = m_positions.isEmpty() ? given : m_picked.at(given);
    const QDate day = m_days.at(index / perDay());
    icaltimetype out = m_dtstart.is_date ? icaltime_null_date() : icaltime_null_time();
    out.year = day.year();
    out.month = day.month();
    out.day = day.day();
    out.zone = m_dtstart.zone; // UTC stays UTC
    if (!m_dtstart.is_date) {
        const int seconds = m_times.at(index % perDay());
        out.hour = seconds / 3600;
        out.minute = seconds / 60 % 60;
        out.second = seconds % 60;
    }
    return out;
}

bool WeeklyRecurrence::beforeStart(const icaltimetype &time) const
{
    const QDate day = dateOf(time), start = dateOf(m_dtstart);
    return day < start || (day == start && secondsOf(time) < secondsOf(m_dtstart));
}

qint64 WeeklyRecurrence::countFromStart() const
{
    // Only the first week holds times before DTSTART.
    if (m_week > 0)
        return loadedCount();
    qint64 out = 0;
    for (qint64 i = 0; i < loadedCount(); ++i) {
        if (!beforeStart(timeAt(i)))
            ++out;
    }
    return out;
}

void WeeklyRecurrence::skipTo(const QDate &day)
{
    ++m_steps;
    const qint64 days = m_firstWeek.daysTo(day) - 6;
    if (m_done || days <= 0)
        return;
    const qint64 target = days / (7 * m_interval);
    if (m_count == 0) {
        if (target > m_week + 1) {
            m_week = target - 1;
            m_days.clear();
            m_picked.clear();
            m_next = 0;
        }
        return;
    }
    // A counted rule: what the weeks passed over hold comes off the COUNT.
    while (m_week + 1 < target) {
        load(m_week + 1);
        const qint64 here = countFromStart();
        if (m_given + here >= m_count)
            return; // the COUNT ends in this week: it is given from its start
        m_given += here;
        m_next = loadedCount();
        // With no BYMONTH every week after the first holds as many: those before the one in which
        // the COUNT ends go at once.
        if (m_months == 0 && m_week >= 1) {
            const qint64 weeks = here == 0 ? target - 1 - m_week : std::min(target - 1 - m_week, (m_count - m_given - 1) / here);
            m_given += weeks * here;
            m_week += weeks;
        }
    }
}

icaltimetype WeeklyRecurrence::next(const QDate &lastDay)
{
    while (!m_done) {
        if (m_count > 0 && m_given >= m_count) {
            m_done = true;
            break;
        }
        if (m_next >= loadedCount()) {
            if (weekStart(m_week + 1) > lastDay)
                break;
            load(m_week + 1);
            continue;
        }
        ++m_steps;
        const icaltimetype time = timeAt(m_next++);
        if (beforeStart(time))
            continue;
        if (!icaltime_is_null_time(m_until) && icaltime_compare(time, m_until) > 0) {
            m_done = true;
            break;
        }
        ++m_given;
        return time;
    }
    return icaltime_null_time();
}
