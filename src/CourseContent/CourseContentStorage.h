// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasSubmission.h"
#include "CourseContent/CourseCacheError.h"
#include "Platform/StorageError.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The on-disk course cache: one folder per Canvas course below the data root. The folder is the
// cache; readers open its files directly. Every getter creates the folder it names when missing,
// owner-only (a failure to create is ignored: the write that follows reports it). Files are
// written owner-only and atomically; a failed write returns its cause and keeps the earlier file.
//
// Names made from Canvas values (page slugs, file names) have every "/" replaced by "_" and are
// refused when that leaves "", "." or "..". Record files are compact JSON in Canvas's own keys and
// read back to equal records. The store keeps no state: any thread may call it.
//
// Deleting a course's folder (or all of them) also stops the course's running sync and ingestion,
// so that nothing writes into the folder again behind the deletion.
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

    // The folder of every course below the data root, and a course's own folders.
    static inline const QString coursesFolderName = QStringLiteral("courses");
    static inline const QString pagesFolderName = QStringLiteral("pages");
    static inline const QString filesFolderName = QStringLiteral("files");
    static inline const QString textFolderName = QStringLiteral("text");
    static inline const QString submissionsFileName = QStringLiteral("submissions.json");
    static inline const QString syncMetadataFileName = QStringLiteral("sync_meta.json");
    static inline const QString modulesFileName = QStringLiteral("modules.json");
    static inline const QString syllabusFileName = QStringLiteral("syllabus.html");
    static inline const QString announcementsFileName = QStringLiteral("announcements.json");
    static inline const QString discussionsFileName = QStringLiteral("discussions.json");
    static inline const QString assignmentsFileName = QStringLiteral("assignments.json");

    static CourseContentStorage &shared();

    QString baseDirectory() const;
    QString courseDirectory(qint64 courseId) const;
    QString pagesDirectory(qint64 courseId) const;
    QString filesDirectory(qint64 courseId) const;
    QString textDirectory(qint64 courseId) const;

    // The name a Canvas value is stored under: every "/" becomes "_"; nothing for "", "." and "..".
    static std::optional<QString> storedName(const QString &canvasValue);

    // A course file is written as "<name>.partial.XXXXXX" and then renamed: a copy that a kill
    // left behind is never listed, counted or sized, and the start-up tidy removes it. No course
    // file is stored under a name of that form (StoredFileIndex).
    static inline const QByteArray partialTag = QByteArrayLiteral(".partial");
    static bool isPartialDownload(const QString &name);
    // The names of the course's stored files (its files folder without partial downloads), in
    // listing order.
    QStringList storedFileNames(qint64 courseId) const;

    // Each list is written whole as one compact JSON array, replacing the file atomically, and
    // logged with its count; a failure is logged and the earlier file stays.
    CourseCacheResult saveModules(const QList<CanvasModule> &modules, qint64 courseId) const;
    CourseCacheResult saveAnnouncements(const QList<CanvasDiscussionTopic> &announcements, qint64 courseId) const;
    CourseCacheResult saveDiscussions(const QList<CanvasDiscussionTopic> &discussions, qint64 courseId) const;
    CourseCacheResult saveAssignments(const QList<CanvasAssignment> &assignments, qint64 courseId) const;
    // Writes the list compactly to "submissions.json", replacing the file atomically.
    StorageResult saveSubmissions(const QList<CanvasSubmission> &submissions, qint64 courseId) const;

    // One page as a JSON object in the pages folder, named by its `url`.
    CourseCacheResult savePage(const CanvasPage &page, qint64 courseId) const;
    // The pages folder's "*.json" files (extension compared exactly) in listing order, each decoded
    // as one page; a file that cannot be read or decoded is left out (and named in `unreadable`,
    // "pages/<name>", when given).
    QList<CanvasPage> loadPages(qint64 courseId, QStringList *unreadable = nullptr) const;
    // The syllabus HTML itself (UTF-8), as received.
    CourseCacheResult saveSyllabus(const QString &html, qint64 courseId) const;
    // The bytes under `fileName` in the files folder; the file's path, or why it was not stored (a
    // refused name, the disk's refusal).
    std::expected<QString, CourseCacheError> saveFile(const QByteArray &bytes, const QString &fileName,
                                                      qint64 courseId) const;

    // Where a page's record lives (nothing for a refused slug). Creates the pages folder.
    std::optional<QString> pagePath(const QString &pageUrl, qint64 courseId) const;

    // The course's sync record, or nothing when the file is missing, unreadable or not exactly the
    // record (all seven keys, the date as "yyyy-MM-ddTHH:mm:ssZ").
    std::optional<SyncMetadata> loadSyncMetadata(qint64 courseId) const;
    // Logs nothing; after a failure an earlier file stays.
    StorageResult saveSyncMetadata(const SyncMetadata &metadata, qint64 courseId) const;
    // The course then claims no completed sync, after a restart either.
    void removeSyncMetadata(qint64 courseId) const;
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
