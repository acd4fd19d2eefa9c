// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseContentStorage.h"

#include "CourseContent/CourseRunRegistry.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

// The category used by every Storage log line below.
VEMPARISTO_LOG_CATEGORY(lcStorage, "com.vemparisto.canvas", "Storage")

namespace {

// Every directory getter goes through here, so asking for a path also creates the folder,
// owner-only; the result of that creation is ignored.
QString ensureDirectory(const QString &path)
{
    (void)Paths::makePrivatePath(path); // owner-only; a failure shows in the write that follows
    return path;
}

// Partial downloads do not count: they are not the student's files, and the tidy removes them.
qint64 folderBytes(const QString &path)
{
    // Counts regular files at any depth, hidden and system ones included. Symbolic links are
    // skipped, so a link's target is not counted.
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink() && !CourseContentStorage::isPartialDownload(info.fileName()))
            total += info.size();
    }
    return total;
}

// Each record's toJson becomes one array element; an empty list is written as "[]".
template <class Record>
QByteArray encodeList(const QList<Record> &records)
{
    nlohmann::json array = nlohmann::json::array();
    for (const Record &record : records)
        array.push_back(record.toJson());
    return QByteArray::fromStdString(array.dump());
}

// One list file: written whole, its success line with the count, or its failure line.
template <class Record>
CourseCacheResult saveList(const CourseContentStorage &storage, const QList<Record> &records, qint64 courseId,
                           const QString &fileName, const char *noun)
{
    // The list file is written whole, replacing the old one; courseDirectory creates the course
    // folder first.
    const auto written =
        AtomicFile::write(storage.courseDirectory(courseId) + QLatin1Char('/') + fileName, encodeList(records));
    if (!written) {
        qCCritical(lcStorage).noquote() << QStringLiteral("❌ [Storage] Failed to save %1: %2")
                                                .arg(QLatin1String(noun), storageErrorMessage(written.error()));
        // The disk's StorageError is translated, so callers see one CourseCacheError type for
        // every save.
        return std::unexpected(courseCacheError(written.error()));
    }
    qCInfo(lcStorage).noquote() << QStringLiteral("💾 [Storage] Saved %1 %2 for course %3")
                                       .arg(records.size())
                                       .arg(QLatin1String(noun))
                                       .arg(courseId);
    return {};
}

} // namespace

// A function-local static: built once on the first call, which C++ makes safe from any thread.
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
    // For course 42 this is <data dir>/<courses folder>/42. baseDirectory also creates the data
    // folder on the way.
    return ensureDirectory(baseDirectory() + QLatin1Char('/') + coursesFolderName + QLatin1Char('/') + QString::number(courseId));
}

QString CourseContentStorage::pagesDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QLatin1Char('/') + pagesFolderName);
}

QString CourseContentStorage::filesDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QLatin1Char('/') + filesFolderName);
}

QString CourseContentStorage::textDirectory(qint64 courseId) const
{
    return ensureDirectory(courseDirectory(courseId) + QLatin1Char('/') + textFolderName);
}

// Nothing means Canvas's value cannot be a file name; callers turn that into refusedName.
std::optional<QString> CourseContentStorage::storedName(const QString &canvasValue)
{
    return Paths::safeFileName(canvasValue);
}

bool CourseContentStorage::isPartialDownload(const QString &name)
{
    // "<name>.partial." and the six letters or digits mkstemp chose.
    static const qsizetype tail = partialTag.size() + 7;
    // The name must be longer than the tag plus 7, so at least one character comes before the tag.
    // Example: stem "a.pdf", then the tag, then ".x9Y8z7". The dot sits 7 from the end, and the
    // six characters after it are checked next.
    if (name.size() <= tail || name.at(name.size() - 7) != QLatin1Char('.'))
        return false;
    // Only ASCII letters and digits pass; any other character in the last six means the name is a
    // real file.
    for (qsizetype i = name.size() - 6; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    // Dropping the dot and the six characters must leave a name that ends with the tag.
    return QStringView(name).chopped(7).endsWith(QLatin1String(partialTag));
}

QStringList CourseContentStorage::storedFileNames(qint64 courseId) const
{
    // AllEntries also lists subfolders and links, unsorted, so the order follows the file system.
    QStringList names = QDir(filesDirectory(courseId))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Unsorted);
    names.removeIf([](const QString &name) { return isPartialDownload(name); });
    return names;
}

CourseCacheResult CourseContentStorage::saveModules(const QList<CanvasModule> &modules, qint64 courseId) const
{
    // The noun is used only in the log lines.
    return saveList(*this, modules, courseId, modulesFileName, "modules");
}

