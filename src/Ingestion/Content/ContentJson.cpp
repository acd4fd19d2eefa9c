// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Content/ContentJson.h"

#include <QTimeZone>

using nlohmann::json;

namespace {

// nlohmann's get<std::string> throws on a non-string, so every caller checks the type before
// calling this.
QString qstring(const json &value) { return QString::fromStdString(value.get<std::string>()); }

// Each decoder either returns its value or the first error it met; nothing is decoded partly.
template<typename T>
using Decoded = std::expected<T, ContentDecodingError>;

// Looks up a required member; fails when it is missing (or null) or of the wrong type.
Decoded<const json *> member(const json &object, const char *key, json::value_t type)
{
    const auto found = object.find(key);
    // An explicit null fails the same way as a missing key, with MissingKey rather than WrongType.
    if (found == object.end() || found->is_null())
        return std::unexpected(ContentDecodingError::MissingKey);
    // Integer requests accept both signed and unsigned JSON integers. Float requests accept any
    // number, so "relevanceScore": 1 passes and is later read as 1.0. Every other type must match
    // exactly.
    const bool typeMatches = type == json::value_t::number_integer
                                 ? found->is_number_integer()
                             : type == json::value_t::number_float ? found->is_number()
                                                                   : found->type() == type;
    if (!typeMatches)
        return std::unexpected(ContentDecodingError::WrongType);
    // The pointer refers into `object` and is valid only while that JSON value lives and is not
    // changed.
    return &*found;
}

Decoded<QString> requiredText(const json &object, const char *key)
{
    auto value = member(object, key, json::value_t::string);
    if (!value)
        return std::unexpected(value.error());
    return qstring(**value);
}

Decoded<std::int64_t> requiredInteger(const json &object, const char *key)
{
    auto value = member(object, key, json::value_t::number_integer);
    if (!value)
        return std::unexpected(value.error());
    // Unsigned values above INT64_MAX, such as 9223372036854775808, are rejected as WrongType
    // instead of wrapping to a negative number.
    if ((*value)->is_number_unsigned() && (*value)->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::unexpected(ContentDecodingError::WrongType);
    return (*value)->get<std::int64_t>();
}

Decoded<QDateTime> requiredDate(const json &object, const char *key)
{
    auto text = requiredText(object, key);
    if (!text)
        return std::unexpected(text.error());
    // A string that is present but not a zoned date gives InvalidDate, while a missing one gives
    // MissingKey from requiredText.
    auto date = dateFromIsoText(*text);
    if (!date)
        return std::unexpected(ContentDecodingError::InvalidDate);
    return *date;
}

// An optional member: missing and null both mean absent; any other type than `type` fails.
Decoded<std::optional<const json *>> optionalMember(const json &object, const char *key, json::value_t type)
{
    // Unlike member, this has no numeric relaxation. It is used only for string members, where an
    // exact type match is enough.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<const json *>{};
    // A member that is present with another type, for example a number under "lastModified", fails
    // the whole read instead of counting as absent.
    if (found->type() != type)
        return std::unexpected(ContentDecodingError::WrongType);
    return std::optional<const json *>{&*found};
}

} // namespace

// Gives a sentence for each error kind that can be shown to the user.
QString message(ContentDecodingError error)
{
    switch (error) {
    case ContentDecodingError::MissingKey: return QStringLiteral("The stored content is missing a required value.");
    case ContentDecodingError::WrongType: return QStringLiteral("The stored content has a value of the wrong kind.");
    case ContentDecodingError::UnknownCase: return QStringLiteral("The stored content names an unknown source type or category.");
    case ContentDecodingError::InvalidDate: return QStringLiteral("The stored content has a date that cannot be read.");
    }
    return {};
}

QString isoDateText(const QDateTime &date)
{
    // Converting to UTC first writes any offset as "Z". Because Qt::ISODate drops milliseconds,
    // 12:00:00.500 is stored and read back as 12:00:00.
    return date.toUTC().toString(Qt::ISODate); // "yyyy-MM-ddTHH:mm:ssZ", no fractional seconds
}

std::optional<QDateTime> dateFromIsoText(const QString &text)
{
    // The form with milliseconds is tried first, and the plain form is the fallback.
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt; // a date without a zone would depend on the machine's clock setting
    // Offsets are normalised on reading, so "2024-03-01T14:00:00+02:00" becomes 12:00:00 UTC.
    return date.toUTC();
}

json toJson(ContentSourceType type) { return textForm(type).toStdString(); }
json toJson(ContentCategory category) { return textForm(category).toStdString(); }

json toJson(const ModuleReference &reference)
{
    return json{{"moduleId", reference.moduleId},
                {"moduleName", reference.moduleName.toStdString()},
                {"position", reference.position}};
}

// Required members are always written, and the two arrays are written even when empty, because
// normalizedContentFromJson requires them. The optional members are written only when set.
json toJson(const NormalizedContent &item)
{
    json tags = json::array();
    for (const QString &tag : item.tags)
        tags.push_back(tag.toStdString());
    json modules = json::array();
    for (const ModuleReference &reference : item.moduleContext)
        modules.push_back(toJson(reference));

    json object{
        {"id", item.id.toStdString()},
        {"courseId", item.courseId},
        {"title", item.title.toStdString()},
        {"textContent", item.textContent.toStdString()},
        {"sourceType", toJson(item.sourceType)},
        {"category", toJson(item.category)},
        {"tags", std::move(tags)},
        {"moduleContext", std::move(modules)},
        {"ingestedAt", isoDateText(item.ingestedAt).toStdString()},
        {"originalSize", item.originalSize},
        {"relevanceScore", item.relevanceScore},
    };
    // An unset optional is left out instead of being written as null. Reading treats null and
    // absent the same, but this keeps the output minimal.
    if (item.lastModified)
        object["lastModified"] = isoDateText(*item.lastModified).toStdString();
    if (item.sourceFormat)
        object["sourceFormat"] = item.sourceFormat->toStdString();
    if (item.rawFilePath)
        object["rawFilePath"] = item.rawFilePath->toStdString();
    return object;
}

// The string check comes first because qstring would throw on any other type. A well-formed but
// unknown name is reported separately as UnknownCase.
std::expected<ContentSourceType, ContentDecodingError> contentSourceTypeFromJson(const json &value)
{
    if (!value.is_string())
        return std::unexpected(ContentDecodingError::WrongType);
    if (auto type = contentSourceTypeFromText(qstring(value)))
        return *type;
    return std::unexpected(ContentDecodingError::UnknownCase);
}

std::expected<ContentCategory, ContentDecodingError> contentCategoryFromJson(const json &value)
{
    if (!value.is_string())
        return std::unexpected(ContentDecodingError::WrongType);
    if (auto category = contentCategoryFromText(qstring(value)))
        return *category;
    return std::unexpected(ContentDecodingError::UnknownCase);
}

// All three members are looked up before any result is checked. Errors are still reported in the
// fixed order id, name, position, so a reference missing both id and name reports the id's error.
std::expected<ModuleReference, ContentDecodingError> moduleReferenceFromJson(const json &value)
{
    if (!value.is_object())
        return std::unexpected(ContentDecodingError::WrongType);
    ModuleReference reference;
    auto id = requiredInteger(value, "moduleId");
    auto name = requiredText(value, "moduleName");
    auto position = requiredInteger(value, "position");
    if (!id) return std::unexpected(id.error());
    if (!name) return std::unexpected(name.error());
    if (!position) return std::unexpected(position.error());
    reference.moduleId = *id;
    reference.moduleName = *name;
    reference.position = *position;
    return reference;
}

// Fields are decoded in a fixed order, and the first failure ends the read, so the reported error
// belongs to the earliest bad field. A missing "title" and a bad "category" together report
// MissingKey.
std::expected<NormalizedContent, ContentDecodingError> normalizedContentFromJson(const json &value)
{
    if (!value.is_object())
        return std::unexpected(ContentDecodingError::WrongType);
    NormalizedContent item;

// The macro returns the error from the enclosing function on failure. On success it moves the
// decoded value into the target, which must be assignable from the expected's value type.
#define VEMPARISTO_TAKE(target, expression)            \
    {                                                  \
        auto decoded = (expression);                   \
        if (!decoded)                                  \
            return std::unexpected(decoded.error());   \
        target = std::move(*decoded);                  \
    }

    VEMPARISTO_TAKE(item.id, requiredText(value, "id"))
    VEMPARISTO_TAKE(item.courseId, requiredInteger(value, "courseId"))
    VEMPARISTO_TAKE(item.title, requiredText(value, "title"))
    VEMPARISTO_TAKE(item.textContent, requiredText(value, "textContent"))
    {
        // The member is fetched as a string here first, so a missing key reports MissingKey.
        // Passing object["sourceType"] straight to contentSourceTypeFromJson would not do that.
        auto raw = member(value, "sourceType", json::value_t::string);
        if (!raw) return std::unexpected(raw.error());
        VEMPARISTO_TAKE(item.sourceType, contentSourceTypeFromJson(**raw))
    }
    {
        auto raw = member(value, "category", json::value_t::string);
        if (!raw) return std::unexpected(raw.error());
        VEMPARISTO_TAKE(item.category, contentCategoryFromJson(**raw))
    }
    {
        auto raw = member(value, "tags", json::value_t::array);
        if (!raw) return std::unexpected(raw.error());
        // An empty array is accepted. A single non-string entry fails the whole item, not just
        // that tag.
        for (const json &tag : **raw) {
            if (!tag.is_string())
                return std::unexpected(ContentDecodingError::WrongType);
            item.tags.append(qstring(tag));
        }
    }
    {
        auto raw = member(value, "moduleContext", json::value_t::array);
        if (!raw) return std::unexpected(raw.error());
        // An entry that is not an object, or that lacks any of its three members, fails the whole
        // item.
        for (const json &entry : **raw) {
            ModuleReference reference;
            VEMPARISTO_TAKE(reference, moduleReferenceFromJson(entry))
            item.moduleContext.append(reference);
        }
    }
    VEMPARISTO_TAKE(item.ingestedAt, requiredDate(value, "ingestedAt"))
    VEMPARISTO_TAKE(item.originalSize, requiredInteger(value, "originalSize"))
    {
        // Any JSON number is accepted here, and an integer is widened to double.
        auto raw = member(value, "relevanceScore", json::value_t::number_float);
        if (!raw) return std::unexpected(raw.error());
        item.relevanceScore = (*raw)->get<double>();
    }
    {
        // If "lastModified" is absent or null, the item has no date. If it is present but
        // unreadable, the read fails with InvalidDate and does not fall back to no date.
        auto raw = optionalMember(value, "lastModified", json::value_t::string);
        if (!raw) return std::unexpected(raw.error());
        if (*raw) {
            auto date = dateFromIsoText(qstring(***raw));
            if (!date)
                return std::unexpected(ContentDecodingError::InvalidDate);
            item.lastModified = *date;
        }
    }
    {
        // "sourceFormat" and "rawFilePath" are copied as text and are not checked further.
        auto raw = optionalMember(value, "sourceFormat", json::value_t::string);
        if (!raw) return std::unexpected(raw.error());
        if (*raw) item.sourceFormat = qstring(***raw);
    }
    {
        auto raw = optionalMember(value, "rawFilePath", json::value_t::string);
        if (!raw) return std::unexpected(raw.error());
        if (*raw) item.rawFilePath = qstring(***raw);
    }
#undef VEMPARISTO_TAKE
    // Only a value that has passed every check is returned.
    return item;
}
