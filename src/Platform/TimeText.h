// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// Dates and times of day in the one style every screen shares, from the system locale:
//   a time of day is the locale's short time without seconds ("11:59 PM", "23:59");
//   a date is the locale's long date without its weekday, the month abbreviated and the day bare
//   ("Dec 14, 2026", "14 Dec 2026", "14. Dez. 2026", "2026年12月14日");
//   a moment is its date, a comma and its time ("Dec 14, 2026, 6:33 PM").
// Where no locale is set up (the C locale, whose short time is "HH:mm:ss"), US English, the
// desktop's usual stand-in, gives both patterns.
namespace TimeText {

// The time pattern for `locale`, in QLocale's format language.
QString timeFormat(const QLocale &locale);
QString shortTime(const QTime &time, const QLocale &locale = QLocale());

// The date pattern for `locale`, in QLocale's format language.
QString dateFormat(const QLocale &locale);
QString mediumDate(const QDate &date, const QLocale &locale = QLocale());

// A heading's date: the same without abbreviating the month ("December 14, 2026").
QString longDateFormat(const QLocale &locale);
QString longDate(const QDate &date, const QLocale &locale = QLocale());

// `moment` in its own time zone (callers convert to local time first).
QString dateAndTime(const QDateTime &moment, const QLocale &locale = QLocale());

} // namespace TimeText
