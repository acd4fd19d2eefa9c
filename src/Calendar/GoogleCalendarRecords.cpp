// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarRecords.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace GCalJson {

namespace {

struct Failure
{
    QString what;
};

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const json &object(const json &value, const QString &path)
{
    if (!value.is_object())
        throw Failure{path + QStringLiteral(" is not an object")};
    return value;
}

QString requiredString(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    if (!value)
        throw Failure{QStringLiteral("missing %1.%2").arg(path, QLatin1String(key))};
    if (!value->is_string())
        throw Failure{QStringLiteral("%1.%2 is not a string").arg(path, QLatin1String(key))};
    return q(value->get<std::string>());
}

std::optional<QString> optionalString(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw Failure{QStringLiteral("%1.%2 is not a string").arg(path, QLatin1String(key))};
    return q(value->get<std::string>());
}

template <class T, class Read>
std::optional<QList<T>> optionalArray(const json &object, const char *key, const QString &path, Read read)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        throw Failure{QStringLiteral("%1.%2 is not an array").arg(path, QLatin1String(key))};
    QList<T> out;
    out.reserve(qsizetype(value->size()));
    int index = 0;
    for (const json &element : *value)
        out.append(read(element, QStringLiteral("%1.%2[%3]").arg(path, QLatin1String(key)).arg(index++)));
    return out;
}

std::optional<QMap<QString, QString>> privateProperties(const json &event, const QString &path)
{
    const json *properties = member(event, "extendedProperties");
    if (!properties)
        return std::nullopt;
    object(*properties, path + QStringLiteral(".extendedProperties"));
    const json *privateMembers = member(*properties, "private");
    if (!privateMembers)
        return std::nullopt;
    object(*privateMembers, path + QStringLiteral(".extendedProperties.private"));
    QMap<QString, QString> out;
    for (const auto &[name, value] : privateMembers->items()) {
        if (!value.is_string())
            throw Failure{path + QStringLiteral(".extendedProperties.private.") + q(name) + QStringLiteral(" is not a string")};
        out.insert(q(name), q(value.get<std::string>()));
    }
    return out;
}

std::optional<GCalEventDateTimeField> dateTimeField(const json &event, const char *key, const QString &path)
{
    const json *value = member(event, key);
    if (!value)
        return std::nullopt;
    const QString here = path + QLatin1Char('.') + QLatin1String(key);
    object(*value, here);
    return GCalEventDateTimeField{optionalString(*value, "dateTime", here), optionalString(*value, "date", here),
                                  optionalString(*value, "timeZone", here)};
}

template <class T, class Read>
Decoded<T> decode(const QByteArray &body, Read read)
{
    const json document = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (document.is_discarded())
        return std::unexpected(QStringLiteral("malformed JSON"));
    try {
        return read(object(document, QStringLiteral("answer")));
    } catch (const Failure &failure) {
        return std::unexpected(failure.what);
    }
}

json dateTimeJson(const GCalEventDateTime &value)
{
    return json{{"dateTime", value.dateTime.toStdString()}, {"timeZone", value.timeZone.toStdString()}};
}

} // namespace

QByteArray encode(const GCalEventRequest &request)
{
    json out{{"summary", request.summary.toStdString()},
             {"start", dateTimeJson(request.start)},
             {"end", dateTimeJson(request.end)}};
    if (request.id)
        out["id"] = request.id->toStdString();
    if (request.status)
        out["status"] = request.status->toStdString();
    if (request.description)
        out["description"] = request.description->toStdString();
    if (request.reminders) {
        json reminders{{"useDefault", request.reminders->useDefault}};
        if (request.reminders->overrides) {
            json overrides = json::array();
            for (const auto &override : *request.reminders->overrides)
                overrides.push_back({{"method", override.method.toStdString()}, {"minutes", override.minutes}});
            reminders["overrides"] = overrides;
        }
        out["reminders"] = reminders;
    }
    if (request.colorId)
        out["colorId"] = request.colorId->toStdString();
    if (request.source)
        out["source"] = {{"title", request.source->title.toStdString()}, {"url", request.source->url.toStdString()}};
    if (request.privateProperties) {
        json properties = json::object();
        for (auto it = request.privateProperties->cbegin(); it != request.privateProperties->cend(); ++it)
            properties[it.key().toStdString()] = it.value().toStdString();
        out["extendedProperties"] = {{"private", properties}};
    }
    return QByteArray::fromStdString(out.dump());
}

Decoded<GCalCalendarListResponse> decodeCalendarList(const QByteArray &body)
{
    return decode<GCalCalendarListResponse>(body, [](const json &answer) {
        const QString path = QStringLiteral("answer");
        GCalCalendarListResponse out;
        out.items = optionalArray<GCalCalendarListEntry>(answer, "items", path, [](const json &entry, const QString &here) {
            object(entry, here);
            return GCalCalendarListEntry{requiredString(entry, "id", here), optionalString(entry, "summary", here),
                                         optionalString(entry, "accessRole", here),
                                         optionalString(entry, "description", here)};
        });
        out.nextPageToken = optionalString(answer, "nextPageToken", path);
        return out;
    });
}

Decoded<GCalCalendar> decodeCalendar(const QByteArray &body)
{
    return decode<GCalCalendar>(body, [](const json &answer) {
        const QString path = QStringLiteral("answer");
        return GCalCalendar{requiredString(answer, "id", path), optionalString(answer, "summary", path)};
    });
}

Decoded<GCalEventResponse> decodeEventResponse(const QByteArray &body)
{
    return decode<GCalEventResponse>(body, [](const json &answer) {
        const QString path = QStringLiteral("answer");
        return GCalEventResponse{requiredString(answer, "id", path), optionalString(answer, "summary", path),
                                 optionalString(answer, "htmlLink", path), optionalString(answer, "status", path)};
    });
}

Decoded<GCalEventListResponse> decodeEventList(const QByteArray &body)
{
    return decode<GCalEventListResponse>(body, [](const json &answer) {
        const QString path = QStringLiteral("answer");
        GCalEventListResponse out;
        out.items = optionalArray<GCalEventListItem>(answer, "items", path, [](const json &event, const QString &here) {
            object(event, here);
            GCalEventListItem item;
            item.id = requiredString(event, "id", here);
            item.summary = optionalString(event, "summary", here);
            item.location = optionalString(event, "location", here);
            item.start = dateTimeField(event, "start", here);
            item.end = dateTimeField(event, "end", here);
            item.status = optionalString(event, "status", here);
            item.privateProperties = privateProperties(event, here);
            return item;
        });
        out.nextPageToken = optionalString(answer, "nextPageToken", path);
        return out;
    });
}

} // namespace GCalJson
