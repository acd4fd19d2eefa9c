// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/RelativeDateFormatter.h"

#include "Platform/TimeText.h"

#include <QJSEngine>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// `moment` on the clock `now` is read on, so that both dates are days of one calendar.
QDateTime onClockOf(const QDateTime &moment, const QDateTime &now)
{
    switch (now.timeSpec()) {
    case Qt::UTC:
        return moment.toUTC();
    case Qt::OffsetFromUTC:
        return moment.toOffsetFromUtc(now.offsetFromUtc());
    case Qt::TimeZone:
        return moment.toTimeZone(now.timeZone());
    case Qt::LocalTime:
        break;
    }
    return moment.toLocalTime();
}

QDateTime startOfDayOnClockOf(const QDate &day, const QDateTime &now)
{
    switch (now.timeSpec()) {
    case Qt::TimeZone:
        return day.startOfDay(now.timeZone());
    case Qt::OffsetFromUTC:
        return day.startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc());
    case Qt::UTC:
    case Qt::LocalTime:
        break;
    }
    // Only a fixed offset takes one: Qt warns about an offset given with any other clock.
    return day.startOfDay(now.timeSpec());
}

// The time between `now` and `target` (either way, on the same clock) in whole units of the
// calendar, each counted from where the larger ones end: months, then days (the same time of day
// a day on), then the seconds left, which are less than a day.
struct Span
{
    qint64 months = 0;
    qint64 days = 0;
    qint64 seconds = 0;
};

Span spanBetween(const QDateTime &now, const QDateTime &target)
{
    const int sign = now <= target ? 1 : -1;
    const auto reaches = [&](const QDateTime &moment) { return sign > 0 ? moment <= target : moment >= target; };
    const QDate from = now.date(), to = target.date();
    // The calendar's difference, less one when the time of day is not reached yet.
    qint64 months = std::abs((qint64(to.year()) - from.year()) * 12 + to.month() - from.month());
    while (months > 0 && !reaches(now.addMonths(int(sign * months))))
        --months;
    const QDateTime afterMonths = now.addMonths(int(sign * months));
    qint64 days = std::abs(afterMonths.date().daysTo(to));
    while (days > 0 && !reaches(afterMonths.addDays(sign * days)))
        --days;
    const QDateTime afterDays = afterMonths.addDays(sign * days);
    return {months, days, std::abs(afterDays.secsTo(target))};
}

QString amount(qint64 count, const char *unit)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit), count == 1 ? QString() : QStringLiteral("s"));
}

QString relative(bool ahead, const QString &amount)
{
    return ahead ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

// "tomorrow", "last week", or a count: "in 3 days", "2 weeks ago".
QString named(bool ahead, qint64 count, const char *unit, const char *previous, const char *next)
{
    if (count == 1)
        return QString::fromLatin1(ahead ? next : previous);
    return relative(ahead, amount(count, unit));
}

QDate startOfWeek(const QDate &day, Qt::DayOfWeek firstDay)
{
    return day.addDays(-((day.dayOfWeek() - int(firstDay) + 7) % 7));
}

// How far `target` lies from `now`, and the whole text when both styles write it alike: nothing
// without both moments, "now", or a count of seconds under a minute.
struct Distance
{
    bool ahead = false;
    qint64 seconds = 0; // either way
    std::optional<QString> text;
};

Distance distanceBetween(const QDateTime &target, const QDateTime &now)
{
    if (!target.isValid() || !now.isValid())
        return {false, 0, QString()};
    const qint64 seconds = now.secsTo(target);
    Distance out{seconds > 0, std::abs(seconds), std::nullopt};
    if (out.seconds < 1)
        out.text = QStringLiteral("now");
    else if (out.seconds < 60)
        out.text = relative(out.ahead, amount(out.seconds, "second"));
    return out;
}

} // namespace

RelativeDateFormatter::RelativeDateFormatter()
    : m_now(QDateTime::currentDateTime())
{
    // Precise, so that the tick at the start of a day comes after midnight rather than before it.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RelativeDateFormatter::tick);
    m_timer.start(untilNextTick(m_now));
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
    const bool moved = now != m_now;
    // A clock that stands still (a test's) is read again at the usual pace, not at every moment
    // until a midnight that never comes.
    m_timer.start(moved ? untilNextTick(now) : std::chrono::milliseconds(tickMilliseconds));
    if (!moved)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

void RelativeDateFormatter::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    tick();
}

