// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/NormalizedContent.h"
#include "Ingestion/Engine/CourseSyncReport.h"
#include "Ingestion/Engine/FileMetadata.h"
#include "Platform/AtomicFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <expected>
#include <optional>

// A save of the store that did not reach the disk; the earlier file of that name stays as it was.
struct IngestionStorageError
{
    StorageError error = StorageError::other;
    QString fileName; // the file's name inside the course folder

    QString message() const;
    bool operator==(const IngestionStorageError &) const = default;
};

template <class T>
using IngestionStorageResult = std::expected<T, IngestionStorageError>;

// Keeps the results of deep ingestion on disk, one folder per course under the data root's
// "ingestion/": "parsed_content.json" (the items, keys sorted), "file_metadata.json" and
// "sync_report.json" (keys in declaration order), and the downloaded files in "raw_files/".
// Every file is written whole and atomically, owner-only. Encoding and writing run on the thread
// pool, so awaiting a save never holds up the window; folders are created on every access.
class IngestionStorage
{
public:
    static constexpr const char *parsedContentFileName = "parsed_content.json";
    static constexpr const char *fileMetadataFileName = "file_metadata.json";
    static constexpr const char *reportFileName = "sync_report.json";
    static constexpr const char *rawFilesFolderName = "raw_files";

    QString baseDirectory() const;
    QString courseDirectory(std::int64_t courseId) const;
    QString rawFilesDirectory(std::int64_t courseId) const;

    // The raw copy's name: the Canvas file id and the file name's extension, lower-cased and
    // kept to letters and digits ("123.pdf", "124" for a name without one), so two files of one
    // name keep their own copies and no outside name becomes a path.
    static QString rawFileName(std::int64_t fileId, const QString &filename);

    QCoro::Task<IngestionStorageResult<void>> saveParsedContent(QList<NormalizedContent> items, std::int64_t courseId);
    QCoro::Task<IngestionStorageResult<void>> saveFileMetadata(FileMetadataCache cache, std::int64_t courseId);
    QCoro::Task<IngestionStorageResult<void>> saveReport(CourseSyncReport report, std::int64_t courseId);
    // Returns the copy's path relative to the course folder ("raw_files/123.pdf").
    QCoro::Task<IngestionStorageResult<QString>> saveRawFile(QByteArray bytes, std::int64_t fileId, QString filename,
                                                             std::int64_t courseId);

    // Removes raw copies by the paths their entries recorded ("raw_files/123.pdf"); a path that
    // does not name a file right inside "raw_files" is left alone.
    QCoro::Task<void> removeRawFiles(QStringList localPaths, std::int64_t courseId);

    // The file bookkeeping; a missing or unreadable "file_metadata.json" gives an empty cache.
    QCoro::Task<FileMetadataCache> loadFileMetadata(std::int64_t courseId);
    // The items of the last saved run by id; nothing when the file is missing or unreadable.
    QCoro::Task<std::optional<QHash<QString, NormalizedContent>>> loadParsedContent(std::int64_t courseId);

    // The same operations for callers already off the main thread.
    IngestionStorageResult<void> saveParsedContentBlocking(const QList<NormalizedContent> &items, std::int64_t courseId) const;
    IngestionStorageResult<void> saveFileMetadataBlocking(const FileMetadataCache &cache, std::int64_t courseId) const;
    IngestionStorageResult<void> saveReportBlocking(const CourseSyncReport &report, std::int64_t courseId) const;
    IngestionStorageResult<QString> saveRawFileBlocking(const QByteArray &bytes, std::int64_t fileId,
                                                        const QString &filename, std::int64_t courseId) const;
    FileMetadataCache loadFileMetadataBlocking(std::int64_t courseId) const;
    std::optional<QHash<QString, NormalizedContent>> loadParsedContentBlocking(std::int64_t courseId) const;

private:
    IngestionStorageResult<void> write(std::int64_t courseId, const QString &fileName, const QByteArray &bytes) const;
};
