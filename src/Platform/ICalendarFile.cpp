// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/ICalendarFile.h"

#include "Platform/SystemTimeZones.h"
#include "Platform/WeeklyRecurrence.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace {

// Occurrences worked out per rule and window; a rule that runs every second stops here.
constexpr int maxOccurrencesPerRule = 200000;

struct ComponentDeleter
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

ComponentPtr parse(const QByteArray &bytes)
{
    static std::once_flag quiet;
    // Broken files are skipped, never fatal.
    std::call_once(quiet, [] { icalerror_set_errors_are_fatal(0); });
    if (bytes.isEmpty())
        return {};
    // libical reads up to a NUL; a deep copy always ends in one (raw data need not).
    const QByteArray text(bytes.constData(), bytes.size());
    return ComponentPtr(icalparser_parse_string(text.constData()));
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

std::optional<QString> optionalText(const char *value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QList<icalcomponent *> eventsOf(icalcomponent *top)
{
    QList<icalcomponent *> out;
    if (icalcomponent_isa(top) == ICAL_VEVENT_COMPONENT) {
        out.append(top);
        return out;
    }
    for (icalcomponent *c = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(top, ICAL_VEVENT_COMPONENT))
        out.append(c);
    return out;
}

bool isChangedOccurrence(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

QString tzidOf(icalproperty *property)
{
    icalparameter *parameter = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    return parameter ? text(icalparameter_get_tzid(parameter)) : QString();
}

// The date or date-time a property holds, as the file writes it. libical's own getters may look
// the property's TZID up as a file of the time-zone database (EXDATE's does in libical 3.0): a
// TZID is read here, through SystemTimeZones and the file's VTIMEZONEs only.
icaltimetype timeValueOf(icalproperty *property)
{
    return icalvalue_get_datetime(icalproperty_get_value(property));
}

// The parsed file and the last year whose instants are worth a time-zone conversion by libical.
// libical works out a zone's changes from its first rule up to the year asked for (and always up
// to a few years after this one), which for a date in the year 3000 or later takes a large
// fraction of a second: a far-future date in a zone only the file defines is read as UTC; it lies
// far outside what is shown either way. Earlier years cost nothing more.
struct Source
{
    icalcomponent *top = nullptr;
    int lastYear = 3000;
    // The system's zone for each TZID looked up so far (nothing where it has none).
    mutable QHash<QString, std::optional<QTimeZone>> systemZones = {};
};

// The system's time-zone database's zone for a TZID: an ID it lists, one of its aliases
// ("US/Eastern", "Asia/Calcutta") or a Windows name ("Eastern Standard Time"); nothing for any
// other name, which the file's VTIMEZONE explains (a TZID is never a path to open).
std::optional<QTimeZone> systemZone(const QString &tzid, const Source &source)
{
    auto known = source.systemZones.constFind(tzid);
    if (known == source.systemZones.cend())
        known = source.systemZones.insert(tzid, SystemTimeZones::zone(tzid));
    return *known;
}

// The zone of a date-time property that only the file defines: its VTIMEZONE of that name.
icaltimezone *fileZoneOf(const QByteArray &tzid, icalcomponent *top)
{
    if (icalcomponent_isa(top) != ICAL_VCALENDAR_COMPONENT)
        return nullptr;
    return icalcomponent_get_timezone(top, tzid.constData());
}

// Where a local time is read: a libical zone (the file's VTIMEZONE), Qt's zone data, the system's
// local time (a floating time), or UTC.
class WallClock
{
public:
    static WallClock utc() { return WallClock(Kind::Utc); }
    static WallClock local() { return WallClock(Kind::Local); }
    static WallClock of(icaltimezone *zone)
    {
        WallClock out(Kind::Ical);
        out.m_ical = zone;
        return out;
    }
    static WallClock of(const QTimeZone &zone)
    {
        WallClock out(Kind::Qt);
        out.m_qt = zone;
        return out;
    }

    // The instant of a local time, as calendars read one (RFC 5545): a time that the change to
    // summer time skips is read with the offset from before the change, so it moves forward by
    // the gap; a time that occurs twice is its first occurrence.
    QDateTime instant(const QDate &date, const QTime &time) const
    {
        const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
        if (m_kind == Kind::Utc)
            return QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
        // Offsets from a day either side: no zone changes twice within two days.
        const int before = offsetAt(wall - 86400);
        const int after = offsetAt(wall + 86400);
        const qint64 early = wall - before, late = wall - after;
        const bool earlyHolds = offsetAt(early) == before, lateHolds = offsetAt(late) == after;
        qint64 secs = wall - before; // in a gap: the offset from before it
        if (earlyHolds && lateHolds)
            secs = std::min(early, late);
        else if (lateHolds)
            secs = late;
        return QDateTime::fromSecsSinceEpoch(secs, m_kind == Kind::Local ? Qt::LocalTime : Qt::UTC);
    }

    // The local date and time of `instant`.
    QDateTime wallTime(const QDateTime &instant) const
    {
        const qint64 secs = instant.toSecsSinceEpoch();
        return QDateTime::fromSecsSinceEpoch(secs + offsetAt(secs), Qt::UTC);
    }

    // `instant` moved by whole days of the local calendar, at the same local time.
    QDateTime addDays(const QDateTime &from, qint64 days) const
    {
        const QDateTime wall = wallTime(from).addDays(days);
        return instant(wall.date(), wall.time());
    }

private:
    enum class Kind { Utc, Local, Ical, Qt };
    explicit WallClock(Kind kind) : m_kind(kind) {}

    int offsetAt(qint64 utcSecs) const
    {
        switch (m_kind) {
        case Kind::Utc:
            return 0;
        case Kind::Local:
            return QDateTime::fromSecsSinceEpoch(utcSecs, Qt::LocalTime).offsetFromUtc();
        case Kind::Qt:
            return m_qt.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSecs, Qt::UTC));
        case Kind::Ical: {
            icaltimetype at = icaltime_from_timet_with_zone(time_t(utcSecs), 0, icaltimezone_get_utc_timezone());
            int daylight = 0;
            return icaltimezone_get_utc_offset_of_utc_time(m_ical, &at, &daylight);
        }
        }
        return 0;
    }

    Kind m_kind;
    icaltimezone *m_ical = nullptr;
    QTimeZone m_qt;
};

// The clock a local time of `property` is read on, for a value in `year`. A zone the system's
// database lists is read by its rules, as calendar programs read it, whatever the file's own
// definition says (some writers get the changes' hours wrong); the file's definition serves every
// other name. No TZID, or one that neither explains, is a floating time, read on the local clock.
WallClock wallClockOf(icalproperty *property, const Source &source, int year)
{
    const QString tzid = tzidOf(property);
    if (tzid.isEmpty())
        return WallClock::local();
    if (const auto zone = systemZone(tzid, source))
        return WallClock::of(*zone);
    if (year > source.lastYear)
        return WallClock::utc();
    if (icaltimezone *zone = fileZoneOf(tzid.toUtf8(), source.top))
        return WallClock::of(zone);
    // A zone neither the database nor the file knows: the time is read as a floating one.
    return WallClock::local();
}

QDateTime toDateTimeInRange(icaltimetype value, icalproperty *property, const Source &source);

// `value` as an instant; a DATE is local midnight, a floating time is local time. Nothing for an
// instant outside the years 1800 to 3000: libical writes a time after 3000 as "00000000T000000".
constexpr int firstReadableYear = 1800;
constexpr int lastWritableYear = 3000;
QDateTime toDateTime(icaltimetype value, icalproperty *property, const Source &source)
{
    // A day of offset either way cannot bring a date of another year into range.
    if (value.year < firstReadableYear - 1 || value.year > lastWritableYear + 1)
        return {};
    const QDateTime instant = toDateTimeInRange(value, property, source);
    const int year = instant.toUTC().date().year();
    return instant.isValid() && year >= firstReadableYear && year <= lastWritableYear ? instant : QDateTime();
}

QDateTime toDateTimeInRange(icaltimetype value, icalproperty *property, const Source &source)
{
    if (icaltime_is_null_time(value))
        return {};
    const QDate date(value.year, value.month, value.day);
    if (!date.isValid())
        return {};
    if (value.is_date)
        return date.startOfDay();
    const QTime time(value.hour, value.minute, value.second);
    if (!time.isValid())
        return {};
    if (icaltime_is_utc(value))
        return QDateTime(date, time, Qt::UTC);
    return wallClockOf(property, source, value.year).instant(date, time);
}

icaltimetype utcTime(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

icaltimetype dateValue(const QDate &date)
{
    icaltimetype value = icaltime_null_date();
    value.year = date.year();
    value.month = date.month();
    value.day = date.day();
    value.is_date = 1;
    return value;
}

void removeAll(icalcomponent *component, icalproperty_kind kind)
{
    while (icalproperty *property = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// What one VEVENT says, before any recurrence.
struct Reading
{
    CalendarStore::Event event;
    // All-day: days covered (at least one); timed: seconds from start to end, after `days`.
    qint64 length = 0;
    // A timed event's DURATION in days and weeks, which keep their local time across a change
    // of clocks (a length in hours, minutes or seconds is exact).
    qint64 days = 0;
    WallClock clock = WallClock::utc();
};

// Where an occurrence that starts at `start` ends (for an all-day event, the day after it).
QDateTime endOf(const Reading &reading, const QDateTime &start)
{
    if (reading.event.isAllDay)
        return start.date().addDays(reading.length).startOfDay();
    const QDateTime afterDays = reading.days > 0 ? reading.clock.addDays(start, reading.days) : start;
    return afterDays.addSecs(reading.length);
}

std::optional<Reading> read(icalcomponent *vevent, const Source &source)
{
    Reading out;
    CalendarStore::Event &event = out.event;
    icalproperty *startProperty = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    const icaltimetype start = timeValueOf(startProperty);
    event.startDate = toDateTime(start, startProperty, source);
    if (!event.startDate.isValid())
        return std::nullopt;
    event.isAllDay = start.is_date;
    event.uid = text(icalcomponent_get_uid(vevent));
    event.title = text(icalcomponent_get_summary(vevent));
    event.location = optionalText(icalcomponent_get_location(vevent));
    event.notes = optionalText(icalcomponent_get_description(vevent));
    if (icalproperty *url = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY))
        event.url = QUrl(text(icalproperty_get_url(url)));

    const QDate firstDay(start.year, start.month, start.day);
    icalproperty *endProperty = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
    icalproperty *durationProperty = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY);
    if (event.isAllDay) {
        qint64 days = 1;
        if (endProperty) {
            const icaltimetype end = timeValueOf(endProperty);
            const QDate endDay(end.year, end.month, end.day);
            if (endDay.isValid())
                days = firstDay.daysTo(endDay); // the end day itself is not covered
        } else if (durationProperty) {
            days = icaldurationtype_as_int(icalproperty_get_duration(durationProperty)) / 86400;
        }
        out.length = std::max<qint64>(days, 1);
        event.endDate = firstDay.addDays(out.length - 1).startOfDay();
    } else {
        if (endProperty) {
            const QDateTime end = toDateTime(timeValueOf(endProperty), endProperty, source);
            out.length = end.isValid() ? std::max<qint64>(event.startDate.secsTo(end), 0) : 0;
        } else if (durationProperty) {
            const icaldurationtype duration = icalproperty_get_duration(durationProperty);
            if (!duration.is_neg) {
                out.days = qint64(duration.weeks) * 7 + duration.days;
                out.length = qint64(duration.hours) * 3600 + qint64(duration.minutes) * 60 + duration.seconds;
                out.clock = icaltime_is_utc(start) ? WallClock::utc() : wallClockOf(startProperty, source, start.year);
            }
        }
        event.endDate = endOf(out, event.startDate);
    }
    if (!event.endDate.isValid() || event.endDate.toUTC().date().year() > lastWritableYear)
        return std::nullopt;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        if (icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            const icaltriggertype value = icalproperty_get_trigger(trigger);
            if (icaltime_is_null_time(value.time))
                event.alarmOffsets.append(icaldurationtype_as_int(value.duration));
        }
    }
    return out;
}

// The occurrence key that EXDATE and RECURRENCE-ID are matched by, and that ends its identifier.
QString occurrenceKey(const QDateTime &start, bool allDay)
{
    return allDay ? start.date().toString(QStringLiteral("yyyyMMdd"))
                  : start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

bool overlaps(const Reading &reading, const QDateTime &start, const QDateTime &windowStart, const QDateTime &windowEnd)
{
    if (start >= windowEnd)
        return false;
    const QDateTime end = endOf(reading, start);
    return end == start ? start >= windowStart : end > windowStart;
}

CalendarStore::Event occurrence(const Reading &reading, const QDateTime &start, const QString &id)
{
    CalendarStore::Event event = reading.event;
    event.id = id;
    event.startDate = start;
    event.endDate = event.isAllDay ? start.date().addDays(reading.length - 1).startOfDay() : endOf(reading, start);
    return event;
}

bool isCancelled(icalcomponent *vevent)
{
    return icalcomponent_get_status(vevent) == ICAL_STATUS_CANCELLED;
}

// The length of one period of a rule whose periods are all alike (SECONDLY to WEEKLY, times
// INTERVAL), in seconds of wall-clock time; nothing for months and years, which differ in length
// (and of which a window holds few).
std::optional<qint64> periodSeconds(const icalrecurrencetype &rule)
{
    qint64 unit = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        unit = 1;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        unit = 60;
        break;
    case ICAL_HOURLY_RECURRENCE:
        unit = 3600;
        break;
    case ICAL_DAILY_RECURRENCE:
        unit = 86400;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        unit = 7 * 86400;
        break;
    default:
        return std::nullopt;
    }
    return unit * std::max<qint64>(rule.interval, 1);
}

// The values of one BY list of a rule, up to its end mark.
template <std::size_t N>
std::span<short> byValues(short (&list)[N])
{
    std::size_t n = 0;
    while (n < N && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return {list, n};
}

template <std::size_t N>
bool given(const short (&list)[N])
{
    return list[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// How many values a BY list names when each lies in [low, high] and none repeats (libical gives a
// repeated value twice); nothing otherwise.
template <std::size_t N>
std::optional<qint64> distinctCount(short (&list)[N], int low, int high)
{
    const std::span<short> values = byValues(list);
    QSet<short> seen;
    for (short value : values) {
        if (value < low || value > high || seen.contains(value))
            return std::nullopt;
        seen.insert(value);
    }
    return qint64(values.size());
}

// How many occurrences each period of a rule holds, when that is the same for every period: a
// rule whose BY parts only pick times within the period (a minutely rule's seconds, an hourly
// rule's minutes and seconds, a daily rule's hours too, a weekly rule's days of the week too).
// Nothing for any other part (a daily rule's days, a weekly rule's months, positions), which can
// leave one period emptier than another, and for months and years.
std::optional<qint64> occurrencesPerPeriod(icalrecurrencetype rule, bool dateOnly)
{
    if ((rule.rscale && *rule.rscale) || given(rule.by_month_day) || given(rule.by_year_day) || given(rule.by_week_no)
        || given(rule.by_month) || given(rule.by_set_pos))
        return std::nullopt;
    // A date has no time to pick within its day.
    if (dateOnly && (given(rule.by_hour) || given(rule.by_minute) || given(rule.by_second)))
        return std::nullopt;
    bool seconds = false, minutes = false, hours = false, weekdays = false;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        break;
    case ICAL_WEEKLY_RECURRENCE:
        weekdays = true;
        [[fallthrough]];
    case ICAL_DAILY_RECURRENCE:
        hours = true;
        [[fallthrough]];
    case ICAL_HOURLY_RECURRENCE:
        minutes = true;
        [[fallthrough]];
    case ICAL_MINUTELY_RECURRENCE:
        seconds = true;
        break;
    default:
        return std::nullopt;
    }
    qint64 count = 1;
    const auto times = [&](auto &list, bool picksWithin, int high) {
        if (!given(list))
            return true;
        const auto n = picksWithin ? distinctCount(list, 0, high) : std::nullopt;
        if (n)
            count *= *n;
        return n.has_value();
    };
    // A 60th second is a leap second, which libical does not count as one.
    if (!times(rule.by_second, seconds, 59) || !times(rule.by_minute, minutes, 59) || !times(rule.by_hour, hours, 23))
        return std::nullopt;
    if (given(rule.by_day)) {
        if (!weekdays)
            return std::nullopt;
        for (short day : byValues(rule.by_day)) {
            if (icalrecurrencetype_day_position(day) != 0 || icalrecurrencetype_day_day_of_week(day) == ICAL_NO_WEEKDAY)
                return std::nullopt;
        }
        const auto n = distinctCount(rule.by_day, std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
        if (!n)
            return std::nullopt;
        count *= *n;
    }
    return count;
}

// libical gives the times of a period in the order the rule lists them; in time order, the first
// one past the window ends the expansion.
void sortTimesWithinPeriods(icalrecurrencetype &rule)
{
    for (std::span<short> values : {byValues(rule.by_hour), byValues(rule.by_minute), byValues(rule.by_second)})
        std::sort(values.begin(), values.end());
}

// Where to start working out a rule's occurrences for a window: DTSTART moved on by whole periods
// to at most `reach` seconds before the window, so that a rule that began decades ago costs what
// the window holds. Whole periods keep the rule's phase (INTERVAL, the weekday of a weekly rule,
// the BY parts within each period), so the occurrences from there on are the rule's own. (libical's
// own icalrecur_iterator_set_start loses the phase of minutely and hourly rules.)
//
// A rule with COUNT is moved only when every period holds the same number of occurrences: the
// periods skipped then hold a known number of them, which comes off the COUNT. That holds for the
// first period too, whose occurrences before DTSTART libical leaves out: the moved start leaves out
// as many in its own period. Nothing when the COUNT runs out before the new start.
std::optional<icalrecurrencetype> ruleFromNearTheWindow(icalrecurrencetype rule, icaltimetype &dtstart,
                                                        const QDateTime &windowStart, qint64 reach)
{
    sortTimesWithinPeriods(rule);
    const auto period = periodSeconds(rule);
    if (!period || (dtstart.is_date && *period % 86400 != 0))
        return rule;
    std::optional<qint64> perPeriod;
    if (rule.count > 0) {
        perPeriod = occurrencesPerPeriod(rule, dtstart.is_date);
        if (!perPeriod)
            return rule;
    }
    // Wall-clock seconds of both, read as if they were UTC: a zoned or floating DTSTART is off by
    // its zone's offset at most, which the reach covers.
    const QDate day(dtstart.year, dtstart.month, dtstart.day);
    if (!day.isValid())
        return rule;
    const qint64 first = QDateTime(day, QTime(dtstart.hour, dtstart.minute, dtstart.second), Qt::UTC).toSecsSinceEpoch();
    const qint64 target = windowStart.toUTC().toSecsSinceEpoch() - reach;
    if (target <= first)
        return rule;
    const qint64 periods = (target - first) / *period;
    if (perPeriod) {
        const qint64 left = qint64(rule.count) - periods * *perPeriod;
        if (left <= 0)
            return std::nullopt;
        rule.count = int(left);
    }
    const qint64 skipped = periods * *period;
    icaltime_adjust(&dtstart, int(skipped / 86400), 0, 0, int(skipped % 86400));
    return rule;
}

// Rule steps taken on this thread: candidates a rule gave and weeks passed over.
thread_local quint64 stepsTaken = 0;

// The occurrences of one RRULE from near the window on: through WeeklyRecurrence for the weekly
// rules libical gets wrong, else through libical from DTSTART moved on by whole periods.
class RuleWalk
{
public:
    // Nothing when the rule's COUNT runs out before the window.
    static std::optional<RuleWalk> begin(const icalrecurrencetype &rule, const icaltimetype &dtstart,
                                         const QDateTime &windowStart, const QDateTime &windowEnd, qint64 reach)
    {
        RuleWalk out;
        // Wall-clock dates, a day either side of the zone's offset.
        out.m_lastDay = windowEnd.toUTC().date().addDays(2);
        if ((out.m_weekly = WeeklyRecurrence::of(rule, dtstart))) {
            out.m_weekly->skipTo(windowStart.toUTC().addSecs(-reach).date().addDays(-1));
            stepsTaken += out.m_weekly->steps();
            return out;
        }
        icaltimetype from = dtstart;
        auto moved = ruleFromNearTheWindow(rule, from, windowStart, reach);
        if (!moved)
            return std::nullopt;
        out.m_iterator.reset(icalrecur_iterator_new(*moved, from));
        if (!out.m_iterator)
            return std::nullopt;
        return out;
    }

    // The next occurrence as a local time or date; a null time at the end.
    icaltimetype next()
    {
        if (m_weekly) {
            const quint64 before = m_weekly->steps();
            const icaltimetype out = m_weekly->next(m_lastDay);
            stepsTaken += m_weekly->steps() - before;
            return out;
        }
        ++stepsTaken;
        return icalrecur_iterator_next(m_iterator.get());
    }

private:
    RuleWalk() = default;
    struct IteratorDeleter
    {
        void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
    };
    std::optional<WeeklyRecurrence> m_weekly;
    std::unique_ptr<icalrecur_iterator, IteratorDeleter> m_iterator;
    QDate m_lastDay;
};

} // namespace

namespace ICalendarFile {

QByteArray write(const CalendarStore::Event &event, const QByteArray &existing)
{
    ComponentPtr top = parse(existing);
    icalcomponent *vevent = nullptr;
    if (top && icalcomponent_isa(top.get()) == ICAL_VCALENDAR_COMPONENT) {
        for (icalcomponent *c : eventsOf(top.get())) {
            if (!isChangedOccurrence(c)) {
                vevent = c;
                break;
            }
        }
    }
    if (!vevent) {
        top.reset(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                      icalproperty_new_prodid("-//Vemparisto//Vemparisto//EN"), nullptr));
        vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_add_property(vevent, icalproperty_new_uid(event.uid.toUtf8().constData()));
        icalcomponent_add_component(top.get(), vevent);
    }
    for (icalproperty_kind kind : {ICAL_DTSTAMP_PROPERTY, ICAL_SUMMARY_PROPERTY, ICAL_DTSTART_PROPERTY,
                                   ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY, ICAL_DESCRIPTION_PROPERTY,
                                   ICAL_LASTMODIFIED_PROPERTY})
        removeAll(vevent, kind);
    const icaltimetype now = utcTime(QDateTime::currentDateTimeUtc());
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(now));
    icalcomponent_add_property(vevent, icalproperty_new_lastmodified(now));
    icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.toUtf8().constData()));
    if (event.isAllDay) {
        const QDate first = event.startDate.date();
        const QDate afterLast = std::max(event.endDate.date(), first).addDays(1);
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(dateValue(first)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(dateValue(afterLast)));
    } else {
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(utcTime(event.startDate)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(utcTime(event.endDate)));
    }
    if (event.notes)
        icalcomponent_add_property(vevent, icalproperty_new_description(event.notes->toUtf8().constData()));
    if (event.location) {
        removeAll(vevent, ICAL_LOCATION_PROPERTY);
        icalcomponent_add_property(vevent, icalproperty_new_location(event.location->toUtf8().constData()));
    }
    if (event.url) {
        removeAll(vevent, ICAL_URL_PROPERTY);
        icalcomponent_add_property(vevent, icalproperty_new_url(event.url->toString(QUrl::FullyEncoded).toUtf8().constData()));
    }
    while (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(vevent, alarm);
        icalcomponent_free(alarm);
    }
    for (int offset : event.alarmOffsets) {
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(offset);
        icalcomponent *alarm = icalcomponent_vanew(
            ICAL_VALARM_COMPONENT, icalproperty_new_action(ICAL_ACTION_DISPLAY), icalproperty_new_trigger(trigger),
            icalproperty_new_description(event.title.toUtf8().constData()), nullptr);
        icalcomponent_add_component(vevent, alarm);
    }
    char *serialised = icalcomponent_as_ical_string_r(top.get());
    QByteArray out(serialised);
    free(serialised);
    return out;
}

