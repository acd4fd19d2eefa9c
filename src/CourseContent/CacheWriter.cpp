// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CacheWriter.h"

#include "CourseContent/CourseContentStorage.h"
#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>

// A null stop pointer makes stopped() always false, so no write is skipped.
CacheWriter::CacheWriter(std::shared_ptr<std::atomic<bool>> stop)
    : m_stop(std::move(stop))
{
}

bool CacheWriter::write(const QString &path, const QByteArray &bytes, Item item, const QString &key,
                        const QString &name)
{
    // Once stopped, nothing is written or noted, and the caller gets false just as for a refused
    // write.
    if (stopped())
        return false;
    const auto written = AtomicFile::write(path, bytes);
    // stopped() is checked again after the write, because a stop that came during it usually means
    // the course folder was removed underneath.
    if (!written) {
        // A clear that removed the folder meanwhile is no failure of the disk.
        if (!stopped())
            noteFailure({item, key, name, courseCacheError(written.error())});
        return false;
    }
    note(path, item, key);
    return true;
}

// Duplicates are found with sameItem, so the first failure of an item is the one kept; failures
// after a stop are dropped.
void CacheWriter::noteFailure(CourseSaveFailure failure)
{
    if (stopped())
        return;
    for (const CourseSaveFailure &known : std::as_const(m_failed))
        if (known.sameItem(failure))
            return;
    m_failed.append(std::move(failure));
}

// rmdir removes only empty folders. A subfolder still holding other files stays, and so does the
// course folder; that is why the subfolders are removed before it.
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
