// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StudentFiles.h"

#include "Annotator/AnnotationHistoryStore.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Ingestion/Engine/IngestionStorage.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "Tutor/Session/StudyWebProfile.h"

#include <QFileInfo>

namespace StudentFiles {

namespace {

QString relativePath(const QStringList &parts)
{
    return parts.join(QLatin1Char('/'));
}

// "name.json" with `tag` and a time between its base name and its suffix, as "name.tag*.json".
QString setAsidePattern(const QString &fileName, const QString &tag)
{
    const QFileInfo info(fileName);
    // `completeBaseName` drops only the last suffix, so with a tag ".x", "name.json" gives
    // "name.x*.json". A name without a suffix ends in "*.", as "notes" gives "notes.x*.".
    return info.completeBaseName() + tag + QStringLiteral("*.") + info.suffix();
}

} // namespace

// This aliases the profile's own folder name, so the list and the profile's wipe use the same
// entry.
const QString &studyBrowserEntry = StudyWebProfile::folderName;

const QList<Entry> &dataEntries()
{
    using Course = CourseContentStorage;
    // Function-local statics are built once, on the first call, and shared by every later call.
    // The "*" here matches any course folder, so each pattern below applies inside every course.
    static const QString course = relativePath({Course::coursesFolderName, QStringLiteral("*")});
    static const QString ingestion = QStringLiteral("ingestion");
    static const QString ingested = relativePath({ingestion, QStringLiteral("*")});
    // The focus-time file lies right below the root, so its entry name and its one pattern are the
    // same string. The unreadable copy is kept as a separate entry with its own wildcard.
    static const QString focusTime = CanvasWebviewTimeStore::fileName;
    static const QString unreadableFocusTime = setAsidePattern(focusTime, CanvasWebviewTimeStore::unreadableTag);
    static const QString history = StudyToolHistoryStore::fileName;
    // Each entry pairs a name right below the root with its whole-written patterns. The damaged
    // history copy and the web profiles' folder have an empty list, so they add nothing to
    // `atomicDataFiles`.
    static const QList<Entry> entries{
        {Course::coursesFolderName,
         {
             // The files folder only for a download's own partial form ("<name>.partial.XXXXXX").
             relativePath({course, Course::filesFolderName, QStringLiteral("*") + QString::fromLatin1(Course::partialTag)}),
             relativePath({course, Course::submissionsFileName}),
             relativePath({course, Course::syncMetadataFileName}),
             relativePath({course, Course::modulesFileName}),
             relativePath({course, Course::syllabusFileName}),
             relativePath({course, Course::announcementsFileName}),
             relativePath({course, Course::discussionsFileName}),
             relativePath({course, Course::assignmentsFileName}),
             relativePath({course, StoredFileIndex::fileName}),
             relativePath({course, Course::pagesFolderName, QStringLiteral("*.json")}),
             relativePath({course, Course::textFolderName, QStringLiteral("*.txt")}),
         }},
        {ingestion,
         {
             relativePath({ingested, QString::fromLatin1(IngestionStorage::parsedContentFileName)}),
             relativePath({ingested, QString::fromLatin1(IngestionStorage::fileMetadataFileName)}),
             relativePath({ingested, QString::fromLatin1(IngestionStorage::reportFileName)}),
             relativePath({ingested, QString::fromLatin1(IngestionStorage::rawFilesFolderName), QStringLiteral("*")}),
         }},
        {QStringLiteral("embeddings"), {QStringLiteral("embeddings/vectors_*.json")}},
        {QStringLiteral("ocr_cache"), {QStringLiteral("ocr_cache/*.txt")}},
        {AnnotationHistoryStore::folderName, {relativePath({AnnotationHistoryStore::folderName, QStringLiteral("*.json")})}},
        {focusTime, {focusTime}},
        {unreadableFocusTime, {unreadableFocusTime}},
        {history, {history}},
        {setAsidePattern(history, StudyToolHistoryStore::damagedTag), {}},
        {QStringLiteral("crashes"), {QStringLiteral("crashes/error-*.json")}},
        {studyBrowserEntry, {}},
    };
    // The reference is to a static, so callers may keep it for the life of the process.
    return entries;
}

QStringList atomicDataFiles()
{
    QStringList files;
    // Patterns are appended in entry order, and duplicates are not removed.
    for (const Entry &entry : dataEntries())
        files += entry.writtenWhole;
    return files;
}

QStringList atomicConfigFiles()
{
    // These lie below the config root, not the data root, so they are listed apart from
    // `dataEntries`.
    return {QStringLiteral("settings.json"), QStringLiteral("secrets.json")};
}

} // namespace StudentFiles
