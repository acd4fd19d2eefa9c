// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseSyncProblem.h"

#include <QHash>
#include <QStringList>

#include <array>

namespace CourseSyncProblem {

namespace {

QString counted(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// "a", "a and b", "a, b and c".
QString joined(const QStringList &parts)
{
    if (parts.size() < 2)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.constLast();
}

CourseCacheError commonCause(const QList<CourseSaveFailure> &failures)
{
    QHash<int, qsizetype> counts;
    CourseCacheError common = CourseCacheError::other;
    qsizetype most = 0;
    for (const CourseSaveFailure &failure : failures) {
        const qsizetype count = ++counts[int(failure.cause)];
        if (count > most) {
            most = count;
            common = failure.cause;
        }
    }
    return common;
}

// Why, and what the student can do about it; `written` names what could not be written when
// the disk gave no reason of its own.
QString because(CourseCacheError cause, const char *written = "they")
{
    switch (cause) {
    case CourseCacheError::diskFull:
        return QStringLiteral("because the disk is full. Free up some space and sync again.");
    case CourseCacheError::permissionDenied:
        return QStringLiteral("because Vemparisto is not allowed to write to its data folder. Check the folder's "
                              "permissions and sync again.");
    case CourseCacheError::readOnly:
        return QStringLiteral("because the disk is read-only. Make it writable and sync again.");
    case CourseCacheError::refusedName:
        return QStringLiteral("because Canvas gave them names that cannot be used as file names.");
    case CourseCacheError::other:
        break;
    }
    return QStringLiteral("because %1 could not be written to disk. Sync again to try once more.")
        .arg(QLatin1String(written));
}

} // namespace

QString incomplete(const QList<CourseSaveFailure> &failures)
{
    std::array<qsizetype, 3> counts{};
    for (const CourseSaveFailure &failure : failures)
        ++counts[std::size_t(failure.item)];
    QStringList parts;
    if (counts[std::size_t(CourseSaveFailure::Item::file)] > 0)
        parts.append(counted(counts[std::size_t(CourseSaveFailure::Item::file)], "file", "files"));
    if (counts[std::size_t(CourseSaveFailure::Item::page)] > 0)
        parts.append(counted(counts[std::size_t(CourseSaveFailure::Item::page)], "page", "pages"));
    if (counts[std::size_t(CourseSaveFailure::Item::record)] > 0)
        parts.append(counted(counts[std::size_t(CourseSaveFailure::Item::record)], "other record", "other records"));
    return incompleteStatus + QStringLiteral(": ") + joined(parts) + QStringLiteral(" could not be saved ")
        + because(commonCause(failures));
}

QString fileNotSaved(CourseCacheError cause)
{
    switch (cause) {
    case CourseCacheError::diskFull:
        return QStringLiteral("Not saved: the disk is full");
    case CourseCacheError::permissionDenied:
        return QStringLiteral("Not saved: the data folder may not be written to");
    case CourseCacheError::readOnly:
        return QStringLiteral("Not saved: the disk is read-only");
    case CourseCacheError::refusedName:
        return QStringLiteral("Not saved: its name cannot be used as a file name");
    case CourseCacheError::other:
        break;
    }
    return QStringLiteral("Not saved: it could not be written to disk");
}

QString ingestionFailed(const QString &message)
{
    return QStringLiteral("Indexing for the AI tutor did not finish: ") + message;
}

QString ingestionFailed(const IngestionFailure &failure, const QString &syncProblem)
{
    if (const IngestionStorageError *unsaved = failure.storageError())
        return QStringLiteral("Indexing for the AI tutor did not finish ")
            + because(courseCacheError(unsaved->error), "its index");
    const QString message = failure.message();
    if (!message.isEmpty() && syncProblem.contains(message))
        return QStringLiteral("Indexing for the AI tutor did not finish, for the same reason.");
    return ingestionFailed(message);
}

QString ingestionLeftOut(qsizetype files, StorageError cause)
{
    return QStringLiteral("Indexing for the AI tutor left out %1 that could not be saved ")
               .arg(counted(files, "file", "files"))
        + because(courseCacheError(cause));
}

} // namespace CourseSyncProblem
