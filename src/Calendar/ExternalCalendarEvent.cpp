// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/ExternalCalendarEvent.h"

QString ExternalCalendarEvent::rawValue(EventSource source)
{
    return source == EventSource::google ? QStringLiteral("Google Calendar") : QStringLiteral("System Calendar");
}

std::optional<ExternalCalendarEvent::EventSource> ExternalCalendarEvent::sourceFromRawValue(const QString &text)
{
    if (text == rawValue(EventSource::apple))
        return EventSource::apple;
    if (text == rawValue(EventSource::google))
        return EventSource::google;
    return std::nullopt;
}

bool ExternalCalendarEvent::sameContent(const ExternalCalendarEvent &a, const ExternalCalendarEvent &b)
{
    return a == b && a.title == b.title && a.startDate == b.startDate && a.endDate == b.endDate
           && a.isAllDay == b.isAllDay && a.location == b.location && a.notes == b.notes
           && a.calendarName == b.calendarName && a.calendarColor == b.calendarColor;
}

bool ExternalCalendarEvent::sameContent(const QList<ExternalCalendarEvent> &a, const QList<ExternalCalendarEvent> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameContent(a[i], b[i]))
            return false;
    }
    return true;
}