std::chrono::milliseconds RelativeDateFormatter::nextTickIn() const
{
    return std::chrono::milliseconds(m_timer.remainingTime());
}

std::chrono::milliseconds RelativeDateFormatter::untilNextTick(const QDateTime &now)
{
    // The next day's first moment: midnight, or the hour a change of clocks at midnight begins it with.
    const qint64 untilNextDay = now.msecsTo(startOfDayOnClockOf(now.date().addDays(1), now));
    return std::chrono::milliseconds(std::clamp<qint64>(untilNextDay, 1, tickMilliseconds));
}

// QML hands over instants; the app's days are those of the local calendar.
QString RelativeDateFormatter::text(double targetMs, const QDateTime &now) const
{
    if (!std::isfinite(targetMs))
        return {};
    return duration(QDateTime::fromMSecsSinceEpoch(qint64(targetMs)), now.toLocalTime());
}

QString RelativeDateFormatter::elapsedText(double pastMs, const QDateTime &now) const
{
    if (!std::isfinite(pastMs))
        return {};
    return elapsed(QDateTime::fromMSecsSinceEpoch(qint64(pastMs)), now.toLocalTime());
}

QString RelativeDateFormatter::elapsed(const QDateTime &past, const QDateTime &now, const QLocale &locale)
{
    if (!past.isValid() || !now.isValid())
        return {};
    if (past.secsTo(now) < 60)
        return QStringLiteral("just now");
    return format(past, now, locale);
}

QString RelativeDateFormatter::dateAndTime(double momentMs) const
{
    if (!std::isfinite(momentMs))
        return {};
    return TimeText::dateAndTime(QDateTime::fromMSecsSinceEpoch(qint64(momentMs)).toLocalTime());
}

QString RelativeDateFormatter::duration(const QDateTime &target, const QDateTime &now)
{
    const Distance distance = distanceBetween(target, now);
    if (distance.text)
        return *distance.text;
    const bool ahead = distance.ahead;
    const Span span = spanBetween(now, onClockOf(target, now));
    // Days rather than weeks, so that the remainder of a count of days is in hours.
    const std::array<qint64, 5> counts{span.months / 12, span.months % 12, span.days, span.seconds / 3600,
                                       span.seconds % 3600 / 60};
    static constexpr std::array<const char *, 5> units{"year", "month", "day", "hour", "minute"};
    const auto largest = std::find_if(counts.begin(), counts.end(), [](qint64 count) { return count > 0; });
    if (largest == counts.end()) // a minute or more is always some unit
        return relative(ahead, amount(distance.seconds / 60, "minute"));
    const auto i = std::size_t(largest - counts.begin());
    QString text = amount(counts[i], units[i]);
    // The remainder in the next unit down, when there is one.
    if (i + 1 < counts.size() && counts[i + 1] > 0)
        text += QStringLiteral(", ") + amount(counts[i + 1], units[i + 1]);
    return relative(ahead, text);
}

QString RelativeDateFormatter::format(const QDateTime &target, const QDateTime &now, const QLocale &locale)
{
    const Distance distance = distanceBetween(target, now);
    if (distance.text)
        return *distance.text;
    const bool ahead = distance.ahead;
    if (distance.seconds < 3600)
        return relative(ahead, amount(distance.seconds / 60, "minute"));
    // Under a day of the calendar, a count of hours; from there on, the calendar's own days,
    // weeks, months and years, named when they are the next or the last one.
    const QDateTime there = onClockOf(target, now);
    const Span span = spanBetween(now, there);
    if (span.months == 0 && span.days == 0)
        return relative(ahead, amount(distance.seconds / 3600, "hour"));
    const QDate today = now.date(), day = there.date();
    const qint64 days = std::abs(today.daysTo(day));
    if (span.months == 0 && days < 7)
        return named(ahead, days, "day", "yesterday", "tomorrow");
    if (span.months == 0) {
        const Qt::DayOfWeek firstDay = locale.firstDayOfWeek();
        const qint64 weeks = std::abs(startOfWeek(today, firstDay).daysTo(startOfWeek(day, firstDay))) / 7;
        return named(ahead, weeks, "week", "last week", "next week");
    }
    const qint64 months = std::abs((qint64(day.year()) - today.year()) * 12 + day.month() - today.month());
    if (months < 12)
        return named(ahead, months, "month", "last month", "next month");
    return named(ahead, std::abs(qint64(day.year()) - today.year()), "year", "last year", "next year");
}
