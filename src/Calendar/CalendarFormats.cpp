// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarFormats.h"

#include "Platform/TimeText.h"


namespace CalendarFormats {

namespace {

QDateTime local(const CalendarContext &calendar, const QDateTime &instant)
{
    return instant.toTimeZone(calendar.zone);
}

} // namespace

QString monthYear(const CalendarContext &calendar, const QDateTime &instant)
{
    return calendar.locale.toString(local(calendar, instant).date(), QStringLiteral("MMMM yyyy"));
}

QString weekday(const CalendarContext &calendar, const QDateTime &instant)
{
    return calendar.locale.toString(local(calendar, instant).date(), QStringLiteral("dddd"));
}

QString longDate(const CalendarContext &calendar, const QDateTime &instant)
{
    return TimeText::longDate(local(calendar, instant).date(), calendar.locale);
}

QString shortDay(const CalendarContext &calendar, const QDateTime &instant)
{
    return calendar.locale.toString(local(calendar, instant).date(), QStringLiteral("MMM d"));
}

QString timeOfDay(const CalendarContext &calendar, const QDateTime &instant)
{
    return TimeText::shortTime(local(calendar, instant).time(), calendar.locale);
}

} // namespace CalendarFormats
