// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/CountdownTimer.h"

#include "Canvas/DueDateCache.h"

#include <cmath>

namespace {

CountdownTimer::Clock &clockOverride()
{
    static CountdownTimer::Clock clock;
    return clock;
}

QDateTime now()
{
    return clockOverride() ? clockOverride()() : QDateTime::currentDateTimeUtc();
}

} // namespace

CountdownTimer::CountdownTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CountdownTimer::update);
}

void CountdownTimer::setDueAt(const QString &dueAt)
{
    if (dueAt == m_dueAt)
        return;
    m_dueAt = dueAt;
    const auto instant = DueDateCache::shared().date(dueAt);
    m_target = instant ? DueDateCache::toDateTime(*instant) : QDateTime();
    Q_EMIT dueAtChanged();
    if (m_timer.isActive())
        update();
}

void CountdownTimer::setIsDone(bool done)
{
    if (done == m_isDone)
        return;
    m_isDone = done;
    Q_EMIT tick();
}

QString CountdownTimer::symbol() const
{
    if (m_isDone)
        return QStringLiteral("checkmark.circle");
    return isPastDue() ? QStringLiteral("clock.badge.exclamationmark") : QStringLiteral("clock");
}

void CountdownTimer::start()
{
    update();
    m_timer.start();
}

void CountdownTimer::update()
{
    m_timeRemaining = m_target.isValid() ? double(now().msecsTo(m_target)) / 1000.0 : 0.0;
    Q_EMIT tick();
}

CountdownTimer::Urgency CountdownTimer::urgencyFor(double secondsRemaining)
{
    if (secondsRemaining <= 0)
        return PastDue;
    const double hours = secondsRemaining / 3600.0;
    if (hours < 6)
        return WithinSixHours;
    if (hours < 24)
        return WithinADay;
    return Calm;
}

QString CountdownTimer::textFor(double secondsRemaining)
{
    if (secondsRemaining <= 0)
        return QStringLiteral("Past Due");
    const auto n = qint64(std::trunc(secondsRemaining));
    if (n >= 86400)
        return QStringLiteral("%1d %2h %3m").arg(n / 86400).arg((n % 86400) / 3600).arg((n % 3600) / 60);
    return QStringLiteral("%1:%2:%3")
        .arg(n / 3600, 2, 10, QChar(u'0'))
        .arg((n % 3600) / 60, 2, 10, QChar(u'0'))
        .arg(n % 60, 2, 10, QChar(u'0'));
}

void CountdownTimer::setClockForTesting(Clock clock)
{
    clockOverride() = std::move(clock);
}
