// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One page or one file into the course cache, with its plain-text rendering.

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Platform/Graphemes.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

// The parsers of the course renderings, one set for the process (the ingestion engines have
// their own).
const ContentParserRegistry &sharedParserRegistry()
{
    static const DefaultParserRegistry registry;
    return registry;
}

QString textPath(qint64 courseId, const QString &baseName)
{
    return CourseContentStorage::shared().textDirectory(courseId) + QLatin1Char('/')
        + CourseRendering::textFileName(baseName);
}

// What the cache holds for a file whose stored copy is current.
struct CachedCopy
{
    bool parsed = false;               // its rendering is long enough to count as parsed
    std::optional<QByteArray> bytes;   // otherwise the stored copy, when readable
};

CachedCopy readCachedCopy(const QString &renderingPath, const QString &copyPath)
{
    CachedCopy copy;
    QFile rendering(renderingPath);
    if (rendering.open(QIODevice::ReadOnly)) {
        const auto text = CourseRendering::utf8Text(rendering.readAll());
        if (text && Graphemes::count(*text) >= CourseContentViewModel::parsedRenderingMinimum) {
            copy.parsed = true;
            return copy;
        }
    }
    QFile stored(copyPath);
    if (stored.open(QIODevice::ReadOnly))
        copy.bytes = stored.readAll();
    return copy;
}

} // namespace

bool CourseContentViewModel::isTextLikeFile(const std::optional<QString> &contentType, const QString &filename)
{
    static const QStringList textTypes = {
        QStringLiteral("text/"),           QStringLiteral("application/json"),   QStringLiteral("application/xml"),
        QStringLiteral("application/javascript"), QStringLiteral("application/csv"), QStringLiteral("application/x-yaml"),
    };
    static const QStringList textExtensions = {
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("csv"),  QStringLiteral("json"),
        QStringLiteral("xml"),  QStringLiteral("html"), QStringLiteral("htm"),  QStringLiteral("css"),
        QStringLiteral("js"),   QStringLiteral("py"),   QStringLiteral("java"), QStringLiteral("c"),
        QStringLiteral("cpp"),  QStringLiteral("h"),    QStringLiteral("swift"), QStringLiteral("r"),
        QStringLiteral("yaml"), QStringLiteral("yml"),
    };
    if (contentType) {
        for (const QString &type : textTypes) {
            if (contentType->contains(type)) // case-sensitive, like the MIME types Canvas sends
                return true;
        }
    }
    return textExtensions.contains(CourseRendering::lowercaseExtension(filename));
}

bool CourseContentViewModel::isReadableFile(const CanvasFile &file)
{
    return sharedParserRegistry().parser(file.filename, file.contentType) != nullptr
        || isTextLikeFile(file.contentType, file.filename);
}

// MARK: - Pages

QCoro::Task<std::expected<void, CanvasFailure>> CourseContentViewModel::syncPage(Run &run, QString slug)
{
    // Every operation looks at the run first: after a clear even a folder getter would make the
    // course's folder again.
    if (run.over())
        co_return {};
    const qint64 courseId = m_courseId;
    const std::shared_ptr<CanvasAPIService> api = m_apiService;
    const std::shared_ptr<FetchedRecords> records = run.records;
    auto fetched = co_await records->page(slug);
    if (run.over())
        co_return {};
    if (!fetched)
        co_return std::unexpected(fetched.error());
    const CanvasPage page = *fetched;
    CacheJob saveRecord = [courseId, page, slug, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        const CourseContentStorage &storage = CourseContentStorage::shared();
        if (!writer.stopped())
            writer.saved(storage.pagePath(page.url, courseId).value_or(QString()), storage.savePage(page, courseId),
                         CacheWriter::Item::page, slug, page.title);
        return writer.outcome();
    };
    const bool stored = co_await commit(run, std::move(saveRecord));
    if (!stored)
        co_return {};
    if (!page.body)
        co_return {}; // an earlier rendering stays

    QString rendering = CourseRendering::page(page);
    const auto links = LinkedFileResolver::findFileLinks(*page.body);
    if (!links.isEmpty()) {
        qCInfo(lcContent).noquote() << QStringLiteral("🔗 [Content] Page '%1' has %2 file links — resolving...")
                                           .arg(page.title)
                                           .arg(links.size());
        const QString body = *page.body;
        const std::shared_ptr<IngestionStop> stop = run.course->stop;
        const std::shared_ptr<FetchedFiles> files = run.files;
        const QList<CanvasFile> noAttachments;
        run.pagesResolved.insert(slug);
        run.pagesResolved.insert(page.url);
        const auto result =
            co_await LinkedFileResolver::resolveLinks(body, slug, page.title, api, stop, files, noAttachments, records);
        if (run.over())
            co_return {};
        if (!result.resolved.isEmpty()) {
            rendering = LinkedFileResolver::appendLinkedDocuments(rendering, result);
            qCInfo(lcContent).noquote() << QStringLiteral("✅ [Content] Enriched '%1' with %2 linked files (%3 words)")
                                               .arg(page.title)
                                               .arg(result.resolved.size())
                                               .arg(result.totalWordCount());
        }
    }
    // Named by the slug asked for, whatever `url` Canvas sent back.
    CacheJob writeRendering = [courseId, slug, rendering, title = page.title, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        writer.writeText(textPath(courseId, QStringLiteral("page_") + slug), rendering, CacheWriter::Item::page, slug,
                         title);
        return writer.outcome();
    };
    co_await commit(run, std::move(writeRendering));
    co_return {};
}

