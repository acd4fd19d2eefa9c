// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/FileMetadata.h"

#include "Ingestion/Content/ContentJson.h"
#include "Ingestion/Engine/CanvasTimestamp.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

template <typename T>
using Decoded = std::expected<T, FileMetadataDecodingError>;

std::string utf8(const QString &text) { return text.toStdString(); }
QString qstring(const json &value) { return QString::fromStdString(value.get<std::string>()); }

Decoded<const json *> required(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::unexpected(FileMetadataDecodingError::MissingKey);
    return &*found;
}

Decoded<QString> requiredText(const json &object, const char *key)
{
    const auto value = required(object, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(FileMetadataDecodingError::WrongType);
    return qstring(**value);
}

Decoded<std::optional<QString>> optionalText(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<QString>();
    if (!found->is_string())
        return std::unexpected(FileMetadataDecodingError::WrongType);
    return std::optional<QString>(qstring(*found));
}

Decoded<QDateTime> dateFrom(const QString &text)
{
    const auto date = dateFromIsoText(text);
    if (!date)
        return std::unexpected(FileMetadataDecodingError::InvalidDate);
    return *date;
}

} // namespace

bool FileMetadataCache::needsUpdate(const QString &fileId, const std::optional<QString> &canvasUpdatedAt) const
{
    const auto found = entries.find(fileId);
    if (found == entries.end())
        return true;
    const FileMetadataEntry &entry = found->second;
    if (entry.canvasUpdatedAt)
        return canvasUpdatedAt != entry.canvasUpdatedAt;
    const auto changed = CanvasTimestamp::parse(canvasUpdatedAt);
    return changed && *changed > entry.downloadedAt;
}

ordered_json toJson(const FileMetadataEntry &entry)
{
    ordered_json object;
    object["canvasFileId"] = utf8(entry.canvasFileId);
    object["filename"] = utf8(entry.filename);
    if (entry.contentType)
        object["contentType"] = utf8(*entry.contentType);
    object["byteSize"] = entry.byteSize;
    object["downloadedAt"] = utf8(isoDateText(entry.downloadedAt));
    if (entry.parsedAt)
        object["parsedAt"] = utf8(isoDateText(*entry.parsedAt));
    object["parseSuccess"] = entry.parseSuccess;
    object["localPath"] = utf8(entry.localPath);
    if (entry.canvasUpdatedAt)
        object["canvasUpdatedAt"] = utf8(*entry.canvasUpdatedAt);
    return object;
}

ordered_json toJson(const FileMetadataCache &cache)
{
    ordered_json entries = ordered_json::object();
    for (const auto &[id, entry] : cache.entries)
        entries[utf8(id)] = toJson(entry);
    ordered_json object;
    object["entries"] = std::move(entries);
    return object;
}

std::expected<FileMetadataEntry, FileMetadataDecodingError> fileMetadataEntryFromJson(const json &value)
{
    if (!value.is_object())
        return std::unexpected(FileMetadataDecodingError::WrongType);
    FileMetadataEntry entry;
    const auto id = requiredText(value, "canvasFileId");
    const auto filename = requiredText(value, "filename");
    const auto contentType = optionalText(value, "contentType");
    const auto size = required(value, "byteSize");
    const auto downloaded = requiredText(value, "downloadedAt");
    const auto parsed = optionalText(value, "parsedAt");
    const auto success = required(value, "parseSuccess");
    const auto path = requiredText(value, "localPath");
    const auto updated = optionalText(value, "canvasUpdatedAt");
    for (const auto *failed : {&id, &filename, &downloaded, &path})
        if (!*failed)
            return std::unexpected(failed->error());
    for (const auto *failed : {&contentType, &parsed, &updated})
        if (!*failed)
            return std::unexpected(failed->error());
    if (!size)
        return std::unexpected(size.error());
    if (!success)
        return std::unexpected(success.error());
    if (!(*size)->is_number_integer() || ((*size)->is_number_unsigned() && (*size)->get<std::uint64_t>() > INT64_MAX))
        return std::unexpected(FileMetadataDecodingError::WrongType);
    if (!(*success)->is_boolean())
        return std::unexpected(FileMetadataDecodingError::WrongType);

    const auto downloadedAt = dateFrom(*downloaded);
    if (!downloadedAt)
        return std::unexpected(downloadedAt.error());
    std::optional<QDateTime> parsedAt;
    if (*parsed) {
        const auto date = dateFrom(**parsed);
        if (!date)
            return std::unexpected(date.error());
        parsedAt = *date;
    }
    entry.canvasFileId = *id;
    entry.filename = *filename;
    entry.contentType = *contentType;
    entry.byteSize = (*size)->get<std::int64_t>();
    entry.downloadedAt = *downloadedAt;
    entry.parsedAt = parsedAt;
    entry.parseSuccess = (*success)->get<bool>();
    entry.localPath = *path;
    entry.canvasUpdatedAt = *updated;
    return entry;
}

std::expected<FileMetadataCache, FileMetadataDecodingError> fileMetadataCacheFromJson(const json &value)
{
    if (!value.is_object())
        return std::unexpected(FileMetadataDecodingError::WrongType);
    const auto entries = required(value, "entries");
    if (!entries)
        return std::unexpected(entries.error());
    if (!(*entries)->is_object())
        return std::unexpected(FileMetadataDecodingError::WrongType);
    FileMetadataCache cache;
    for (const auto &[id, member] : (*entries)->items()) {
        auto entry = fileMetadataEntryFromJson(member);
        if (!entry)
            return std::unexpected(entry.error());
        cache.entries.emplace(QString::fromStdString(id), std::move(*entry));
    }
    return cache;
}
