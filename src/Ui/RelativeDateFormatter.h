// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QJSEngine;
class QQmlEngine;

// Relative dates for every screen, in two styles, kept current by one app-wide clock: a binding
// that reads `now` re-evaluates on each tick, and C++ texts follow `nowChanged`, so no view needs
// a timer of its own. Also a moment in the screens' one date and time style (TimeText) for the
// screens that show dates from QML.
//
// Both styles read days, weeks, months and years on the calendar of `now`'s time zone (the local
// one for the app's clock), never as blocks of 24 hours:
//   - named ("yesterday", "in 3 days", "next week", "last month"): a named day, week, month or
//     year is that very one of the calendar, and a count of them counts calendar days, weeks or
//     months ("in 4 days" is the fourth day from today); a week begins on the locale's first day
//     of the week. Under a day it is a duration ("5 minutes ago", "in 23 hours").
//   - duration ("in 3 days, 2 hours", "1 month, 12 days ago"): the time to or since a moment, in
//     its largest whole unit of years, months, days, hours and minutes with the remainder in the
//     next one; a day is a day of the calendar (the same time of day a day later, however long a
//     change of clocks makes it).
//
//   text: RelativeDate.text(model.dueAtMs, RelativeDate.now)
//   text: RelativeDate.elapsedText(manager.lastSyncDate.getTime(), RelativeDate.now)
//   text: RelativeDate.dateAndTime(row.timestamp.getTime())
class RelativeDateFormatter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(RelativeDate)
    QML_SINGLETON
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
    // Often enough that a count of seconds or the turn of a minute shows within moments. The
    // clock also reads again at the start of each day, when named days move on.
    static constexpr int tickMilliseconds = 10'000;

    // The one clock every screen and every engine shares.
    static RelativeDateFormatter &shared();
    static RelativeDateFormatter *create(QQmlEngine *, QJSEngine *);

    QDateTime now() const { return m_now; }
    // Reads the clock again; `nowChanged` when it moved.
    void tick();
    // Tests set the time themselves (nothing = the system clock) and move it with `tick`.
    void setClockForTesting(std::function<QDateTime()> clock);
    // When the clock reads again next, from now.
    std::chrono::milliseconds nextTickIn() const;
    // How long after `now` the clock reads again: a tick, or the start of the next day of `now`'s
    // time zone when that comes first.
    static std::chrono::milliseconds untilNextTick(const QDateTime &now);

    // The due texts' and the history's style, a duration: "in 3 days, 2 hours", "5 minutes ago".
    // `target` in milliseconds since 1970, as the models hand it to QML.
    Q_INVOKABLE QString text(double targetMs, const QDateTime &now) const;
    // "now", "in 45 seconds", "2 hours, 5 minutes ago", "in 3 days, 2 hours", "in 10 days",
    // "in 2 months, 12 days", "1 year, 3 months ago".
    static QString duration(const QDateTime &target, const QDateTime &now);
    // Named: "now", "45 seconds ago", "in 1 minute", "2 hours ago", "yesterday", "in 3 days",
    // "next week", "2 weeks ago", "last month", "in 5 months", "last year", "in 2 years".
    static QString format(const QDateTime &target, const QDateTime &now, const QLocale &locale = QLocale());
    // How long ago something happened, for "Synced …", "Last synced …" and "Last sync": "just now"
    // within the first minute, then as `format` ("9 minutes ago", "yesterday"). A moment ahead of
    // `now` (a clock set back) is "just now" too.
    static QString elapsed(const QDateTime &past, const QDateTime &now, const QLocale &locale = QLocale());
    Q_INVOKABLE QString elapsedText(double pastMs, const QDateTime &now) const;
    // "Dec 14, 2026, 6:33 PM" in local time; nothing for no moment.
    Q_INVOKABLE QString dateAndTime(double momentMs) const;

Q_SIGNALS:
    void nowChanged();

private:
    RelativeDateFormatter();
    QDateTime readClock() const;

    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    QTimer m_timer;
};
