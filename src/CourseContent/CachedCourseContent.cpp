// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CachedCourseContent.h"

#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CourseContentStorage.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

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
    const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    auto list = decodeRecordList<T>(json);
    if (!list)
        return std::nullopt;
    return std::move(*list);
}

template <class T>
void take(const QString &path, QList<T> &items, bool &loaded)
{
    if (auto list = readList<T>(path)) {
        items = std::move(*list);
        loaded = true;
    }
}

} // namespace

QStringList CachedCourseContent::listFiles(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    const QDir folder(storage.filesDirectory(courseId));
    QStringList paths;
    for (const QString &entry : storage.storedFileNames(courseId))
        paths.append(folder.filePath(entry));
    return paths;
}

CachedCourseContent CachedCourseContent::read(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    const QString course = storage.courseDirectory(courseId) + QLatin1Char('/');
    CachedCourseContent content;
    take(course + CourseContentStorage::modulesFileName, content.modules, content.modulesLoaded);
    content.pages = storage.loadPages(courseId);
    if (const auto bytes = readAll(course + CourseContentStorage::syllabusFileName)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(*bytes);
        if (!decoder.hasError())
            content.syllabusHTML = std::move(text);
    }
    content.downloadedFiles = listFiles(courseId);
    take(course + CourseContentStorage::announcementsFileName, content.announcements, content.announcementsLoaded);
    take(course + CourseContentStorage::discussionsFileName, content.discussions, content.discussionsLoaded);
    take(course + CourseContentStorage::assignmentsFileName, content.assignments, content.assignmentsLoaded);
    content.storageSize = storage.courseStorageSize(courseId);
    if (const auto record = storage.loadSyncMetadata(courseId))
        content.lastSynced = record->lastSynced;
    return content;
}
