// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarContext.h"

CalendarContext CalendarContext::current()
{
    return CalendarContext{QLocale(), QTimeZone::systemTimeZone(), {}};
}

QDateTime CalendarContext::now() const
{
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QDate CalendarContext::dayOf(const QDateTime &instant) const
{
    return instant.toTimeZone(zone).date();
}

QDate CalendarContext::dayOf(CanvasInstant instant) const
{
    return dayOf(DueDateCache::toDateTime(instant));
}

QDateTime CalendarContext::startOfDay(QDate day) const
{
    return day.startOfDay(zone);
}

QList<QDate> CalendarContext::gridDays(QDate day) const
{
    if (!day.isValid())
        return {};
    const QDate first(day.year(), day.month(), 1);
    const QDate last = first.addDays(first.daysInMonth() - 1);
    const int weekStart = int(firstDayOfWeek());
    const QDate gridStart = first.addDays(-((first.dayOfWeek() - weekStart + 7) % 7));
    const QDate gridEnd = last.addDays((weekStart + 6 - last.dayOfWeek()) % 7);
    QList<QDate> days;
    days.reserve(42);
    for (QDate d = gridStart; d <= gridEnd; d = d.addDays(1))
        days.append(d);
    return days;
}
