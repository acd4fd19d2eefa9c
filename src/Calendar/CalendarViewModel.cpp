// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarViewModel.h"

#include "Calendar/CalendarFormats.h"
#include "Platform/Log.h"
#include "Ui/Theme.h"

#include <QSet>

#include <algorithm>
#include <cmath>

VEMPARISTO_LOG_CATEGORY(lcCalendarVM, "com.vemparisto.calendar", "CalendarVM")

namespace {

std::optional<CanvasInstant> dueInstant(const CanvasAssignment &assignment)
{
    if (!assignment.dueAt)
        return std::nullopt;
    return DueDateCache::shared().date(*assignment.dueAt);
}

bool samePoints(const std::optional<double> &a, const std::optional<double> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b || (std::isnan(*a) && std::isnan(*b));
}

} // namespace

// --- dots ---

int CalendarViewModel::Dot::paletteIndex() const
{
    return courseId ? Theme::courseColorIndex(*courseId) : -1;
}

QColor CalendarViewModel::Dot::color() const
{
    if (courseId)
        return Theme::courseColor(*courseId);
    QColor grey = Theme::secondaryText();
    grey.setAlphaF(grey.alphaF() * 0.5f);
    return grey;
}

// --- what a build was made from ---

bool CalendarViewModel::AssignmentFace::operator==(const AssignmentFace &other) const
{
    return id == other.id && courseId == other.courseId && name == other.name && dueAt == other.dueAt
           && samePoints(pointsPossible, other.pointsPossible) && htmlUrl == other.htmlUrl;
}

// Sorted by id, so the same assignments in another order compare equal.
QList<CalendarViewModel::AssignmentFace> CalendarViewModel::facesOf(const QList<CanvasAssignment> &assignments)
{
    QList<AssignmentFace> faces;
    faces.reserve(assignments.size());
    for (const CanvasAssignment &a : assignments)
        faces.append({a.id, a.courseId, a.name, a.dueAt, a.pointsPossible, a.htmlUrl});
    std::stable_sort(faces.begin(), faces.end(), [](const auto &x, const auto &y) { return x.id < y.id; });
    return faces;
}

QList<CalendarViewModel::EventFace> CalendarViewModel::facesOf(const QList<ExternalCalendarEvent> &events)
{
    QList<EventFace> faces;
    faces.reserve(events.size());
    for (const ExternalCalendarEvent &event : events)
        faces.append({event});
    std::stable_sort(faces.begin(), faces.end(), [](const auto &x, const auto &y) {
        return std::pair(int(x.event.source), x.event.id) < std::pair(int(y.event.source), y.event.id);
    });
    return faces;
}

// --- life cycle ---

CalendarViewModel::CalendarViewModel(QObject *parent)
    : CalendarViewModel(CalendarContext::current(), parent)
{
}

CalendarViewModel::CalendarViewModel(CalendarContext calendar, QObject *parent)
    : QObject(parent)
    , m_calendar(std::move(calendar))
    , m_gridModel(new CalendarGridModel(this))
{
    connect(this, &CalendarViewModel::gridCellsChanged, m_gridModel, [this] { m_gridModel->setCells(gridCells()); });
    const QDateTime now = m_calendar.now();
    m_selectedDate = now;
    m_displayedMonth = now;
    updateSelectedDay(now);
    applyDisplayedMonth(now);
}

// --- inputs ---

void CalendarViewModel::setAssignments(QList<CanvasAssignment> assignments)
{
    m_assignments = std::move(assignments);
    update();
}

void CalendarViewModel::setCourses(QList<CanvasCourse> courses)
{
    m_courses = std::move(courses);
    rebuildCourseMaps();
}

void CalendarViewModel::setExternalEvents(QList<ExternalCalendarEvent> events)
{
    m_externalEvents = std::move(events);
    updateExternalEvents();
}