// MARK: - Files

QCoro::Task<std::expected<void, CanvasFailure>> CourseContentViewModel::syncFile(Run &run, CanvasFile file)
{
    if (run.over())
        co_return {};
    const qint64 courseId = m_courseId;
    const qint64 cap = fileSizeCap();
    const QString baseName = QStringLiteral("file_") + QString::number(file.id);
    const QString fileKey = QString::number(file.id);
    CacheJob writeTooLarge = [courseId, baseName, text = CourseRendering::tooLargeFile(file), fileKey,
                              name = file.displayName, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        writer.writeText(textPath(courseId, baseName), text, CacheWriter::Item::fileText, fileKey, name);
        return writer.outcome();
    };
    if (file.size && *file.size > cap) {
        qCInfo(lcContent).noquote()
            << QStringLiteral("⚠️ [Content] Skipping large file '%1' (%2 bytes)").arg(file.displayName).arg(*file.size);
        run.passOver(file, NotDownloadedFile::Reason::tooLarge);
        co_await commit(run, std::move(writeTooLarge));
        co_return {};
    }

    // Nothing here reads this kind of file (an archive, a video): it is not downloaded, and its
    // rendering says what it is.
    if (!isReadableFile(file)) {
        qCInfo(lcContent).noquote() << QStringLiteral("⏭️ [Content] Skipped '%1': no reader for %2 files")
                                           .arg(file.displayName,
                                                file.contentType.value_or(QStringLiteral(".") + CourseRendering::lowercaseExtension(file.filename)));
        run.passOver(file, NotDownloadedFile::kindOf(file));
        CacheJob writePlaceholder = [courseId, baseName, text = CourseRendering::placeholderFile(file), fileKey,
                                     name = file.displayName, stop = run.course->stopFlag] {
            CacheWriter writer(stop);
            writer.writeText(textPath(courseId, baseName), text, CacheWriter::Item::fileText, fileKey, name);
            return writer.outcome();
        };
        co_await commit(run, std::move(writePlaceholder));
        co_return {};
    }

    // The stored copy stands for this file only when the record says it is this file, as it is now.
    const QList<CanvasFile> one{file};
    co_await run.shelf->recover(one);
    if (run.over())
        co_return {};
    const auto storedName = run.shelf->currentName(file);
    const QString filesFolder = CourseContentStorage::shared().filesDirectory(courseId);
    if (storedName && QFileInfo::exists(filesFolder + QLatin1Char('/') + *storedName)) {
        co_await run.shelf->noteDisplayNames(one);
        if (run.over())
            co_return {};
        const QString renderingPath = textPath(courseId, baseName);
        const QString copyPath = filesFolder + QLatin1Char('/') + *storedName;
        QFuture<CachedCopy> reading = QtConcurrent::run(&readCachedCopy, renderingPath, copyPath);
        const CachedCopy copy = co_await reading;
        if (run.over())
            co_return {};
        run.tookIn(file.id);
        if (copy.parsed) {
            qCInfo(lcContent).noquote() << "⏭️ [Content] File already parsed:" << file.filename;
            co_return {};
        }
        if (copy.bytes) {
            const QByteArray bytes = *copy.bytes;
            co_await extractFileText(run, bytes, file, baseName);
        }
        co_return {};
    }
    // Locked for the student: Canvas sends no address.
    if (!file.url || file.url->isEmpty()) {
        run.passOver(file, NotDownloadedFile::Reason::locked);
        co_return {};
    }

    // Through the run's record: downloaded once, and kept on the course's shelf.
    const std::shared_ptr<FetchedFiles> files = run.files;
    auto downloaded = co_await files->file(file, cap);
    if (run.over())
        co_return {};
    if (!downloaded) {
        if (!FetchedFiles::isTooLarge(downloaded.error()))
            co_return std::unexpected(downloaded.error());
        // Its record said less (or nothing): the body itself was too large.
        qCInfo(lcContent).noquote()
            << QStringLiteral("⚠️ [Content] Skipping large file '%1' (more than %2 bytes)").arg(file.displayName).arg(cap);
        run.passOver(file, NotDownloadedFile::Reason::tooLarge);
        co_await commit(run, std::move(writeTooLarge));
        co_return {};
    }

    run.tookIn(file.id);
    const QByteArray bytes = downloaded->bytes;
    co_await extractFileText(run, bytes, file, baseName);
    co_return {};
}

