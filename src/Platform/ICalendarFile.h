// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/CalendarStore.h"

#include <QByteArray>

// Reading and writing one iCalendar file with libical.
namespace ICalendarFile {

// The file for `event`. With `existing` (the event's current file) only what the event carries
// is replaced: title, times, notes, the address when it has one, and the alarms; everything
// else the file holds stays.
QByteArray write(const CalendarStore::Event &event, const QByteArray &existing = {});

// The file's first event that is not a changed occurrence, or nothing when there is none.
std::optional<CalendarStore::Event> readMain(const QByteArray &bytes);

// Every event and occurrence of the file that overlaps [start, end). RRULE and RDATE are
// expanded in the event's own zone: the zone its TZID names when the system's time-zone database
// lists that name (as calendar programs read it), else the file's VTIMEZONE of that name, else the
// local clock; a TZID is never opened as a file. A weekly rule's INTERVAL counts weeks that begin
// on its WKST and its BYSETPOS picks within each of those weeks (see WeeklyRecurrence); EXDATE and
// changed occurrences (RECURRENCE-ID) take the place of what they replace. A DATE end is
// exclusive, so an all-day event ends at the start of its last day. Identifiers are `idBase`, with
// "/" and the occurrence's start added for recurring events. A rule is worked out from near the
// window, however long ago it began (one with COUNT too, when each of its periods holds as many
// occurrences; other counted rules from DTSTART on), and gives at most 200,000 occurrences;
// `cutShort` tells whether one had more before the window's end (some of its occurrences are then
// missing). Local times are read as calendar programs read them: one that a change of clocks skips
// moves forward by the gap, one that occurs twice is the first, each occurrence keeps the local
// time of DTSTART, and a DURATION in days keeps the local time.
QList<CalendarStore::Event> occurrences(const QByteArray &bytes, const QString &idBase, const QDateTime &start,
                                        const QDateTime &end, bool *cutShort = nullptr);

// The rule steps the expansions on this thread have taken so far (times a rule gave, weeks it
// passed over): what a file costs, for checks of how that grows.
quint64 expansionSteps();

} // namespace ICalendarFile
