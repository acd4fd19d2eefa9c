// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionStorage.h"

#include "Ingestion/Content/ContentJson.h"
#include "Ingestion/Parsers/ContentParser.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

VEMPARISTO_LOG_CATEGORY(lcIngestionStorage, "com.vemparisto.ingestion", "Storage")

namespace {

// Student data: folders owner-only. A failure shows later as the failed write of a save.
QString ensureFolder(const QString &path)
{
    // Owner-only like everything under the data folder; a failure shows at the first write.
    if (!QDir(path).exists())
        (void)Paths::makePrivatePath(path);
    return path;
}

QByteArray pretty(const nlohmann::ordered_json &value)
{
    // Replacing invalid UTF-8 keeps an odd title from failing a whole save.
    return QByteArray::fromStdString(value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QByteArray pretty(const nlohmann::json &value)
{
    return QByteArray::fromStdString(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A store that is there and cannot be read is named, with what its loss costs.
void warnUnreadable(const char *fileName, std::int64_t courseId, const QString &why, const QString &consequence)
{
    qCWarning(lcIngestionStorage).noquote() << QStringLiteral("⚠️ [IngestionStorage] Could not read %1 of course %2 (%3): %4")
                                                   .arg(QLatin1String(fileName))
                                                   .arg(courseId)
                                                   .arg(why, consequence);
}

} // namespace

QString IngestionStorageError::message() const
{
    return QStringLiteral("Could not save %1: %2").arg(fileName, AtomicFile::message(error));
}

QString IngestionStorage::baseDirectory() const
{
    return ensureFolder(Paths::dataDir() + QStringLiteral("/ingestion"));
}

QString IngestionStorage::courseDirectory(std::int64_t courseId) const
{
    const QString base = baseDirectory();
    return ensureFolder(base + QLatin1Char('/') + QString::number(courseId));
}

QString IngestionStorage::rawFilesDirectory(std::int64_t courseId) const
{
    return ensureFolder(courseDirectory(courseId) + QLatin1Char('/') + QLatin1String(rawFilesFolderName));
}

QString IngestionStorage::rawFileName(std::int64_t fileId, const QString &filename)
{
    QString extension;
    for (const QChar c : ContentParser::lowercaseExtension(filename))
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            extension.append(c);
    extension.truncate(16);
    const QString name = QString::number(fileId);
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

IngestionStorageResult<void> IngestionStorage::write(std::int64_t courseId, const QString &fileName,
                                                     const QByteArray &bytes) const
{
    const QString path = courseDirectory(courseId) + QLatin1Char('/') + fileName;
    if (const auto written = AtomicFile::write(path, bytes, AtomicFile::OwnerOnly); !written)
        return std::unexpected(IngestionStorageError{written.error(), fileName});
    return {};
}

IngestionStorageResult<void> IngestionStorage::saveParsedContentBlocking(const QList<NormalizedContent> &items,
                                                                         std::int64_t courseId) const
{
    nlohmann::json array = nlohmann::json::array();
    for (const NormalizedContent &item : items)
        array.push_back(toJson(item)); // an std::map underneath: keys come out sorted
    const QByteArray bytes = pretty(array);
    if (auto written = write(courseId, QLatin1String(parsedContentFileName), bytes); !written)
        return written;
    qCInfo(lcIngestionStorage).noquote()
        << QStringLiteral("💾 [IngestionStorage] Saved %1 parsed content items for course %2 (%3 bytes)")
               .arg(items.size())
               .arg(courseId)
               .arg(bytes.size());
    return {};
}

IngestionStorageResult<void> IngestionStorage::saveFileMetadataBlocking(const FileMetadataCache &cache,
                                                                        std::int64_t courseId) const
{
    return write(courseId, QLatin1String(fileMetadataFileName), pretty(toJson(cache)));
}

IngestionStorageResult<void> IngestionStorage::saveReportBlocking(const CourseSyncReport &report,
                                                                  std::int64_t courseId) const
{
    return write(courseId, QLatin1String(reportFileName), pretty(toJson(report)));
}

IngestionStorageResult<QString> IngestionStorage::saveRawFileBlocking(const QByteArray &bytes, std::int64_t fileId,
                                                                      const QString &filename,
                                                                      std::int64_t courseId) const
{
    const QString name = rawFileName(fileId, filename);
    const QString relative = QLatin1String(rawFilesFolderName) + QLatin1Char('/') + name;
    rawFilesDirectory(courseId);
    if (auto written = write(courseId, relative, bytes); !written)
        return std::unexpected(written.error());
    qCInfo(lcIngestionStorage).noquote()
        << QStringLiteral("💾 [IngestionStorage] Saved raw file '%1' (%2 bytes)").arg(name).arg(bytes.size());
    return relative;
}

FileMetadataCache IngestionStorage::loadFileMetadataBlocking(std::int64_t courseId) const
{
    const auto bytes = readFile(courseDirectory(courseId) + QLatin1Char('/') + QLatin1String(fileMetadataFileName));
    if (!bytes)
        return {};
    const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    auto cache = json.is_discarded() ? std::nullopt : std::optional(fileMetadataCacheFromJson(json));
    if (!cache || !*cache) {
        warnUnreadable(fileMetadataFileName, courseId, json.is_discarded() ? QStringLiteral("not JSON")
                                                                           : QStringLiteral("an entry does not read"),
                       QStringLiteral("every course file is parsed again from its stored copy"));
        return {};
    }
    return std::move(**cache);
}

std::optional<QHash<QString, NormalizedContent>> IngestionStorage::loadParsedContentBlocking(std::int64_t courseId) const
{
    const auto bytes = readFile(courseDirectory(courseId) + QLatin1Char('/') + QLatin1String(parsedContentFileName));
    if (!bytes)
        return std::nullopt;
    const QString consequence = QStringLiteral("unchanged files are parsed again");
    const auto json = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        warnUnreadable(parsedContentFileName, courseId,
                       json.is_discarded() ? QStringLiteral("not JSON") : QStringLiteral("not a list"), consequence);
        return std::nullopt;
    }
    QHash<QString, NormalizedContent> items;
    for (const auto &element : json) {
        auto item = normalizedContentFromJson(element);
        if (!item) {
            warnUnreadable(parsedContentFileName, courseId, QStringLiteral("an item does not read"), consequence);
            return std::nullopt;
        }
        items.insert(item->id, std::move(*item));
    }
    return items;
}

QCoro::Task<IngestionStorageResult<void>> IngestionStorage::saveParsedContent(QList<NormalizedContent> items,
                                                                              std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::saveParsedContentBlocking, this, std::move(items), courseId);
}

QCoro::Task<IngestionStorageResult<void>> IngestionStorage::saveFileMetadata(FileMetadataCache cache,
                                                                             std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::saveFileMetadataBlocking, this, std::move(cache), courseId);
}

QCoro::Task<IngestionStorageResult<void>> IngestionStorage::saveReport(CourseSyncReport report, std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::saveReportBlocking, this, std::move(report), courseId);
}

QCoro::Task<IngestionStorageResult<QString>> IngestionStorage::saveRawFile(QByteArray bytes, std::int64_t fileId,
                                                                           QString filename, std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::saveRawFileBlocking, this, std::move(bytes), fileId,
                                         std::move(filename), courseId);
}

QCoro::Task<FileMetadataCache> IngestionStorage::loadFileMetadata(std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::loadFileMetadataBlocking, this, courseId);
}

QCoro::Task<std::optional<QHash<QString, NormalizedContent>>> IngestionStorage::loadParsedContent(std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&IngestionStorage::loadParsedContentBlocking, this, courseId);
}

QCoro::Task<void> IngestionStorage::removeRawFiles(QStringList localPaths, std::int64_t courseId)
{
    const QString folder = rawFilesDirectory(courseId);
    const auto job = [folder, localPaths] {
        const QString prefix = QLatin1String(rawFilesFolderName) + QLatin1Char('/');
        for (const QString &path : localPaths) {
            const QString name = path.mid(prefix.size());
            if (!path.startsWith(prefix) || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
                || name == QLatin1String("."))
                continue;
            QFile::remove(folder + QLatin1Char('/') + name);
        }
    };
    co_await QtConcurrent::run(job);
}