QCoro::Task<void> CourseContentViewModel::extractFileText(Run &run, QByteArray bytes, CanvasFile file, QString baseName)
{
    if (run.over())
        co_return;
    std::optional<QString> parsed;
    if (const ContentParser *parser = sharedParserRegistry().parser(file.filename, file.contentType)) {
        const std::stop_token stop = run.course->parseStopToken();
        const auto result = co_await parser->parseAsync(bytes, file.filename, stop);
        if (run.over())
            co_return;
        if (result)
            parsed = *result;
        else
            qCInfo(lcContent).noquote()
                << QStringLiteral("⚠️ [Content] Parser failed for '%1': %2").arg(file.displayName, result.error().message());
    }
    const qint64 courseId = m_courseId;
    const bool textLike = isTextLikeFile(file.contentType, file.filename);
    // Trimming, counting and decoding a large document are work for the thread pool too.
    CacheJob writeRendering = [courseId, bytes, file, baseName, parsed, textLike, stop = run.course->stopFlag] {
        CacheWriter writer(stop);
        QString rendering;
        const QString trimmed = parsed ? parsed->trimmed() : QString();
        if (!trimmed.isEmpty()) {
            rendering = CourseRendering::parsedFile(file, trimmed);
            qCInfo(lcContent).noquote() << QStringLiteral("📄 [Content] Parsed '%1' → %2 chars of text")
                                               .arg(file.displayName)
                                               .arg(Graphemes::count(trimmed));
        } else if (const auto text = textLike ? CourseRendering::utf8Text(bytes) : std::nullopt) {
            rendering = CourseRendering::rawTextFile(file, *text);
        } else {
            rendering = CourseRendering::placeholderFile(file);
        }
        writer.writeText(textPath(courseId, baseName), rendering, CacheWriter::Item::fileText, QString::number(file.id),
                         file.displayName);
        return writer.outcome();
    };
    co_await commit(run, std::move(writeRendering));
}

// MARK: - Outside a sync (no other view model waits for these, and nothing stops them)

QCoro::Task<std::expected<void, CanvasFailure>> CourseContentViewModel::syncPage(QString slug)
{
    Run run;
    run.course = std::make_shared<CourseSyncRun>(m_courseId);
    run.owner = this;
    run.courseId = m_courseId;
    openShelf(run);
    auto synced = co_await syncPage(run, std::move(slug));
    run.shelf->close();
    co_return synced;
}

QCoro::Task<std::expected<void, CanvasFailure>> CourseContentViewModel::syncFile(CanvasFile file)
{
    Run run;
    run.course = std::make_shared<CourseSyncRun>(m_courseId);
    run.owner = this;
    run.courseId = m_courseId;
    openShelf(run);
    auto synced = co_await syncFile(run, std::move(file));
    run.shelf->close();
    co_return synced;
}

QCoro::Task<void> CourseContentViewModel::extractFileText(QByteArray bytes, CanvasFile file, QString baseName)
{
    Run run;
    run.course = std::make_shared<CourseSyncRun>(m_courseId);
    run.owner = this;
    run.courseId = m_courseId;
    co_await extractFileText(run, std::move(bytes), std::move(file), std::move(baseName));
}
