// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/CourseSyncReport.h"

#include "Ingestion/Content/ContentJson.h"

using nlohmann::ordered_json;

namespace {
// toStdString gives UTF-8, the encoding nlohmann::json expects for strings.
std::string utf8(const QString &text) { return text.toStdString(); }
} // namespace

// ordered_json keeps insertion order, so the keys appear as assigned; notSaved and notFetched are
// never written.
ordered_json toJson(const IngestionError &error)
{
    ordered_json object;
    object["sourceType"] = utf8(textForm(error.sourceType));
    object["sourceId"] = utf8(error.sourceId);
    object["title"] = utf8(error.title);
    object["error"] = utf8(error.error);
    object["isFatal"] = error.isFatal;
    return object;
}

// size is written only when known; an unknown size leaves the key out rather than writing null.
ordered_json toJson(const SkippedFile &skipped)
{
    ordered_json object;
    object["fileId"] = skipped.fileId;
    object["filename"] = utf8(skipped.filename);
    object["reason"] = utf8(skipped.reason);
    if (skipped.size)
        object["size"] = *skipped.size;
    return object;
}

// std::map iterates in ascending category order, so two categories counting 4 and 2 give [first's
// text, 4, second's text, 2].
ordered_json toJson(const CourseSyncReport &report)
{
    // Empty lists and an empty breakdown are still written, each as an empty array.
    ordered_json errors = ordered_json::array();
    for (const IngestionError &error : report.errors)
        errors.push_back(toJson(error));
    ordered_json skipped = ordered_json::array();
    for (const SkippedFile &file : report.skippedFiles)
        skipped.push_back(toJson(file));
    ordered_json breakdown = ordered_json::array();
    for (const auto &[category, count] : report.categoryBreakdown) {
        breakdown.push_back(utf8(textForm(category)));
        breakdown.push_back(count);
    }

    ordered_json object;
    object["courseId"] = report.courseId;
    object["courseName"] = utf8(report.courseName);
    object["startedAt"] = utf8(isoDateText(report.startedAt));
    object["completedAt"] = utf8(isoDateText(report.completedAt));
    object["pagesIngested"] = report.pagesIngested;
    object["assignmentsIngested"] = report.assignmentsIngested;
    object["discussionsIngested"] = report.discussionsIngested;
    object["announcementsIngested"] = report.announcementsIngested;
    object["filesIngested"] = report.filesIngested;
    object["syllabusIngested"] = report.syllabusIngested;
    object["totalContentItems"] = report.totalContentItems;
    object["totalTextCharacters"] = report.totalTextCharacters;
    object["totalWordCount"] = report.totalWordCount;
    object["errors"] = std::move(errors);
    object["skippedFiles"] = std::move(skipped);
    object["categoryBreakdown"] = std::move(breakdown);
    return object;
}
