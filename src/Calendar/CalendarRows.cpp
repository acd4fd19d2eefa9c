// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarRows.h"

#include "Calendar/CalendarFormats.h"
#include "Canvas/CanvasPoints.h"
#include "Ui/Theme.h"

#include <QUrl>

namespace CalendarRows {

namespace {

QString idText(qint64 id)
{
    return QString::number(id);
}

std::optional<QDateTime> dueDateTime(const CanvasAssignment &assignment)
{
    if (!assignment.dueAt)
        return std::nullopt;
    const auto due = DueDateCache::shared().date(*assignment.dueAt);
    return due ? std::optional(DueDateCache::toDateTime(*due)) : std::nullopt;
}

} // namespace

bool hasStudyAddress(const CanvasAssignment &assignment)
{
    if (!assignment.htmlUrl || assignment.htmlUrl->isEmpty())
        return false;
    return QUrl(*assignment.htmlUrl, QUrl::StrictMode).isValid();
}

QString studyButtonText(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions)
{
    if (!hasStudyAddress(assignment))
        return {};
    return assignment.isSubmitted(submissions) ? QStringLiteral("Resume") : QStringLiteral("Start");
}

QString statusText(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions,
                   CanvasInstant now)
{
    if (assignment.isSubmitted(submissions))
        return QStringLiteral("Done");
    return assignment.isPastDue(now) ? QStringLiteral("Overdue") : QStringLiteral("Due");
}

QString countText(qsizetype count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString sourceSymbol(ExternalCalendarEvent::EventSource source)
{
    return source == ExternalCalendarEvent::EventSource::apple ? QStringLiteral("apple.logo") : QStringLiteral("globe");
}

QVariantMap assignmentRow(const CanvasAssignment &assignment, const QString &courseName,
                          const QHash<qint64, CanvasSubmission> &submissions, const CalendarContext &calendar,
                          CanvasInstant now)
{
    const auto due = dueDateTime(assignment);
    const QString status = statusText(assignment, submissions, now);
    return {
        {QStringLiteral("id"), idText(assignment.id)},
        {QStringLiteral("name"), assignment.name},
        {QStringLiteral("courseName"), courseName},
        {QStringLiteral("paletteIndex"), Theme::courseColorIndex(assignment.courseId)},
        {QStringLiteral("pointsText"), CanvasPoints::shortText(assignment.pointsPossible)},
        {QStringLiteral("dueTime"), due ? CalendarFormats::timeOfDay(calendar, *due) : QString()},
        {QStringLiteral("status"), status},
        {QStringLiteral("isOverdue"), status == u"Overdue"},
        {QStringLiteral("studyButton"), studyButtonText(assignment, submissions)},
    };
}

QVariantMap eventRow(const ExternalCalendarEvent &event, const CalendarContext &calendar)
{
    const QString timeText = event.isAllDay ? QStringLiteral("All day")
                                            : CalendarFormats::timeOfDay(calendar, event.startDate)
                                                  + QStringLiteral(" \u2013 ")
                                                  + CalendarFormats::timeOfDay(calendar, event.endDate);
    return {
        {QStringLiteral("id"), event.id},
        {QStringLiteral("title"), event.title},
        {QStringLiteral("calendarName"), event.calendarName},
        {QStringLiteral("color"), event.calendarColor},
        {QStringLiteral("timeText"), timeText},
        {QStringLiteral("location"), event.location.value_or(QString())},
        {QStringLiteral("sourceSymbol"), sourceSymbol(event.source)},
    };
}

QVariantMap dayPanel(const CalendarViewModel &viewModel, const QHash<qint64, CanvasSubmission> &submissions)
{
    const CalendarContext &calendar = viewModel.calendar();
    const QDateTime nowTime = calendar.now();
    const CanvasInstant now(std::chrono::milliseconds(nowTime.toMSecsSinceEpoch()));
    const QDateTime selected = viewModel.selectedDate();
    const auto &assignments = viewModel.selectedDayAssignments();
    const auto &events = viewModel.selectedDayExternalEvents();

    QVariantList assignmentRows;
    for (const CanvasAssignment &assignment : assignments)
        assignmentRows.append(
            assignmentRow(assignment, viewModel.courseName(assignment.courseId), submissions, calendar, now));
    QVariantList eventRows;
    for (const ExternalCalendarEvent &event : events)
        eventRows.append(eventRow(event, calendar));

    const bool both = !assignments.isEmpty() && !events.isEmpty();
    return {
        {QStringLiteral("weekday"), CalendarFormats::weekday(calendar, selected)},
        {QStringLiteral("longDate"), CalendarFormats::longDate(calendar, selected)},
        {QStringLiteral("isToday"), calendar.dayOf(selected) == calendar.dayOf(nowTime)},
        {QStringLiteral("isEmpty"), assignments.isEmpty() && events.isEmpty()},
        {QStringLiteral("assignmentsText"),
         assignments.isEmpty() ? QString() : countText(assignments.size(), QStringLiteral("assignment"))},
        {QStringLiteral("eventsText"), events.isEmpty() ? QString() : countText(events.size(), QStringLiteral("event"))},
        {QStringLiteral("showsMiddleDot"), both},
        {QStringLiteral("showsSeparator"), both},
        {QStringLiteral("assignmentRows"), assignmentRows},
        {QStringLiteral("eventRows"), eventRows},
    };
}

QVariantMap dayCard(const CalendarViewModel::UpcomingDay &day, const QHash<qint64, CanvasSubmission> &submissions,
                    const QHash<qint64, QString> &courseNames, const CalendarContext &calendar)
{
    const QDate date = calendar.dayOf(day.date);
    const QDate today = calendar.today();
    const bool isToday = date == today;
    const QString dayLabel = isToday                       ? QStringLiteral("Today")
                             : date == today.addDays(1)    ? QStringLiteral("Tomorrow")
                                                           : CalendarFormats::weekday(calendar, day.date);

    const qsizetype assignmentCount = std::min<qsizetype>(day.assignments.size(), 3);
    const qsizetype eventCount = std::min<qsizetype>(day.externalEvents.size(), 4 - assignmentCount);
    QVariantList assignmentRows;
    for (qsizetype i = 0; i < assignmentCount; ++i) {
        const CanvasAssignment &assignment = day.assignments[i];
        const auto due = dueDateTime(assignment);
        assignmentRows.append(QVariantMap{
            {QStringLiteral("id"), idText(assignment.id)},
            {QStringLiteral("name"), assignment.name},
            {QStringLiteral("paletteIndex"), Theme::courseColorIndex(assignment.courseId)},
            {QStringLiteral("dueTime"), due ? CalendarFormats::timeOfDay(calendar, *due) : QString()},
            {QStringLiteral("studyButton"), studyButtonText(assignment, submissions)},
            {QStringLiteral("courseName"), courseNames.value(assignment.courseId, QStringLiteral("Course"))},
        });
    }
    QVariantList eventRows;
    for (qsizetype i = 0; i < eventCount; ++i) {
        const ExternalCalendarEvent &event = day.externalEvents[i];
        eventRows.append(QVariantMap{
            {QStringLiteral("id"), event.id},
            {QStringLiteral("title"), event.title},
            {QStringLiteral("color"), event.calendarColor},
            {QStringLiteral("timeText"),
             event.isAllDay ? QStringLiteral("All day") : CalendarFormats::timeOfDay(calendar, event.startDate)},
            {QStringLiteral("sourceSymbol"), sourceSymbol(event.source)},
        });
    }
    const qsizetype total = day.assignments.size() + day.externalEvents.size();
    const qsizetype hidden = total - assignmentCount - eventCount;
    return {
        {QStringLiteral("date"), day.date},
        {QStringLiteral("dayLabel"), dayLabel},
        {QStringLiteral("isToday"), isToday},
        {QStringLiteral("dateText"), CalendarFormats::shortDay(calendar, day.date)},
        {QStringLiteral("count"), total},
        {QStringLiteral("assignmentRows"), assignmentRows},
        {QStringLiteral("eventRows"), eventRows},
        {QStringLiteral("moreText"), hidden > 0 ? QStringLiteral("+%1 more").arg(hidden) : QString()},
    };
}

} // namespace CalendarRows
