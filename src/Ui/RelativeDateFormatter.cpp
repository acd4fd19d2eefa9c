// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/RelativeDateFormatter.h"

#include "Platform/TimeText.h"

#include <QJSEngine>

#include <cmath>

RelativeDateFormatter::RelativeDateFormatter()
    : m_now(QDateTime::currentDateTime())
{
    m_timer.setInterval(tickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &RelativeDateFormatter::tick);
    m_timer.start();
}

RelativeDateFormatter &RelativeDateFormatter::shared()
{
    // Never deleted: screens in any engine may read it until the very end.
    static auto *instance = new RelativeDateFormatter;
    return *instance;
}

RelativeDateFormatter *RelativeDateFormatter::create(QQmlEngine *, QJSEngine *)
{
    RelativeDateFormatter *instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QDateTime RelativeDateFormatter::readClock() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void RelativeDateFormatter::tick()
{
    const QDateTime now = readClock();
    if (now == m_now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

void RelativeDateFormatter::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    tick();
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
    const bool ahead = seconds > 0;
    const qint64 magnitude = ahead ? seconds : -seconds;
    if (magnitude < 1)
        return QStringLiteral("now");
    // One of a day, week, month or year is named ("yesterday", "next week").
    const auto phrase = [ahead](qint64 count, const char *unit, const char *previous, const char *next) {
        if (count == 1 && previous)
            return QString::fromLatin1(ahead ? next : previous);
        const QString amount =
            QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit), count == 1 ? QString() : QStringLiteral("s"));
        return ahead ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    };
    constexpr qint64 minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
    if (magnitude < minute)
        return phrase(magnitude, "second", nullptr, nullptr);
    if (magnitude < hour)
        return phrase(magnitude / minute, "minute", nullptr, nullptr);
    if (magnitude < day)
        return phrase(magnitude / hour, "hour", nullptr, nullptr);
    if (magnitude < week)
        return phrase(magnitude / day, "day", "yesterday", "tomorrow");
    if (magnitude < month)
        return phrase(magnitude / week, "week", "last week", "next week");
    if (magnitude < year)
        return phrase(magnitude / month, "month", "last month", "next month");
    return phrase(magnitude / year, "year", "last year", "next year");
}