CourseCacheResult CourseContentStorage::saveAnnouncements(const QList<CanvasDiscussionTopic> &announcements,
                                                          qint64 courseId) const
{
    return saveList(*this, announcements, courseId, announcementsFileName, "announcements");
}

CourseCacheResult CourseContentStorage::saveDiscussions(const QList<CanvasDiscussionTopic> &discussions,
                                                        qint64 courseId) const
{
    return saveList(*this, discussions, courseId, discussionsFileName, "discussions");
}

CourseCacheResult CourseContentStorage::saveAssignments(const QList<CanvasAssignment> &assignments,
                                                        qint64 courseId) const
{
    return saveList(*this, assignments, courseId, assignmentsFileName, "assignments");
}

std::optional<QString> CourseContentStorage::pagePath(const QString &pageUrl, qint64 courseId) const
{
    // The page URL becomes the file name, with ".json" added; a refused name gives nothing and
    // builds no path.
    const auto name = storedName(pageUrl);
    if (!name)
        return std::nullopt;
    return pagesDirectory(courseId) + QLatin1Char('/') + *name + QStringLiteral(".json");
}

CourseCacheResult CourseContentStorage::savePage(const CanvasPage &page, qint64 courseId) const
{
    const auto path = pagePath(page.url, courseId);
    // A refused name is logged and returned before anything touches the disk.
    if (!path) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save page:"
                                        << courseCacheErrorMessage(CourseCacheError::refusedName);
        return std::unexpected(CourseCacheError::refusedName);
    }
    const auto written = AtomicFile::write(*path, QByteArray::fromStdString(page.toJson().dump()));
    if (!written) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save page:" << storageErrorMessage(written.error());
        return std::unexpected(courseCacheError(written.error()));
    }
    qCInfo(lcStorage).noquote()
        << QStringLiteral("💾 [Storage] Saved page '%1' for course %2").arg(page.title).arg(courseId);
    return {};
}

QList<CanvasPage> CourseContentStorage::loadPages(qint64 courseId, QStringList *unreadable) const
{
    QList<CanvasPage> pages;
    const QDir folder(pagesDirectory(courseId));
    // Files only, hidden ones included; subfolders are ignored.
    const QStringList entries =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        // The extension exactly: "old.JSON" is not a page record.
        if (QFileInfo(entry).suffix() != QLatin1String("json"))
            continue;
        QFile file(folder.filePath(entry));
        // A page file that cannot be opened is skipped without being named unreadable.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        // Bad JSON gives an empty outer optional. fromJson's own result is tested next, so both
        // must succeed for the page to count.
        auto page = json.is_discarded() ? std::nullopt : std::optional(CanvasPage::fromJson(json));
        // unreadable may be null. When it is given, its entries carry the pages folder name as a
        // prefix.
        if (page && *page)
            pages.append(std::move(**page));
        else if (unreadable)
            unreadable->append(pagesFolderName + QLatin1Char('/') + entry);
    }
    return pages;
}

CourseCacheResult CourseContentStorage::saveSyllabus(const QString &html, qint64 courseId) const
{
    // The HTML is stored as UTF-8, which CachedCourseContent::read decodes strictly.
    const auto written = AtomicFile::write(courseDirectory(courseId) + QLatin1Char('/') + syllabusFileName, html.toUtf8());
    if (!written) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save syllabus:"
                                        << storageErrorMessage(written.error());
        return std::unexpected(courseCacheError(written.error()));
    }
    qCInfo(lcStorage).noquote() << QStringLiteral("💾 [Storage] Saved syllabus for course %1").arg(courseId);
    return {};
}

