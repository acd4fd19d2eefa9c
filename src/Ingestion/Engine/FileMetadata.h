// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

// What the store remembers about one downloaded course file.
struct FileMetadataEntry
{
    QString canvasFileId;             // the Canvas file id in decimal
    QString filename;                 // as Canvas gives it
    std::optional<QString> contentType;
    std::int64_t byteSize = 0;        // bytes downloaded
    QDateTime downloadedAt;
    std::optional<QDateTime> parsedAt; // absent when no parser accepted the file
    bool parseSuccess = false;
    QString localPath;                // the raw copy, relative to the course folder
    // Canvas's "updated_at" text as it was when the file was downloaded. Entries written before
    // it was kept have none and are judged by `downloadedAt` instead.
    std::optional<QString> canvasUpdatedAt;

    bool operator==(const FileMetadataEntry &) const = default;
};

// The content of "file_metadata.json": one entry per downloaded file, keyed by the file id text.
struct FileMetadataCache
{
    std::map<QString, FileMetadataEntry> entries;

    // Whether the file must be downloaded and parsed again. A file without an entry must. An
    // entry that recorded Canvas's "updated_at" text is changed exactly when Canvas now sends a
    // different text; an older entry is changed when Canvas's date is later than the download.
    bool needsUpdate(const QString &fileId, const std::optional<QString> &canvasUpdatedAt) const;
};

enum class FileMetadataDecodingError { MissingKey, WrongType, InvalidDate };

// JSON forms: keys in declaration order, absent optional values left out.
nlohmann::ordered_json toJson(const FileMetadataEntry &entry);
nlohmann::ordered_json toJson(const FileMetadataCache &cache);
// Strict: a missing required key, a value of the wrong type or an unreadable date fails the read.
std::expected<FileMetadataEntry, FileMetadataDecodingError> fileMetadataEntryFromJson(const nlohmann::json &value);
std::expected<FileMetadataCache, FileMetadataDecodingError> fileMetadataCacheFromJson(const nlohmann::json &value);
