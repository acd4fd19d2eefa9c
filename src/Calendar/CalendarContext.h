// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/DueDateCache.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTimeZone>

#include <functional>

// The calendar the month views compute in: the student's locale (first weekday, names) and
// time zone as they were when the calendar was made, and the clock. Every day boundary goes
// through here, so a due date falls on the same local day in the grid, the day panel and the
// fourteen-day list.
struct CalendarContext
{
    QLocale locale;
    QTimeZone zone;
    // The current instant; the system clock unless a test sets another.
    std::function<QDateTime()> clock;

    // The user's locale and the system time zone now, with the system clock.
    static CalendarContext current();

    QDateTime now() const;
    Qt::DayOfWeek firstDayOfWeek() const { return locale.firstDayOfWeek(); }

    // The local day an instant falls on: the key of every per-day map.
    QDate dayOf(const QDateTime &instant) const;
    QDate dayOf(CanvasInstant instant) const;
    QDate today() const { return dayOf(now()); }
    // The first instant of a local day. Where a time-zone change skips midnight the day starts
    // at the first clock time that exists.
    QDateTime startOfDay(QDate day) const;

    // The days of the month grid for the month holding `day`: whole weeks starting on the
    // locale's first weekday, from the week holding the 1st to the week holding the last day
    // (28, 35 or 42 days).
    QList<QDate> gridDays(QDate day) const;
};