void CalendarViewModel::update()
{
    // Anything a day shows counts, not only the ids: a sync that moved a due date must move the
    // assignment in the calendar too.
    QList<AssignmentFace> faces = facesOf(m_assignments);
    if (faces == m_lastAssignmentFaces)
        return;
    m_lastAssignmentFaces = std::move(faces);
    qCInfo(lcCalendarVM).noquote()
        << QStringLiteral("📅 [CalendarVM] Rebuilding for %1 assignments").arg(m_assignments.size());
    groupAssignmentsByDay();
    m_gridDates = m_calendar.gridDays(m_calendar.dayOf(m_displayedMonth));
    m_monthDays.clear();
    for (const QDate &day : std::as_const(m_gridDates))
        m_monthDays.append(m_calendar.startOfDay(day));
    Q_EMIT monthDaysChanged();
    if (m_hasEventsSpanningDays)
        groupEventsByDay(); // the fourteen days may have moved on since the events came
    rebuildDots();
    updateSelectedDay(m_selectedDate);
    rebuildUpcoming();
}

void CalendarViewModel::updateExternalEvents()
{
    QList<EventFace> faces = facesOf(m_externalEvents);
    if (faces == m_lastEventFaces)
        return;
    m_lastEventFaces = std::move(faces);
    qCInfo(lcCalendarVM).noquote()
        << QStringLiteral("📅 [CalendarVM] Rebuilding for %1 external events").arg(m_externalEvents.size());
    groupEventsByDay();
    rebuildDots();
    updateSelectedDay(m_selectedDate);
    rebuildUpcoming();
}

void CalendarViewModel::rebuildCourseMaps()
{
    QSet<qint64> withAssignments;
    for (const CanvasAssignment &assignment : std::as_const(m_assignments))
        withAssignments.insert(assignment.courseId);
    m_activeCourses.clear();
    QHash<qint64, QString> names;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        if (withAssignments.contains(course.id))
            m_activeCourses.append(course);
        if (!course.name.isEmpty())
            names.insert(course.id, course.name);
        else if (course.courseCode)
            names.insert(course.id, *course.courseCode);
        else
            names.insert(course.id, QStringLiteral("Course ") + QString::number(course.id));
    }
    Q_EMIT activeCoursesChanged();
    m_courseNameMap = std::move(names);
    Q_EMIT courseNameMapChanged();
}

// --- grouping ---

void CalendarViewModel::groupAssignmentsByDay()
{
    struct Placed
    {
        CanvasInstant due;
        CanvasAssignment assignment;
    };
    QHash<QDate, QList<Placed>> placed;
    for (const CanvasAssignment &assignment : std::as_const(m_assignments)) {
        const auto due = dueInstant(assignment);
        if (!due)
            continue;
        placed[m_calendar.dayOf(*due)].append({*due, assignment});
    }
    QHash<QDate, QList<CanvasAssignment>> byDay;
    byDay.reserve(placed.size());
    for (auto it = placed.begin(); it != placed.end(); ++it) {
        auto &list = it.value();
        std::stable_sort(list.begin(), list.end(), [](const Placed &a, const Placed &b) { return a.due < b.due; });
        QList<CanvasAssignment> &day = byDay[it.key()];
        day.reserve(list.size());
        for (Placed &entry : list)
            day.append(std::move(entry.assignment));
    }
    m_assignmentsByDay = std::move(byDay);
    Q_EMIT assignmentsByDayChanged();
}

