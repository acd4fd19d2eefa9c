// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

// Relative dates ("5 minutes ago", "yesterday", "in 2 days") for every screen, in one style and
// kept current by one app-wide clock: a binding that reads `now` re-evaluates on each tick, and
// C++ texts follow `nowChanged`, so no view needs a timer of its own. Also a moment in the
// screens' one date and time style (TimeText) for the screens that show dates from QML.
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
    // Often enough that a count of seconds or the turn of a minute shows within moments.
    static constexpr int tickMilliseconds = 10'000;

    // The one clock every screen and every engine shares.
    static RelativeDateFormatter &shared();
    static RelativeDateFormatter *create(QQmlEngine *, QJSEngine *);

    QDateTime now() const { return m_now; }
    // Reads the clock again; `nowChanged` when it moved.
    void tick();
    // Tests set the time themselves (nothing = the system clock) and move it with `tick`.
    void setClockForTesting(std::function<QDateTime()> clock);

    // `target` in milliseconds since 1970, as the models hand it to QML.
    Q_INVOKABLE QString text(double targetMs, const QDateTime &now) const;
    // In words, in the largest whole unit, with the named day, week, month and year next to
    // this one: "now", "45 seconds ago", "in 1 minute", "2 hours ago", "yesterday", "in 3 days",
    // "next week", "2 weeks ago", "last month", "in 5 months", "last year", "in 2 years".
    static QString format(const QDateTime &target, const QDateTime &now);
    // How long ago something happened, for "Synced …", "Last synced …" and "Last sync": "just now"
    // within the first minute, then as `format` ("9 minutes ago"). A moment ahead of `now` (a
    // clock set back) is "just now" too.
    static QString elapsed(const QDateTime &past, const QDateTime &now);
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
