// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The request for the course's file list and the file step: filter, download, keep a raw copy,
// parse, categorise, with per-file bookkeeping that lets the next run skip unchanged files.

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/EngineLog.h"
#include "Ingestion/Engine/EngineRun.h"
#include "Ingestion/Engine/FetchedFiles.h"
#include "Ingestion/Engine/FetchedRecords.h"
#include "Ingestion/Engine/FileRefusal.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using EngineItems::Draft;

namespace {

// The text after the last "." of the last path component, as written; empty without one.
QString pathExtension(const QString &filename)
{
    const QString last = filename.mid(filename.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1);
}

NormalizedContent recategorized(NormalizedContent item, QString title, QString filename,
                                QList<ModuleReference> moduleContext,
                                std::shared_ptr<const ContentCategorizerProtocol> categorizer)
{
    const Categorization verdict =
        categorizer->categorize(title, item.textContent, ContentSourceType::file, filename, moduleContext);
    item.title = std::move(title);
    item.moduleContext = std::move(moduleContext);
    item.category = verdict.category;
    item.tags = verdict.tags;
    item.relevanceScore = verdict.relevanceScore;
    return item;
}

} // namespace

QList<CanvasFile> CourseIngestionEngine::supportedFiles(const QList<CanvasFile> &files) const
{
    QList<CanvasFile> supported;
    for (const CanvasFile &file : files)
        if (supportedFileExtensions.contains(ContentParser::lowercaseExtension(file.filename))
            || m_parserRegistry->parser(file.filename, file.contentType))
            supported.append(file);
    return supported;
}

