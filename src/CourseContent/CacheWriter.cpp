// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CacheWriter.h"

#include "CourseContent/CourseContentStorage.h"
#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>

CacheWriter::CacheWriter(std::shared_ptr<std::atomic<bool>> stop)
    : m_stop(std::move(stop))
{
}

bool CacheWriter::write(const QString &path, const QByteArray &bytes)
{
    if (stopped() || !AtomicFile::write(path, bytes))
        return false;
    m_written.append(path);
    return true;
}

void CacheWriter::removeAfterClear(qint64 courseId, const QStringList &written)
{
    for (const QString &path : written)
        QFile::remove(path);
    // Not through the store's getters, which would make the folders again.
    using Storage = CourseContentStorage;
    const QString course = Paths::dataDir() + QLatin1Char('/') + Storage::coursesFolderName + QLatin1Char('/')
                         + QString::number(courseId);
    QDir folders;
    for (const QString &sub : {Storage::pagesFolderName, Storage::filesFolderName, Storage::textFolderName})
        folders.rmdir(course + QLatin1Char('/') + sub);
    folders.rmdir(course);
}