std::optional<CalendarStore::Event> readMain(const QByteArray &bytes)
{
    ComponentPtr top = parse(bytes);
    if (!top)
        return std::nullopt;
    const Source source{top.get(), QDate::currentDate().year() + 100};
    for (icalcomponent *c : eventsOf(top.get())) {
        if (isChangedOccurrence(c))
            continue;
        if (auto reading = read(c, source))
            return reading->event;
    }
    return std::nullopt;
}

QList<CalendarStore::Event> occurrences(const QByteArray &bytes, const QString &idBase, const QDateTime &windowStart,
                                        const QDateTime &windowEnd, bool *cutShort)
{
    if (cutShort)
        *cutShort = false;
    QList<CalendarStore::Event> out;
    ComponentPtr top = parse(bytes);
    if (!top)
        return out;
    const Source source{top.get(), windowEnd.toUTC().date().year() + 1};
    const QList<icalcomponent *> all = eventsOf(top.get());
    QSet<QString> mainUids;
    for (icalcomponent *c : all) {
        if (!isChangedOccurrence(c))
            mainUids.insert(text(icalcomponent_get_uid(c)));
    }
    // A file normally holds one event; with several, each identifier also names its UID.
    const auto baseFor = [&](const QString &uid) { return mainUids.size() > 1 ? idBase + QLatin1Char('/') + uid : idBase; };

    // Changed occurrences, by UID and the key of the occurrence they replace.
    QHash<QString, QSet<QString>> replaced;
    for (icalcomponent *c : all) {
        if (!isChangedOccurrence(c))
            continue;
        icalproperty *property = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        const icaltimetype value = timeValueOf(property);
        const QDateTime instant = toDateTime(value, property, source);
        if (!instant.isValid())
            continue;
        const QString uid = text(icalcomponent_get_uid(c));
        const QString key = occurrenceKey(instant, value.is_date);
        replaced[uid].insert(key);
        if (isCancelled(c))
            continue;
        const auto reading = read(c, source);
        if (reading && overlaps(*reading, reading->event.startDate, windowStart, windowEnd))
            out.append(occurrence(*reading, reading->event.startDate, baseFor(uid) + QLatin1Char('/') + key));
    }

    for (icalcomponent *c : all) {
        if (isChangedOccurrence(c) || isCancelled(c))
            continue;
        const auto reading = read(c, source);
        if (!reading)
            continue;
        const CalendarStore::Event &main = reading->event;
        const QString base = baseFor(main.uid);
        icalproperty *startProperty = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        const bool recurring = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)
                               || icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
        if (!recurring) {
            if (overlaps(*reading, main.startDate, windowStart, windowEnd)) {
                CalendarStore::Event event = main;
                event.id = base;
                out.append(event);
            }
            continue;
        }
        QSet<QString> skipped = replaced.value(main.uid);
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype value = timeValueOf(p);
            const QDateTime instant = toDateTime(value, p, source);
            if (instant.isValid())
                skipped.insert(occurrenceKey(instant, main.isAllDay));
        }
        QSet<QString> seen;
        const auto consider = [&](const QDateTime &start) {
            const QString key = occurrenceKey(start, main.isAllDay);
            if (seen.contains(key) || skipped.contains(key))
                return;
            seen.insert(key);
            if (overlaps(*reading, start, windowStart, windowEnd))
                out.append(occurrence(*reading, start, base + QLatin1Char('/') + key));
        };
        // DTSTART is always the first occurrence, whether or not the rule matches it.
        consider(main.startDate);
        // Expanded on the wall clock: each occurrence keeps DTSTART's local time and is read in the
        // event's zone on its own, so a change of clocks moves only the occurrences it touches. A
        // UTC UNTIL is then an instant to compare each occurrence with.
        icaltimetype dtstart = timeValueOf(startProperty);
        const bool wallClock = !dtstart.is_date && !icaltime_is_utc(dtstart);
        if (wallClock)
            dtstart.zone = nullptr;
        // An occurrence that starts this long before the window can still reach into it (two days
        // more for the zone a wall-clock DTSTART is read in).
        const qint64 reach = (main.isAllDay ? reading->length * 86400 : reading->length + reading->days * 86400) + 2 * 86400;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(p);
            QDateTime until;
            if (wallClock && !icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
                until = toDateTime(rule.until, nullptr, source);
                if (until.isValid())
                    rule.until = icaltime_null_time();
            }
            auto walk = RuleWalk::begin(rule, dtstart, windowStart, windowEnd, reach);
            if (!walk)
                continue; // its COUNT ran out before the window
            for (int n = 0;;) {
                const icaltimetype next = walk->next();
                if (icaltime_is_null_time(next))
                    break;
                const QDateTime start = toDateTime(next, startProperty, source);
                if (!start.isValid() || start >= windowEnd || (until.isValid() && start > until))
                    break;
                // Cut short only when the rule really had more for the window.
                if (n == maxOccurrencesPerRule) {
                    if (cutShort)
                        *cutShort = true;
                    break;
                }
                consider(start);
                ++n;
            }
        }
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalvalue_get_datetimeperiod(icalproperty_get_value(p));
            icaltimetype at = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            // An all-day event's extra occurrences are days, also one written with a time (which
            // its days would otherwise end before): the day it is written on.
            if (main.isAllDay && !at.is_date)
                at = dateValue(QDate(at.year, at.month, at.day));
            const QDateTime start = toDateTime(at, p, source);
            if (start.isValid())
                consider(start);
        }
    }
    // A file that repeats a UID or a changed occurrence still gives every event its own identifier.
    QHash<QString, int> used;
    for (CalendarStore::Event &event : out) {
        const int seen = used[event.id]++;
        if (seen > 0)
            event.id += QStringLiteral("#%1").arg(seen + 1);
    }
    return out;
}

quint64 expansionSteps()
{
    return stepsTaken;
}

} // namespace ICalendarFile
