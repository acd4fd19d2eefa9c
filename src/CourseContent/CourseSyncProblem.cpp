// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseSyncProblem.h"

#include <QHash>
#include <QSet>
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

// Why a file could not be kept, for the line beside it.
QString notKeptBecause(CourseCacheError cause)
{
    switch (cause) {
    case CourseCacheError::diskFull:
        return QStringLiteral("the disk is full");
    case CourseCacheError::permissionDenied:
        return QStringLiteral("the data folder may not be written to");
    case CourseCacheError::readOnly:
        return QStringLiteral("the disk is read-only");
    case CourseCacheError::refusedName:
        return QStringLiteral("its name cannot be used as a file name");
    case CourseCacheError::other:
        break;
    }
    return QStringLiteral("it could not be written to disk");
}

} // namespace

QString incomplete(const QList<CourseSaveFailure> &failures, qsizetype filesNotDownloaded)
{
    // A file whose copy and text both failed counts once, as a file.
    QSet<QString> files;
    QSet<QString> texts;
    qsizetype pages = 0;
    qsizetype records = 0;
    for (const CourseSaveFailure &failure : failures) {
        switch (failure.item) {
        case CourseSaveFailure::Item::file:
            files.insert(failure.key);
            break;
        case CourseSaveFailure::Item::fileText:
            texts.insert(failure.key);
            break;
        case CourseSaveFailure::Item::page:
            ++pages;
            break;
        case CourseSaveFailure::Item::record:
            ++records;
            break;
        }
    }
    texts.subtract(files);
    QStringList saves;
    if (!files.isEmpty())
        saves.append(counted(files.size(), "file", "files"));
    if (!texts.isEmpty())
        saves.append(QStringLiteral("the text of ") + counted(texts.size(), "file", "files"));
    if (pages > 0)
        saves.append(counted(pages, "page", "pages"));
    if (records > 0)
        saves.append(counted(records, "other record", "other records"));
    const QString savesPart =
        saves.isEmpty() ? QString() : joined(saves) + QStringLiteral(" could not be saved ") + because(commonCause(failures));
    if (filesNotDownloaded == 0)
        return incompleteStatus + QStringLiteral(": ") + savesPart;
    const QString downloads = counted(filesNotDownloaded, "file", "files") + QStringLiteral(" could not be downloaded");
    if (saves.isEmpty())
        return incompleteStatus + QStringLiteral(": ") + downloads + QStringLiteral(". Sync again to try once more.");
    return incompleteStatus + QStringLiteral(": ") + downloads + QStringLiteral(", and ") + savesPart;
}

QString unfinishedBadge(bool interrupted, qsizetype filesMissing)
{
    if (interrupted)
        return interruptedStatus;
    if (filesMissing == 0)
        return incompleteStatus;
    return incompleteStatus + QStringLiteral(": ") + counted(filesMissing, "file", "files") + QStringLiteral(" missing");
}

QString unsharedFiles(qsizetype count)
{
    if (count == 0)
        return {};
    return counted(count, "file", "files") + QStringLiteral(" the school does not share");
}

QString fileNotSaved(CourseCacheError cause)
{
    return QStringLiteral("Not saved: ") + notKeptBecause(cause);
}

QString fileTextNotSaved(CourseCacheError cause)
{
    return QStringLiteral("Text for the AI tutor not saved: ") + notKeptBecause(cause);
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

QString ingestionLeftOut(qsizetype notSaved, StorageError cause, qsizetype notFetched)
{
    if (notSaved == 0)
        return QStringLiteral("Indexing for the AI tutor left out %1 that could not be downloaded. It takes them in "
                              "at the next sync.")
            .arg(counted(notFetched, "file", "files"));
    const QString saved = QStringLiteral("%1 that could not be saved ").arg(counted(notSaved, "file", "files"))
        + because(courseCacheError(cause));
    if (notFetched == 0)
        return QStringLiteral("Indexing for the AI tutor left out ") + saved;
    return QStringLiteral("Indexing for the AI tutor left out %1 that could not be downloaded, and ")
               .arg(counted(notFetched, "file", "files"))
        + saved;
}

} // namespace CourseSyncProblem
