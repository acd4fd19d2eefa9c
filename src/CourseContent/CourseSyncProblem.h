// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CourseContent/CourseSaveFailure.h"
#include "Ingestion/Engine/IngestionFailure.h"

#include <QList>
#include <QString>

// The sentences a course card says about a sync or an ingestion that did not end well.
namespace CourseSyncProblem {

// The status line of a run that could not keep everything it fetched.
inline const QString incompleteStatus = QStringLiteral("Sync incomplete");
// Said once, after the sync that found the record of downloaded files damaged.
inline const QString indexRebuilt = QStringLiteral("The record of downloaded files was damaged and has been rebuilt.");

// "Sync incomplete: 29 files and 4 pages could not be saved because the disk is full. Free up
// some space and sync again." The cause is the one most of the failures share.
QString incomplete(const QList<CourseSaveFailure> &failures);
// The reason beside a course file whose copy or text could not be kept ("Not saved: the disk is full").
QString fileNotSaved(CourseCacheError cause);
// The line for a deep ingestion that ended in failure.
QString ingestionFailed(const QString &message);
// The same for the failure itself: a store that could not be saved is told by its cause, not by
// its file's name; a failure the course's last sync already told (the same refusal) is not told
// twice.
QString ingestionFailed(const IngestionFailure &failure, const QString &syncProblem);
// The line for a deep ingestion that ended, leaving out files whose copies the disk refused.
QString ingestionLeftOut(qsizetype files, StorageError cause);

} // namespace CourseSyncProblem
