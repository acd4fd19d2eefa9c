// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/DueDateCache.h"

namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits at `pos`; -1 when any of them is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isAt(QStringView text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text[pos].unicode() == c;
}

// The internet date-time form: YYYY-MM-DDThh:mm:ss[.f…](Z|±hh:mm). `withFraction` says which of
// the two forms to accept; each parser takes exactly one.
std::optional<CanvasInstant> parseForm(QStringView text, bool withFraction)
{
    // "YYYY-MM-DDThh:mm:ss" is 19 characters, the shortest zone one more.
    if (text.size() < 20)
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (!isAt(text, 4, u'-') || !isAt(text, 7, u'-') || !isAt(text, 10, u'T') || !isAt(text, 13, u':')
        || !isAt(text, 16, u':'))
        return std::nullopt;

    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    qsizetype pos = 19;
    microseconds fraction{0};
    if (withFraction) {
        if (!isAt(text, pos, u'.'))
            return std::nullopt;
        ++pos;
        const qsizetype start = pos;
        qint64 micros = 0;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9') {
            // Microseconds are kept; further digits are below what an instant holds.
            if (pos - start < 6)
                micros = micros * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        const qsizetype count = pos - start;
        if (count == 0)
            return std::nullopt;
        for (qsizetype i = count; i < 6; ++i)
            micros *= 10;
        fraction = microseconds(micros);
    }

    minutes offset{0};
    if (isAt(text, pos, u'Z')) {
        ++pos;
    } else if (isAt(text, pos, u'+') || isAt(text, pos, u'-')) {
        const bool negative = text[pos].unicode() == u'-';
        if (text.size() - pos < 6)
            return std::nullopt;
        const int offsetHours = digits(text, pos + 1, 2);
        const int offsetMinutes = digits(text, pos + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || !isAt(text, pos + 3, u':') || offsetHours > 23
            || offsetMinutes > 59)
            return std::nullopt;
        offset = hours(offsetHours) + minutes(offsetMinutes);
        if (negative)
            offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // The local wall time minus the zone's offset is UTC.
    const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    return CanvasInstant(local - offset + fraction);
}

} // namespace

DueDateCache &DueDateCache::shared()
{
    static DueDateCache instance; // thread-safe one-time initialisation
    return instance;
}

std::optional<CanvasInstant> DueDateCache::parse(QStringView text)
{
    if (auto instant = parseForm(text, true))
        return instant;
    return parseForm(text, false);
}

std::optional<CanvasInstant> DueDateCache::date(const QString &text)
{
    {
        std::lock_guard guard(m_lock);
        const auto found = m_cache.find(text);
        if (found != m_cache.end())
            return found->second;
    }
    // Parsed outside the lock, so a slow parse holds up no other caller. Two threads racing on
    // one new text both parse it and store the same instant.
    const auto instant = parse(text);
    if (!instant)
        return std::nullopt;
    std::lock_guard guard(m_lock);
    m_cache.insert_or_assign(text, *instant);
    return instant;
}

QDateTime DueDateCache::toDateTime(CanvasInstant instant)
{
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

bool DueDateCache::contains(const QString &text) const
{
    std::lock_guard guard(m_lock);
    return m_cache.contains(text);
}

qsizetype DueDateCache::size() const
{
    std::lock_guard guard(m_lock);
    return qsizetype(m_cache.size());
}
