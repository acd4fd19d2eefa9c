// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarContext.h"
#include "Calendar/CalendarViewModel.h"
#include "Calendar/ExternalCalendarEvent.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasSubmission.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// What the day panel and the fourteen-day cards show of an assignment, an event and a day. Ids
// travel as text so that no 64-bit id is rounded on its way through QML.
namespace CalendarRows {

// Whether a study session can be opened from the assignment: its page address parses.
bool hasStudyAddress(const CanvasAssignment &assignment);
// "Resume" for a submitted assignment, else "Start"; empty when there is no page address.
QString studyButtonText(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions);
// "Done" for done work (handed in, graded or excused: `CanvasAssignment::isSubmitted`), whatever
// its date; else "Overdue" once its due date has passed (the word the assignment lists and the
// preview card use); else "Due".
QString statusText(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions,
                   CanvasInstant now);
// "1 assignment", "2 events".
QString countText(qsizetype count, const QString &noun);
// The symbol of an event's calendar: "apple.logo" (drawn as a plain calendar) or "globe".
QString sourceSymbol(ExternalCalendarEvent::EventSource source);

// A day panel row: {id, name, courseName, paletteIndex, pointsText, dueTime, status, isOverdue,
// studyButton}.
QVariantMap assignmentRow(const CanvasAssignment &assignment, const QString &courseName,
                          const QHash<qint64, CanvasSubmission> &submissions, const CalendarContext &calendar,
                          CanvasInstant now);
// A day panel row: {id, title, calendarName, color, timeText, location, sourceSymbol}.
QVariantMap eventRow(const ExternalCalendarEvent &event, const CalendarContext &calendar);

// The selected day: {weekday, longDate, isToday, isEmpty, assignmentsText, eventsText,
// showsMiddleDot, showsSeparator, assignmentRows, eventRows}.
QVariantMap dayPanel(const CalendarViewModel &viewModel, const QHash<qint64, CanvasSubmission> &submissions);

// One card of the fourteen-day overview: {date, dayLabel, isToday, dateText, count,
// assignmentRows: [{id, name, paletteIndex, dueTime, studyButton, courseName}],
// eventRows: [{id, title, color, timeText, sourceSymbol}], moreText}. Three assignments at
// most, then events up to four rows in all; the rest is counted in "+n more".
QVariantMap dayCard(const CalendarViewModel::UpcomingDay &day, const QHash<qint64, CanvasSubmission> &submissions,
                    const QHash<qint64, QString> &courseNames, const CalendarContext &calendar);

} // namespace CalendarRows
