// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarContext.h"

#include <QDateTime>
#include <QString>

// The date texts of the calendar views, in the calendar's locale and time zone.
namespace CalendarFormats {

// "February 2026".
QString monthYear(const CalendarContext &calendar, const QDateTime &instant);
// "Sunday".
QString weekday(const CalendarContext &calendar, const QDateTime &instant);
// The locale's long date without the weekday ("February 1, 2026"; the panel shows the weekday
// above it).
QString longDate(const CalendarContext &calendar, const QDateTime &instant);
// "Feb 1".
QString shortDay(const CalendarContext &calendar, const QDateTime &instant);
// A due time or a personal event's time, in the one time style of the screens ("11:59 PM",
// "23:59"; never seconds).
QString timeOfDay(const CalendarContext &calendar, const QDateTime &instant);

} // namespace CalendarFormats