void CalendarViewModel::groupEventsByDay()
{
    // An all-day event is entered on the days the grid and the fourteen-day overview show, not on
    // every day to its end: an end in the year 9999 would otherwise take millions of steps.
    // The selected day's list is worked out on its own (eventsOn), wherever that day lies.
    const QDate today = m_calendar.today();
    const QDate gridFirst = m_gridDates.isEmpty() ? QDate() : m_gridDates.constFirst();
    const QDate gridLast = m_gridDates.isEmpty() ? QDate() : m_gridDates.constLast();
    const auto inGrid = [&](QDate day) { return gridFirst.isValid() && day >= gridFirst && day <= gridLast; };
    const std::pair<QDate, QDate> windows[] = {{gridFirst, gridLast}, {today, today.addDays(13)}};

    QHash<QDate, QList<ExternalCalendarEvent>> byDay;
    m_hasEventsSpanningDays = false;
    for (const ExternalCalendarEvent &event : std::as_const(m_externalEvents)) {
        if (!event.isAllDay) {
            byDay[m_calendar.dayOf(event.startDate)].append(event);
            continue;
        }
        const QDate first = m_calendar.dayOf(event.startDate);
        const QDate last = m_calendar.dayOf(event.endDate);
        if (!first.isValid() || !last.isValid() || last < first)
            continue;
        m_hasEventsSpanningDays = m_hasEventsSpanningDays || last > first;
        for (int window = 0; window < 2; ++window) {
            const auto &[windowFirst, windowLast] = windows[window];
            if (!windowFirst.isValid())
                continue;
            for (QDate day = std::max(first, windowFirst); day <= std::min(last, windowLast); day = day.addDays(1)) {
                if (window == 1 && inGrid(day))
                    continue; // entered with the grid already
                byDay[day].append(event);
            }
        }
    }
    for (auto &list : byDay) {
        std::stable_sort(list.begin(), list.end(), [](const ExternalCalendarEvent &a, const ExternalCalendarEvent &b) {
            return a.startDate < b.startDate;
        });
    }
    m_externalEventsByDay = std::move(byDay);
    Q_EMIT externalEventsByDayChanged();
}

QList<ExternalCalendarEvent> CalendarViewModel::eventsOn(QDate day) const
{
    QList<ExternalCalendarEvent> events;
    for (const ExternalCalendarEvent &event : m_externalEvents) {
        const QDate first = m_calendar.dayOf(event.startDate);
        if (event.isAllDay ? first <= day && day <= m_calendar.dayOf(event.endDate) : first == day)
            events.append(event);
    }
    std::stable_sort(events.begin(), events.end(), [](const ExternalCalendarEvent &a, const ExternalCalendarEvent &b) {
        return a.startDate < b.startDate;
    });
    return events;
}

void CalendarViewModel::rebuildDots()
{
    QHash<QDate, QList<Dot>> dots;
    for (const QDate &day : std::as_const(m_gridDates)) {
        QList<Dot> list;
        QList<qint64> seen;
        const auto assignments = m_assignmentsByDay.constFind(day);
        if (assignments != m_assignmentsByDay.cend()) {
            for (const CanvasAssignment &assignment : *assignments) {
                if (list.size() == 3)
                    break;
                if (seen.contains(assignment.courseId))
                    continue;
                seen.append(assignment.courseId);
                list.append(Dot{assignment.courseId});
            }
        }
        if (m_externalEventsByDay.contains(day))
            list.append(Dot{std::nullopt});
        if (!list.isEmpty())
            dots.insert(day, std::move(list));
    }
    m_dotsByDay = std::move(dots);
    Q_EMIT dotsByDayChanged();
    Q_EMIT gridCellsChanged();
}

void CalendarViewModel::updateSelectedDay(const QDateTime &date)
{
    const QDate day = m_calendar.dayOf(date);
    m_selectedDayAssignments = m_assignmentsByDay.value(day);
    m_selectedDayExternalEvents = eventsOn(day);
    Q_EMIT selectedDayChanged();
}

void CalendarViewModel::rebuildUpcoming()
{
    // Not refreshed at midnight: the list follows the data, as the day cards do.
    const QDate today = m_calendar.today();
    QList<UpcomingDay> days;
    for (int i = 0; i < 14; ++i) {
        const QDate day = today.addDays(i);
        QList<CanvasAssignment> assignments = m_assignmentsByDay.value(day);
        QList<ExternalCalendarEvent> events = m_externalEventsByDay.value(day);
        if (assignments.isEmpty() && events.isEmpty())
            continue;
        days.append({m_calendar.startOfDay(day), std::move(assignments), std::move(events)});
    }
    m_upcomingDays = std::move(days);
    Q_EMIT upcomingDaysChanged();
}

// --- selection and navigation ---

