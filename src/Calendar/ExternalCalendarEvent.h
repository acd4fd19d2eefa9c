// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One of the student's own calendar events, imported from the system calendar or from Google
// Calendar and shown beside the assignments. Each import builds a fresh list; nothing here is
// stored or sent anywhere.
struct ExternalCalendarEvent
{
    enum class EventSource { apple, google };

    QString id; // unique within one imported list
    QString title;
    QDateTime startDate;
    // For an all-day event the calendar takes this as an instant on its last day.
    QDateTime endDate;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    QString calendarName;
    QColor calendarColor;
    EventSource source = EventSource::apple;

    // "System Calendar" or "Google Calendar": the source's display name and raw text.
    static QString rawValue(EventSource source);
    // Only the exact raw texts name a source.
    static std::optional<EventSource> sourceFromRawValue(const QString &text);

    // The identity lists use: the same id from the same source, whatever else differs.
    friend bool operator==(const ExternalCalendarEvent &a, const ExternalCalendarEvent &b)
    {
        return a.id == b.id && a.source == b.source;
    }

    // Whether everything the calendar shows of the event is the same: a new import that only
    // moved or renamed an event must still redraw it.
    static bool sameContent(const ExternalCalendarEvent &a, const ExternalCalendarEvent &b);
    static bool sameContent(const QList<ExternalCalendarEvent> &a, const QList<ExternalCalendarEvent> &b);
};
