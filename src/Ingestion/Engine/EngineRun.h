// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Engine/CourseIngestionEngine.h"

// The working state of one run; nothing of it outlives the run.
struct CourseIngestionEngine::Run
{
    std::int64_t courseId = 0;
    QString courseName;
    QDateTime startedAt;
    std::shared_ptr<IngestionStop> stop;
    std::shared_ptr<FetchedFiles> files;     // every file's bytes come through here
    std::shared_ptr<FetchedRecords> records; // and every listing and record

    QList<NormalizedContent> contents;
    QList<IngestionError> errors;
    FileMetadataCache metadata;                             // read at the start, saved at the end
    QHash<QString, QList<ModuleReference>> moduleItemMap;
    QSet<std::int64_t> linkedFileIds;
    QList<std::pair<std::int64_t, QString>> moduleFiles; // the module items' files (id, title), in module order
    std::int64_t linkedItemCount = 0;

    bool syllabusIngested = false;
    std::int64_t announcementsIngested = 0;
    std::int64_t discussionsIngested = 0;
    std::int64_t assignmentsIngested = 0;
    std::int64_t pagesIngested = 0;
    std::int64_t filesIngested = 0;
    QList<SkippedFile> skippedFiles;

    // The items of the last saved run, read when the first unchanged file needs its item back.
    bool previousItemsLoaded = false;
    QHash<QString, NormalizedContent> previousItems;

    bool stopRequested() const { return stop && stop->isRequested(); }
    QList<ModuleReference> modulesOf(const QString &key) const { return moduleItemMap.value(key); }
};