void CalendarViewModel::setSelectedDate(const QDateTime &date)
{
    if (!date.isValid())
        return;
    const bool sameDay = m_calendar.dayOf(date) == m_calendar.dayOf(m_selectedDate);
    const bool changed = date != m_selectedDate;
    m_selectedDate = date;
    if (!sameDay)
        updateSelectedDay(date);
    if (changed)
        Q_EMIT selectedDateChanged();
    if (!sameDay)
        Q_EMIT gridCellsChanged();
}

void CalendarViewModel::setDisplayedMonth(const QDateTime &month)
{
    if (!month.isValid())
        return;
    const QDate before = m_calendar.dayOf(m_displayedMonth);
    const QDate after = m_calendar.dayOf(month);
    const bool changed = month != m_displayedMonth;
    m_displayedMonth = month;
    if (before.year() != after.year() || before.month() != after.month())
        applyDisplayedMonth(month);
    if (changed)
        Q_EMIT displayedMonthChanged();
}

void CalendarViewModel::applyDisplayedMonth(const QDateTime &month)
{
    m_gridDates = m_calendar.gridDays(m_calendar.dayOf(month));
    m_monthDays.clear();
    m_monthDays.reserve(m_gridDates.size());
    for (const QDate &day : std::as_const(m_gridDates))
        m_monthDays.append(m_calendar.startOfDay(day));
    Q_EMIT monthDaysChanged();
    // Events over several days were entered only on the old grid's days.
    if (m_hasEventsSpanningDays)
        groupEventsByDay();
    rebuildDots();
}

void CalendarViewModel::moveMonth(int months)
{
    const QDateTime moved = m_displayedMonth.toTimeZone(m_calendar.zone).addMonths(months);
    if (moved.isValid())
        setDisplayedMonth(moved);
}

void CalendarViewModel::goToToday()
{
    setDisplayedMonth(m_calendar.now());
    setSelectedDate(m_calendar.now());
}

QString CalendarViewModel::courseName(qint64 courseId) const
{
    const auto it = m_courseNameMap.constFind(courseId);
    return it != m_courseNameMap.cend() ? *it : QStringLiteral("Course ") + QString::number(courseId);
}

// --- what the grid and the legend draw ---

QString CalendarViewModel::monthTitle() const
{
    return CalendarFormats::monthYear(m_calendar, m_displayedMonth);
}

QStringList CalendarViewModel::weekdayLabels() const
{
    // The labels stay English in every language; they start where the locale's week starts so
    // that they stand over the right columns.
    static const QStringList names = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                      QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                      QStringLiteral("Sun")};
    QStringList labels;
    for (int i = 0; i < 7; ++i)
        labels.append(names[(int(m_calendar.firstDayOfWeek()) - 1 + i) % 7]);
    return labels;
}

QList<CalendarGridModel::Cell> CalendarViewModel::gridCells() const
{
    const QDate displayed = m_calendar.dayOf(m_displayedMonth);
    const QDate today = m_calendar.today();
    const QDate selected = m_calendar.dayOf(m_selectedDate);
    QList<CalendarGridModel::Cell> cells;
    cells.reserve(m_gridDates.size());
    for (qsizetype i = 0; i < m_gridDates.size(); ++i) {
        const QDate day = m_gridDates[i];
        QList<int> dots;
        for (const Dot &dot : m_dotsByDay.value(day))
            dots.append(dot.paletteIndex());
        cells.append({m_monthDays.value(i), day.day(),
                      day.year() == displayed.year() && day.month() == displayed.month(), day == today,
                      day == selected, std::move(dots)});
    }
    return cells;
}

QString CalendarViewModel::legendLabel(const CanvasCourse &course)
{
    return course.courseCode ? *course.courseCode : course.name;
}

QVariantList CalendarViewModel::legendCourses() const
{
    QVariantList entries;
    for (const CanvasCourse &course : m_activeCourses) {
        entries.append(QVariantMap{
            {QStringLiteral("id"), QString::number(course.id)},
            {QStringLiteral("label"), legendLabel(course)},
            {QStringLiteral("paletteIndex"), Theme::courseColorIndex(course.id)},
        });
    }
    return entries;
}
