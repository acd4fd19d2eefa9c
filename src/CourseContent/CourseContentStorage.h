// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasSubmission.h"
#include "Platform/StorageError.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The on-disk course cache: one folder per Canvas course below the data root. The folder is the
// cache; readers open its files directly. Every getter creates the folder it names when missing,
// owner-only (a failure to create is ignored: the write that follows reports it). Files are
// written owner-only and atomically; a failed write returns its cause and keeps the earlier file.
class CourseContentStorage
{
public:
    // The record of "sync_meta.json": when the last completed course sync ended, and what it held.
    struct SyncMetadata
    {
        QDateTime lastSynced; // UTC, whole seconds
        qint64 moduleCount = 0;
        qint64 pageCount = 0;
        qint64 fileCount = 0;
        qint64 announcementCount = 0;
        qint64 discussionCount = 0;
        qint64 assignmentCount = 0;

        bool operator==(const SyncMetadata &) const = default;
    };

    static inline const QString submissionsFileName = QStringLiteral("submissions.json");
    static inline const QString syncMetadataFileName = QStringLiteral("sync_meta.json");

    static CourseContentStorage &shared();

    QString baseDirectory() const;
    QString courseDirectory(qint64 courseId) const;
    QString pagesDirectory(qint64 courseId) const;
    QString filesDirectory(qint64 courseId) const;
    QString textDirectory(qint64 courseId) const;

    // Writes the list compactly to "submissions.json", replacing the file atomically.
    StorageResult saveSubmissions(const QList<CanvasSubmission> &submissions, qint64 courseId) const;

    // The course's sync record, or nothing when the file is missing, unreadable or not exactly the
    // record (all seven keys, the date as "yyyy-MM-ddTHH:mm:ssZ").
    std::optional<SyncMetadata> loadSyncMetadata(qint64 courseId) const;
    // Logs nothing; after a failure an earlier file stays.
    StorageResult saveSyncMetadata(const SyncMetadata &metadata, qint64 courseId) const;
    // The strict decoding behind loadSyncMetadata, for any bytes.
    static std::optional<SyncMetadata> decodeSyncMetadata(const QByteArray &bytes);
    static QByteArray encodeSyncMetadata(const SyncMetadata &metadata);

    // "12.3 MB" for the whole data root.
    QString totalStorageSize() const;
    // "512 B", "1.5 KB" or "2.0 MB" for one course folder.
    QString courseStorageSize(qint64 courseId) const;
    static QString formatCourseSize(qint64 bytes);

    void deleteCourse(qint64 courseId) const;
    // Removes every course folder; the rest of the data root stays.
    void deleteAllCourses() const;
};
