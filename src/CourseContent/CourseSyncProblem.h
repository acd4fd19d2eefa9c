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

// The status line of a sync that began and never ended (the app was ended, or it was stopped).
inline const QString interruptedStatus = QStringLiteral("Sync interrupted");
// What the card says of such a sync.
inline const QString interrupted = QStringLiteral("Sync interrupted: the last sync of this course stopped before it "
                                                  "finished, so some of its material may be missing or out of date. "
                                                  "Sync again to finish it.");
// What the card says of an index that is older than the course's last completed sync (its
// ingestion was stopped, or the app ended during it).
inline const QString ingestionUnfinished = QStringLiteral("Indexing for the AI tutor did not finish. It is finished at "
                                                          "the next sync.");

// "Sync incomplete: 2 files could not be downloaded. Sync again to try once more.", "Sync
// incomplete: 29 files, the text of 3 files and 4 pages could not be saved because the disk is
// full. Free up some space and sync again." (both in one sentence when both happened). The cause
// of the saves is the one most of them share.
QString incomplete(const QList<CourseSaveFailure> &failures, qsizetype filesNotDownloaded = 0);
// The header's word for a sync that did not finish: "Sync incomplete: 2 files missing", "Sync
// incomplete" (nothing missing but texts or records), "Sync interrupted".
QString unfinishedBadge(bool interrupted, qsizetype filesMissing);
// Beside "Synced", for the files the school refuses for good: "1 file the school does not
// share"; empty for none.
QString unsharedFiles(qsizetype count);
// The reason beside a course file whose copy could not be kept ("Not saved: the disk is full").
QString fileNotSaved(CourseCacheError cause);
// The reason beside a course file whose copy was kept but whose text for the tutor was not.
QString fileTextNotSaved(CourseCacheError cause);
// The line for a deep ingestion that ended in failure.
QString ingestionFailed(const QString &message);
// The same for the failure itself: a store that could not be saved is told by its cause, not by
// its file's name; a failure the course's last sync already told (the same refusal) is not told
// twice.
QString ingestionFailed(const IngestionFailure &failure, const QString &syncProblem);
// The line for a deep ingestion that ended leaving files out of the index: `notSaved` whose
// copies the disk refused (for `cause`), `notFetched` that could not be downloaded.
QString ingestionLeftOut(qsizetype notSaved, StorageError cause, qsizetype notFetched = 0);

} // namespace CourseSyncProblem
