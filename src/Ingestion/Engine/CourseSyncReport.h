// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"
#include "Platform/StorageError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

// One failure a run recorded and went on from.
struct IngestionError
{
    ContentSourceType sourceType = ContentSourceType::page;
    QString sourceId;   // "all" for a whole step, else the source's id
    QString title;      // the step's name for a whole step, else the source's title
    QString error;      // the failure's description
    bool isFatal = false;
    // Set when the disk refused to keep what the source gave (not written to the report).
    std::optional<StorageError> notSaved = std::nullopt;
    // Set when a course file's bytes could not be downloaded (not written to the report): the
    // index lacks the file until a later run takes it in.
    bool notFetched = false;

    bool operator==(const IngestionError &) const = default;
};

// One course file a run left out.
struct SkippedFile
{
    std::int64_t fileId = 0;
    QString filename;
    QString reason;
    std::optional<std::int64_t> size;

    bool operator==(const SkippedFile &) const = default;
};

// The summary of one run, written as "sync_report.json".
struct CourseSyncReport
{
    std::int64_t courseId = 0;
    QString courseName;
    QDateTime startedAt;
    QDateTime completedAt;
    std::int64_t pagesIngested = 0;
    std::int64_t assignmentsIngested = 0;
    std::int64_t discussionsIngested = 0;
    std::int64_t announcementsIngested = 0;
    std::int64_t filesIngested = 0;
    bool syllabusIngested = false;
    std::int64_t totalContentItems = 0;
    std::int64_t totalTextCharacters = 0;  // user-perceived characters
    std::int64_t totalWordCount = 0;
    QList<IngestionError> errors;
    QList<SkippedFile> skippedFiles;
    std::map<ContentCategory, std::int64_t> categoryBreakdown; // only categories that occur

    bool operator==(const CourseSyncReport &) const = default;
};

// JSON forms: keys in declaration order, absent optional values left out; the category
// breakdown is one flat array alternating a category's text form and its count.
nlohmann::ordered_json toJson(const IngestionError &error);
nlohmann::ordered_json toJson(const SkippedFile &skipped);
nlohmann::ordered_json toJson(const CourseSyncReport &report);
