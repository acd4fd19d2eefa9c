// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

// The parts of Google Calendar v3's JSON that the sync sends and reads.
//
// Encoding leaves an absent optional member out (never null). Decoding is strict: members the
// record does not list are ignored; a missing or null required member, or any member of the wrong
// JSON type, fails the whole answer with a text that names the member.

struct GCalCalendarListEntry
{
    QString id;
    std::optional<QString> summary;
    std::optional<QString> accessRole;
    std::optional<QString> description;
};

struct GCalCalendarListResponse
{
    std::optional<QList<GCalCalendarListEntry>> items;
    std::optional<QString> nextPageToken;
};

struct GCalCalendar
{
    QString id;
    std::optional<QString> summary;
};

struct GCalEventDateTime
{
    QString dateTime;
    QString timeZone;
};

struct GCalEventReminderOverride
{
    QString method;
    qint64 minutes = 0;
};

struct GCalEventReminders
{
    bool useDefault = false;
    std::optional<QList<GCalEventReminderOverride>> overrides;
};

struct GCalEventSource
{
    QString title;
    QString url;
};

// The body of creating or replacing an event. `privateProperties` travels as
// "extendedProperties": {"private": {...}}, where the sync keeps the assignment id. An insert may
// choose the event's `id` (base32hex, 5 to 1024 characters), which makes re-sending it harmless.
struct GCalEventRequest
{
    std::optional<QString> id;
    std::optional<QString> status;
    QString summary;
    std::optional<QString> description;
    GCalEventDateTime start;
    GCalEventDateTime end;
    std::optional<GCalEventReminders> reminders;
    std::optional<QString> colorId;
    std::optional<GCalEventSource> source;
    std::optional<QMap<QString, QString>> privateProperties;
};

struct GCalEventResponse
{
    QString id;
    std::optional<QString> summary;
    std::optional<QString> htmlLink;
    std::optional<QString> status;
};

struct GCalEventDateTimeField
{
    std::optional<QString> dateTime;
    std::optional<QString> date;
    std::optional<QString> timeZone;
};

struct GCalEventListItem
{
    QString id;
    std::optional<QString> summary;
    std::optional<QString> location;
    std::optional<GCalEventDateTimeField> start;
    std::optional<GCalEventDateTimeField> end;
    std::optional<QString> status;
    std::optional<QMap<QString, QString>> privateProperties;
};

struct GCalEventListResponse
{
    std::optional<QList<GCalEventListItem>> items;
    std::optional<QString> nextPageToken;
};

namespace GCalJson {

template <class T>
using Decoded = std::expected<T, QString>;

QByteArray encode(const GCalEventRequest &request);

Decoded<GCalCalendarListResponse> decodeCalendarList(const QByteArray &body);
Decoded<GCalCalendar> decodeCalendar(const QByteArray &body);
Decoded<GCalEventResponse> decodeEventResponse(const QByteArray &body);
Decoded<GCalEventListResponse> decodeEventList(const QByteArray &body);

} // namespace GCalJson
