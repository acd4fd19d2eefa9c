// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CachedCourseContent.h"

#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Gives nothing only when the file cannot be opened. An empty file gives empty bytes, which then
// fail to parse.
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A cached list file, decoded strictly; nothing when it is missing or not a valid list.
template <class T>
std::optional<QList<T>> readList(const QString &path)
{
    const auto bytes = readAll(path);
    if (!bytes)
        return std::nullopt;
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    auto list = decodeRecordList<T>(json);
    if (!list)
        return std::nullopt;
    return std::move(*list);
}

// Replaces items and sets loaded only on a successful decode. A missing file leaves both untouched
// and is not noted. A file that exists but cannot be opened or decoded is named in unreadable.
template <class T>
void take(const QString &folder, const QString &name, QList<T> &items, bool &loaded, QStringList &unreadable)
{
    if (auto list = readList<T>(folder + name)) {
        items = std::move(*list);
        loaded = true;
    } else if (QFileInfo::exists(folder + name)) {
        unreadable.append(name);
    }
}

} // namespace

QStringList CachedCourseContent::listFiles(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    const QDir folder(storage.filesDirectory(courseId));
    QStringList paths;
    // storedFileNames leaves out partial downloads, and filesDirectory creates the folder when it
    // is missing.
    for (const QString &entry : storage.storedFileNames(courseId))
        paths.append(folder.filePath(entry));
    return paths;
}

QHash<QString, QString> CachedCourseContent::readDisplayNames(qint64 courseId)
{
    QHash<QString, QString> names;
    const StoredFileIndex index = StoredFileIndex::load(courseId);
    // Entries with no display name or an empty one are left out, so the caller falls back to the
    // stored name.
    for (const StoredFileIndex::Entry &entry : index.entries())
        if (entry.displayName && !entry.displayName->isEmpty())
            names.insert(entry.name, *entry.displayName);
    return names;
}

CachedCourseContent CachedCourseContent::read(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    // courseDirectory creates the course folder, so the reads below start from an existing folder.
    const QString course = storage.courseDirectory(courseId) + QLatin1Char('/');
    CachedCourseContent content;
    QStringList &unreadable = content.unreadable;
    // The order of these reads sets the order of unreadable: modules, pages, syllabus,
    // not-downloaded list, announcements, discussions, assignments, sync record.
    take(course, CourseContentStorage::modulesFileName, content.modules, content.modulesLoaded, unreadable);
    content.pages = storage.loadPages(courseId, &unreadable);
    if (const auto bytes = readAll(course + CourseContentStorage::syllabusFileName)) {
        // A syllabus that is not valid UTF-8 is named unreadable and syllabusHTML stays empty; a
        // missing one stays empty with no note.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(*bytes);
        if (!decoder.hasError())
            content.syllabusHTML = std::move(text);
        else
            unreadable.append(CourseContentStorage::syllabusFileName);
    }
    content.downloadedFiles = listFiles(courseId);
    content.fileDisplayNames = readDisplayNames(courseId);
    if (const auto bytes = readAll(course + NotDownloadedFile::fileName)) {
        if (auto files = NotDownloadedFile::decode(*bytes))
            content.notDownloadedFiles = std::move(*files);
        else
            unreadable.append(NotDownloadedFile::fileName);
    }
    take(course, CourseContentStorage::announcementsFileName, content.announcements, content.announcementsLoaded,
         unreadable);
    take(course, CourseContentStorage::discussionsFileName, content.discussions, content.discussionsLoaded, unreadable);
    take(course, CourseContentStorage::assignmentsFileName, content.assignments, content.assignmentsLoaded, unreadable);
    content.storageSize = storage.courseStorageSize(courseId);
    // loadSyncMetadata gives nothing both for a missing record and for a bad one, so the file's
    // existence tells the two apart.
    if (const auto record = storage.loadSyncMetadata(courseId))
        content.lastSynced = record->lastSynced;
    else if (QFileInfo::exists(course + CourseContentStorage::syncMetadataFileName))
        unreadable.append(CourseContentStorage::syncMetadataFileName);
    return content;
}
