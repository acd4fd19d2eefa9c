// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseContentStorage.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcStorage, "com.vemparisto.canvas", "Storage")

namespace {

QString ensureDirectory(const QString &path)
{
    (void)Paths::makePrivatePath(path); // owner-only; a failure shows in the write that follows
    return path;
}

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

} // namespace

CourseContentStorage &CourseContentStorage::shared()
{
    static CourseContentStorage instance;
    return instance;
}

QString CourseContentStorage::baseDirectory() const
{
    return ensureDirectory(Paths::dataDir());
}

QString CourseContentStorage::courseDirectory(qint64 courseId) const
{
    return ensureDirectory(baseDirectory() + QStringLiteral("/courses/") + QString::number(courseId));
}

QString CourseContentStorage::pagesDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QStringLiteral("/pages"));
}

QString CourseContentStorage::filesDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QStringLiteral("/files"));
}

QString CourseContentStorage::textDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QStringLiteral("/text"));
}

StorageResult CourseContentStorage::saveSubmissions(const QList<CanvasSubmission> &submissions, qint64 courseId) const
{
    nlohmann::json array = nlohmann::json::array();
    for (const CanvasSubmission &submission : submissions)
        array.push_back(submission.toJson());
    const std::string text = array.dump();
    const auto written = AtomicFile::write(courseDirectory(courseId) + QLatin1Char('/') + submissionsFileName,
                                           QByteArray::fromStdString(text));
    if (!written) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save submissions:"
                                        << storageErrorMessage(written.error());
        return written;
    }
    qCInfo(lcStorage).noquote()
        << QStringLiteral("💾 [Storage] Saved %1 submissions for course %2").arg(submissions.size()).arg(courseId);
    return {};
}

// MARK: - Sync record

std::optional<CourseContentStorage::SyncMetadata> CourseContentStorage::decodeSyncMetadata(const QByteArray &bytes)
{
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto date = json.find("lastSynced");
    if (date == json.end() || !date->is_string())
        return std::nullopt;
    // The internet date-time in UTC with whole seconds, nothing else.
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    const QString text = QString::fromStdString(date->get<std::string>());
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime lastSynced = QDateTime::fromString(text, Qt::ISODate);
    if (!lastSynced.isValid())
        return std::nullopt;
    SyncMetadata metadata;
    metadata.lastSynced = lastSynced.toUTC();
    const std::pair<const char *, qint64 *> counts[] = {
        {"moduleCount", &metadata.moduleCount},         {"pageCount", &metadata.pageCount},
        {"fileCount", &metadata.fileCount},             {"announcementCount", &metadata.announcementCount},
        {"discussionCount", &metadata.discussionCount}, {"assignmentCount", &metadata.assignmentCount}};
    for (const auto &[key, target] : counts) {
        const auto value = json.find(key);
        if (value == json.end() || !value->is_number_integer())
            return std::nullopt;
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        *target = value->get<std::int64_t>();
    }
    return metadata;
}

QByteArray CourseContentStorage::encodeSyncMetadata(const SyncMetadata &metadata)
{
    nlohmann::ordered_json json;
    json["lastSynced"] = metadata.lastSynced.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
    json["moduleCount"] = metadata.moduleCount;
    json["pageCount"] = metadata.pageCount;
    json["fileCount"] = metadata.fileCount;
    json["announcementCount"] = metadata.announcementCount;
    json["discussionCount"] = metadata.discussionCount;
    json["assignmentCount"] = metadata.assignmentCount;
    return QByteArray::fromStdString(json.dump());
}

std::optional<CourseContentStorage::SyncMetadata> CourseContentStorage::loadSyncMetadata(qint64 courseId) const
{
    QFile file(courseDirectory(courseId) + QLatin1Char('/') + syncMetadataFileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeSyncMetadata(file.readAll());
}

StorageResult CourseContentStorage::saveSyncMetadata(const SyncMetadata &metadata, qint64 courseId) const
{
    return AtomicFile::write(courseDirectory(courseId) + QLatin1Char('/') + syncMetadataFileName,
                             encodeSyncMetadata(metadata));
}

// MARK: - Sizes and deletion

QString CourseContentStorage::totalStorageSize() const
{
    const QString base = baseDirectory();
    if (!QFileInfo(base).isDir())
        return QStringLiteral("0 MB");
    return QString::asprintf("%.1f MB", double(folderBytes(base)) / 1048576.0);
}

QString CourseContentStorage::formatCourseSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
}

QString CourseContentStorage::courseStorageSize(qint64 courseId) const
{
    const QString folder = courseDirectory(courseId);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("0 KB");
    return formatCourseSize(folderBytes(folder));
}

void CourseContentStorage::deleteCourse(qint64 courseId) const
{
    QDir(courseDirectory(courseId)).removeRecursively();
    qCInfo(lcStorage).noquote() << QStringLiteral("🗑️ [Storage] Deleted all data for course %1").arg(courseId);
}

void CourseContentStorage::deleteAllCourses() const
{
    QDir(baseDirectory() + QStringLiteral("/courses")).removeRecursively();
    qCInfo(lcStorage).noquote() << "🗑️ [Storage] Deleted ALL course data";
}
