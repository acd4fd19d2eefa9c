// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/RelativeDateFormatter.h"

#include "Platform/TimeText.h"

#include <cmath>

RelativeDateFormatter::RelativeDateFormatter(QObject *parent)
    : QObject(parent), m_now(QDateTime::currentDateTime())
{
    m_timer.setInterval(tickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTime();
        Q_EMIT nowChanged();
    });
    m_timer.start();
}

QString RelativeDateFormatter::text(double targetMs, const QDateTime &now) const
{
    if (!std::isfinite(targetMs))
        return {};
    return format(QDateTime::fromMSecsSinceEpoch(qint64(targetMs)), now);
}

QString RelativeDateFormatter::elapsedText(double pastMs, const QDateTime &now) const
{
    if (!std::isfinite(pastMs))
        return {};
    return elapsed(QDateTime::fromMSecsSinceEpoch(qint64(pastMs)), now);
}

QString RelativeDateFormatter::elapsed(const QDateTime &past, const QDateTime &now)
{
    if (!past.isValid() || !now.isValid())
        return {};
    if (past.secsTo(now) < 60)
        return QStringLiteral("just now");
    return format(past, now);
}

QString RelativeDateFormatter::dateAndTime(double momentMs) const
{
    if (!std::isfinite(momentMs))
        return {};
    return TimeText::dateAndTime(QDateTime::fromMSecsSinceEpoch(qint64(momentMs)).toLocalTime());
}

QString RelativeDateFormatter::format(const QDateTime &target, const QDateTime &now)
{
    if (!target.isValid() || !now.isValid())
        return {};
    const qint64 seconds = now.secsTo(target);
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    if (magnitude < 1)
        return QStringLiteral("now");
    struct Unit
    {
        qint64 seconds;
        const char *one;
        const char *many;
    };
    // Each unit serves until the next one reaches a whole count.
    static const Unit units[] = {
        {1, "sec", "sec"},          {60, "min", "min"},           {3600, "hr", "hr"},
        {86400, "day", "days"},     {7 * 86400, "wk", "wk"},      {30 * 86400, "mo", "mo"},
        {365 * 86400, "yr", "yr"},
    };
    const Unit *unit = &units[0];
    for (const Unit &candidate : units)
        if (magnitude >= candidate.seconds)
            unit = &candidate;
    // Weeks give way to months only from five weeks on, so "4 wk" reads before "1 mo".
    if (unit->seconds == 30 * 86400 && magnitude < 35 * 86400)
        unit = &units[4];
    const qint64 count = magnitude / unit->seconds;
    const QString amount = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit->one : unit->many));
    return seconds > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}
