// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StudentFiles.h"

namespace StudentFiles {

const QList<Entry> &dataEntries()
{
    static const QList<Entry> entries{
        {QStringLiteral("courses"),
         {
             // The files folder only for a download's own partial form ("<name>.partial.XXXXXX").
             QStringLiteral("courses/*/files/*.partial"),
             QStringLiteral("courses/*/submissions.json"),
             QStringLiteral("courses/*/sync_meta.json"),
             QStringLiteral("courses/*/modules.json"),
             QStringLiteral("courses/*/syllabus.html"),
             QStringLiteral("courses/*/announcements.json"),
             QStringLiteral("courses/*/discussions.json"),
             QStringLiteral("courses/*/assignments.json"),
             QStringLiteral("courses/*/files_index.json"),
             QStringLiteral("courses/*/pages/*.json"),
             QStringLiteral("courses/*/text/*.txt"),
         }},
        {QStringLiteral("ingestion"),
         {
             QStringLiteral("ingestion/*/parsed_content.json"),
             QStringLiteral("ingestion/*/file_metadata.json"),
             QStringLiteral("ingestion/*/sync_report.json"),
             QStringLiteral("ingestion/*/raw_files/*"),
         }},
        {QStringLiteral("embeddings"), {QStringLiteral("embeddings/vectors_*.json")}},
        {QStringLiteral("ocr_cache"), {QStringLiteral("ocr_cache/*.txt")}},
        {QStringLiteral("annotation_history"), {QStringLiteral("annotation_history/*.json")}},
        {QStringLiteral("focus-time.json"), {QStringLiteral("focus-time.json")}},
        {QStringLiteral("focus-time.unreadable-*.json"), {QStringLiteral("focus-time.unreadable-*.json")}},
        {QStringLiteral("study_tool_history.json"), {QStringLiteral("study_tool_history.json")}},
        {QStringLiteral("study_tool_history.damaged-*.json"), {}},
        {QStringLiteral("crashes"), {QStringLiteral("crashes/error-*.json")}},
        {studyBrowserEntry, {}},
    };
    return entries;
}

QStringList atomicDataFiles()
{
    QStringList files;
    for (const Entry &entry : dataEntries())
        files += entry.writtenWhole;
    return files;
}

QStringList atomicConfigFiles()
{
    return {QStringLiteral("settings.json"), QStringLiteral("secrets.json")};
}

} // namespace StudentFiles
