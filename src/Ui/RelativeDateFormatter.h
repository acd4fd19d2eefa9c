// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Relative dates ("5 min ago", "in 2 days") for every screen, refreshed by one app-wide timer:
// a binding that reads `now` re-evaluates on each tick, so no view needs a timer of its own; and
// a moment in the screens' one date and time style (TimeText) for the screens that show dates
// from QML.
//
//   text: RelativeDate.text(model.dueAtMs, RelativeDate.now)
//   text: RelativeDate.dateAndTime(row.timestamp.getTime())
class RelativeDateFormatter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(RelativeDate)
    QML_SINGLETON
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
    static constexpr int tickMilliseconds = 10'000;

    explicit RelativeDateFormatter(QObject *parent = nullptr);

    QDateTime now() const { return m_now; }
    // `target` in milliseconds since 1970, as the models hand it to QML.
    Q_INVOKABLE QString text(double targetMs, const QDateTime &now) const;
    // "in 30 sec", "5 min ago", "in 3 hr", "2 days ago", "in 1 wk", "3 mo ago", "in 2 yr".
    static QString format(const QDateTime &target, const QDateTime &now);
    // How long ago something happened, for "Synced …" and "Last synced …": "just now" within
    // the first minute (a count of seconds would tick on screen for nothing), then as `format`
    // ("9 min ago"). A moment ahead of `now` (a clock set back) is "just now" too.
    static QString elapsed(const QDateTime &past, const QDateTime &now);
    Q_INVOKABLE QString elapsedText(double pastMs, const QDateTime &now) const;
    // "Dec 14, 2026, 6:33 PM" in local time; nothing for no moment.
    Q_INVOKABLE QString dateAndTime(double momentMs) const;

Q_SIGNALS:
    void nowChanged();

private:
    QDateTime m_now;
    QTimer m_timer;
};