QList<CanvasFile> CourseIngestionEngine::unsupportedFiles(const QList<CanvasFile> &files) const
{
    QList<CanvasFile> unsupported;
    for (const CanvasFile &file : files)
        if (!supportedFileExtensions.contains(ContentParser::lowercaseExtension(file.filename))
            && !m_parserRegistry->parser(file.filename, file.contentType))
            unsupported.append(file);
    return unsupported;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::fileListStep(Run &run)
{
    report(IngestionPhase::fetchingFiles, QStringLiteral("Fetching file list..."), 0.42);
    const auto files = co_await run.records->files(pace(run));
    if (!files) {
        if (auto end = co_await judge(run, files.error(), true))
            co_return end;
        run.errors.append(
            IngestionError{ContentSourceType::file, QStringLiteral("all"), QStringLiteral("Files"), files.error().message(), false});
        // A course whose Files tab is hidden refuses the list, yet the student reaches files
        // through its modules (and its pages' links, taken in already): those are ingested.
        const CanvasAPIError *refusal = files.error().apiError();
        if (refusal
            && (refusal->kind() == CanvasAPIError::Kind::forbidden || refusal->kind() == CanvasAPIError::Kind::notFound)) {
            qCInfo(lcIngestionEngine).noquote()
                << QStringLiteral("📁 [Engine] File list refused for course %1 — taking the files its modules reach")
                       .arg(run.courseId);
            auto reached = co_await moduleFileRecords(run);
            if (!reached)
                co_return reached.error();
            co_return co_await fileStep(run, *reached);
        }
        run.filesIngested = run.linkedItemCount;
        co_return std::nullopt;
    }
    co_return co_await fileStep(run, *files);
}

QCoro::Task<std::expected<QList<CanvasFile>, IngestionFailure>> CourseIngestionEngine::moduleFileRecords(Run &run)
{
    QList<CanvasFile> files;
    for (qsizetype i = 0; i < run.moduleFiles.size(); ++i) {
        const std::int64_t fileId = run.moduleFiles[i].first;
        const QString title = run.moduleFiles[i].second;
        if (run.stopRequested())
            co_return std::unexpected(IngestionFailure(IngestionEngineError::stopped()));
        // Taken in already as a page's linked document: the file step would pass it over.
        if (run.linkedFileIds.contains(fileId))
            continue;
        const auto record = co_await run.records->file(fileId, pace(run));
        if (!record) {
            if (auto end = co_await judge(run, record.error(), false))
                co_return std::unexpected(std::move(*end));
            run.errors.append({ContentSourceType::file, QString::number(fileId), title, record.error().message(), false});
            continue;
        }
        files.append(*record);
    }
    co_return files;
}

QCoro::Task<void> CourseIngestionEngine::dropReplacedFiles(Run &run, const QList<CanvasFile> &files)
{
    QHash<QString, std::int64_t> current;
    QSet<QString> currentIds;
    for (const CanvasFile &file : files) {
        current.insert(file.filename, file.id);
        currentIds.insert(QString::number(file.id));
    }
    QStringList copies;
    for (auto it = run.metadata.entries.begin(); it != run.metadata.entries.end();) {
        const auto holder = current.constFind(it->second.filename);
        if (holder != current.constEnd() && !currentIds.contains(it->first)) {
            qCInfo(lcIngestionEngine).noquote()
                << QStringLiteral("🗑️ [Engine] File %1 was replaced by %2 under its name: its raw copy goes")
                       .arg(it->first)
                       .arg(*holder);
            copies.append(it->second.localPath);
            it = run.metadata.entries.erase(it);
        } else {
            ++it;
        }
    }
    if (!copies.isEmpty())
        co_await m_storage->removeRawFiles(copies, run.courseId);
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::fileStep(Run &run, QList<CanvasFile> files)
{
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("📁 [Engine] Found %1 files for course %2").arg(files.size()).arg(run.courseId);
    co_await dropReplacedFiles(run, files);
    const QList<CanvasFile> supported = supportedFiles(files);
    for (const CanvasFile &file : unsupportedFiles(files))
        run.skippedFiles.append(
            {file.id, file.displayName, QStringLiteral("Unsupported format: ") + pathExtension(file.filename), file.size});
    run.filesIngested = run.linkedItemCount;

    // One download at a time; while the next file downloads, the previous one's raw copy and
    // parse may still run on the workers. Every record of a file is made after the previous
    // file's, so the results come out as if the files had been taken one after the other.
    std::optional<QCoro::Task<void>> finishing;
    const qsizetype n = supported.size();
    for (qsizetype i = 0; i < n; ++i) {
        const CanvasFile &file = supported[i];
        if (run.stopRequested())
            break;
        report(IngestionPhase::downloadingFiles,
               QStringLiteral("Processing file %1/%2: ").arg(i + 1).arg(n) + file.displayName,
               (double(i) * 0.4) / double(std::max<qsizetype>(n, 1)) + 0.45, i, n);

        const bool changed = changedSinceLastParse(run, file);
        // A file locked for the student comes with an empty "url": nothing to download.
        const bool hasUrl = file.url && !file.url->isEmpty();
        if (run.linkedFileIds.contains(file.id) || (file.size && *file.size > maxFileSize) || !changed || !hasUrl) {
            if (finishing)
                co_await std::move(*std::exchange(finishing, std::nullopt));
            if (run.linkedFileIds.contains(file.id))
                continue; // already in the contents as a linked document
            if (file.size && *file.size > maxFileSize) {
                run.skippedFiles.append({file.id, file.displayName,
                                         QStringLiteral("File too large (%1 bytes, max %2)").arg(*file.size).arg(maxFileSize),
                                         file.size});
                continue;
            }
            if (!changed && co_await carryUnchanged(run, file))
                continue;
            if (!hasUrl) {
                run.skippedFiles.append({file.id, file.displayName, QStringLiteral("No download URL available"), file.size});
                continue;
            }
        }

        // A copy the course sync fetched (or stored unchanged) is read, not downloaded again: no
        // request, so no wait on the limiter either.
        CanvasResult<CanvasDownload> downloaded = CanvasDownload{};
        std::optional<QByteArray> copy = co_await run.files->copyOf(file);
        if (copy) {
            downloaded = CanvasDownload{std::move(*copy)};
        } else {
            co_await acquire(run);
            // Stopped while it waited for the pace (a newer sync of the course took over): nothing
            // more is fetched.
            if (run.stopRequested())
                break;
            downloaded = co_await run.files->file(file);
        }
        if (finishing)
            co_await std::move(*std::exchange(finishing, std::nullopt));
        if (!downloaded) {
            noteFileNotFetched(run.errors, run.skippedFiles, file.id, file.displayName, downloaded.error(), file.size);
            continue;
        }
        finishing.emplace(finishFile(run, file, std::move(downloaded->bytes)));
    }
    if (finishing)
        co_await std::move(*finishing);
    if (run.stopRequested())
        co_return IngestionFailure(IngestionEngineError::stopped());
    qCInfo(lcIngestionEngine).noquote() << QStringLiteral("✅ [Engine] Ingested %1 files (%2 skipped)")
                                               .arg(run.filesIngested)
                                               .arg(run.skippedFiles.size());
    co_return std::nullopt;
}

bool CourseIngestionEngine::changedSinceLastParse(const Run &run, const CanvasFile &file) const
{
    const QString fileId = QString::number(file.id);
    const auto entry = run.metadata.entries.find(fileId);
    return run.metadata.needsUpdate(fileId, file.updatedAt) || entry == run.metadata.entries.end()
        || !entry->second.parseSuccess;
}

QCoro::Task<void> CourseIngestionEngine::loadPreviousItems(Run &run)
{
    if (run.previousItemsLoaded)
        co_return;
    run.previousItems = (co_await m_storage->loadParsedContent(run.courseId)).value_or(QHash<QString, NormalizedContent>());
    run.previousItemsLoaded = true;
}

QCoro::Task<bool> CourseIngestionEngine::carryUnchanged(Run &run, CanvasFile file)
{
    // Unchanged since its last successful parse: its item comes back from the last saved run, so
    // it stays in the index. Without one, the file is taken in as if it had changed.
    co_await loadPreviousItems(run);
    const QString itemId = QStringLiteral("file_") + QString::number(file.id);
    const auto previous = run.previousItems.constFind(itemId);
    if (previous == run.previousItems.constEnd())
        co_return false;
    run.contents.append(co_await QtConcurrent::run(&recategorized, *previous, file.displayName, file.filename,
                                                   run.modulesOf(itemId), m_categorizer));
    ++run.filesIngested;
    co_return true;
}

QCoro::Task<void> CourseIngestionEngine::finishFile(Run &run, CanvasFile file, QByteArray bytes)
{
    const QString fileId = QString::number(file.id);
    const QString itemId = QStringLiteral("file_") + fileId;
    const auto saved = co_await m_storage->saveRawFile(bytes, file.id, file.filename, run.courseId);
    if (!saved) {
        run.errors.append({ContentSourceType::file, fileId, file.displayName, saved.error().message(), false,
                           saved.error().error});
        co_return;
    }

    FileMetadataEntry record{fileId,       file.filename, file.contentType, bytes.size(), QDateTime::currentDateTimeUtc(),
                             std::nullopt, false,         *saved,           file.updatedAt};
    const ContentParser *parser = m_parserRegistry->parser(file.filename, file.contentType);
    if (!parser) {
        run.metadata.entries[fileId] = record;
        co_return;
    }
    // A stop (sign-out, course data cleared) also ends a long parse on its worker.
    const std::stop_token stopToken = run.stop ? run.stop->token() : std::stop_token();
    const ParseResult parsed = co_await parser->parseAsync(bytes, file.filename, stopToken);
    record.parsedAt = QDateTime::currentDateTimeUtc();
    if (!parsed) {
        const QString message = parsed.error().message();
        qCInfo(lcIngestionEngine).noquote()
            << QStringLiteral("⚠️ [Engine] Parse failed for '%1': %2").arg(file.displayName, message);
        run.errors.append({ContentSourceType::file, fileId, file.displayName, QStringLiteral("Parse failed: ") + message, false});
        run.metadata.entries[fileId] = record;
        co_return;
    }

    Draft draft;
    draft.id = itemId;
    draft.courseId = run.courseId;
    draft.title = file.displayName;
    draft.text = *parsed;
    draft.sourceType = ContentSourceType::file;
    draft.fileName = file.filename;
    draft.moduleContext = run.modulesOf(itemId);
    draft.lastModified = CanvasTimestamp::parse(file.updatedAt);
    draft.originalSize = bytes.size();
    draft.sourceFormat = ContentParser::lowercaseExtension(file.filename);
    draft.rawFilePath = *saved;
    QList<Draft> drafts{draft};
    run.contents.append(co_await finishAll(std::move(drafts)));
    record.parseSuccess = true;
    run.metadata.entries[fileId] = record;
    ++run.filesIngested;
}