std::expected<QString, CourseCacheError> CourseContentStorage::saveFile(const QByteArray &bytes,
                                                                        const QString &fileName, qint64 courseId) const
{
    const auto name = storedName(fileName);
    if (!name) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save file:"
                                        << courseCacheErrorMessage(CourseCacheError::refusedName);
        return std::unexpected(CourseCacheError::refusedName);
    }
    const QString path = filesDirectory(courseId) + QLatin1Char('/') + *name;
    // The partial tag goes into the temporary file's name. A download cut short therefore leaves a
    // name that isPartialDownload recognises and that sizes and file lists skip.
    const auto written = AtomicFile::write(path, bytes, AtomicFile::OwnerOnly, partialTag);
    if (!written) {
        qCCritical(lcStorage).noquote() << "❌ [Storage] Failed to save file:" << storageErrorMessage(written.error());
        return std::unexpected(courseCacheError(written.error()));
    }
    qCInfo(lcStorage).noquote() << QStringLiteral("💾 [Storage] Saved file '%1' (%2 bytes) for course %3")
                                       .arg(*name)
                                       .arg(bytes.size())
                                       .arg(courseId);
    // The final path is returned so the caller can record it, as CacheWriter::saved does.
    return path;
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
        // The error is returned unchanged as a StorageResult, unlike the other saves, which
        // translate it to CourseCacheError.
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
    // Anything but a JSON object with every field present and well typed gives nothing; no partial
    // record is returned.
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto date = json.find("lastSynced");
    if (date == json.end() || !date->is_string())
        return std::nullopt;
    // The internet date-time in UTC with whole seconds, nothing else.
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    // The pattern check comes first because Qt::ISODate also accepts forms the pattern refuses,
    // such as fractional seconds or an offset.
    const QString text = QString::fromStdString(date->get<std::string>());
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime lastSynced = QDateTime::fromString(text, Qt::ISODate);
    // The pattern still lets through impossible values such as month 13 or hour 25; fromString
    // rejects those.
    if (!lastSynced.isValid())
        return std::nullopt;
    SyncMetadata metadata;
    metadata.lastSynced = lastSynced.toUTC();
    // A table of field names and targets, so all six counts share one check.
    const std::pair<const char *, qint64 *> counts[] = {
        {"moduleCount", &metadata.moduleCount},         {"pageCount", &metadata.pageCount},
        {"fileCount", &metadata.fileCount},             {"announcementCount", &metadata.announcementCount},
        {"discussionCount", &metadata.discussionCount}, {"assignmentCount", &metadata.assignmentCount}};
    for (const auto &[key, target] : counts) {
        const auto value = json.find(key);
        // A floating number such as 3.0 fails is_number_integer and makes the whole record
        // invalid; negative integers pass.
        if (value == json.end() || !value->is_number_integer())
            return std::nullopt;
        // A value above INT64_MAX is refused instead of turning negative in get<int64_t>.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        *target = value->get<std::int64_t>();
    }
    return metadata;
}

QByteArray CourseContentStorage::encodeSyncMetadata(const SyncMetadata &metadata)
{
    // ordered_json keeps keys in insertion order, so the file lists lastSynced first, then the
    // counts.
    nlohmann::ordered_json json;
    // Written in the form the decoder's pattern demands; milliseconds are dropped.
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
    // A missing or unopenable file gives nothing, the same as an undecodable one.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeSyncMetadata(file.readAll());
}

StorageResult CourseContentStorage::saveSyncMetadata(const SyncMetadata &metadata, qint64 courseId) const
{
    return AtomicFile::write(courseDirectory(courseId) + QLatin1Char('/') + syncMetadataFileName,
                             encodeSyncMetadata(metadata));
}

void CourseContentStorage::removeSyncMetadata(qint64 courseId) const
{
    // The result of remove is ignored, so a missing record is no error; courseDirectory creates
    // the course folder if needed.
    QFile::remove(courseDirectory(courseId) + QLatin1Char('/') + syncMetadataFileName);
}

// MARK: - Sizes and deletion

QString CourseContentStorage::totalStorageSize() const
{
    // baseDirectory creates the folder, so "0 MB" appears only when that creation failed.
    const QString base = baseDirectory();
    if (!QFileInfo(base).isDir())
        return QStringLiteral("0 MB");
    // Example: 3145728 bytes gives "3.0 MB"; partial downloads are not counted.
    return QString::asprintf("%.1f MB", double(folderBytes(base)) / 1048576.0);
}

QString CourseContentStorage::formatCourseSize(qint64 bytes)
{
    // Examples: 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048576 gives "1.0 MB".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
}

QString CourseContentStorage::courseStorageSize(qint64 courseId) const
{
    const QString folder = courseDirectory(courseId);
    // The folder was just created, so "0 KB" appears only when that failed; an empty existing
    // folder reads "0 B" through formatCourseSize.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("0 KB");
    return formatCourseSize(folderBytes(folder));
}

void CourseContentStorage::deleteCourse(qint64 courseId) const
{
    // Runs are stopped before the folder goes, so their writers stop writing and can remove
    // anything written meanwhile through CacheWriter::removeAfterClear.
    CourseRunRegistry::stopCourseFromAnyThread(courseId, CourseRunStopReason::cleared);
    // courseDirectory creates the folder again if needed, only for it to be removed here.
    QDir(courseDirectory(courseId)).removeRecursively();
    qCInfo(lcStorage).noquote() << QStringLiteral("🗑️ [Storage] Deleted all data for course %1").arg(courseId);
}

void CourseContentStorage::deleteAllCourses() const
{
    CourseRunRegistry::stopAllFromAnyThread(CourseRunStopReason::cleared);
    // Removes only the courses folder; the data folder itself stays.
    QDir(baseDirectory() + QLatin1Char('/') + coursesFolderName).removeRecursively();
    qCInfo(lcStorage).noquote() << "🗑️ [Storage] Deleted ALL course data";
}
