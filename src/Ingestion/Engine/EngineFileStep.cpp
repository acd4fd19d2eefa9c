// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The request for the course's file list and the file step: filter, download, keep a raw copy,
// parse, categorise, with per-file bookkeeping that lets the next run skip unchanged files.

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/EngineLog.h"
#include "Ingestion/Engine/EngineRun.h"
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
    co_await acquire(run);
    const auto files = co_await m_apiService->fetchFiles(run.courseId);
    if (!files) {
        if (auto end = co_await judge(run, files.error(), true))
            co_return end;
        run.errors.append(
            IngestionError{ContentSourceType::file, QStringLiteral("all"), QStringLiteral("Files"), files.error().message(), false});
        run.filesIngested = run.linkedItemCount;
        co_return std::nullopt;
    }
    co_return co_await fileStep(run, *files);
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::fileStep(Run &run, QList<CanvasFile> files)
{
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("📁 [Engine] Found %1 files for course %2").arg(files.size()).arg(run.courseId);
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

        const QString fileId = QString::number(file.id);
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

        co_await acquire(run);
        auto downloaded = co_await CanvasAPIService::downloadFile(*file.url);
        if (finishing)
            co_await std::move(*std::exchange(finishing, std::nullopt));
        if (!downloaded) {
            run.errors.append({ContentSourceType::file, fileId, file.displayName, downloaded.error().message(), false});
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

QCoro::Task<bool> CourseIngestionEngine::carryUnchanged(Run &run, CanvasFile file)
{
    // Unchanged since its last successful parse: its item comes back from the last saved run, so
    // it stays in the index. Without one, the file is taken in as if it had changed.
    if (!run.previousItemsLoaded) {
        run.previousItems = (co_await m_storage->loadParsedContent(run.courseId)).value_or(QHash<QString, NormalizedContent>());
        run.previousItemsLoaded = true;
    }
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
        run.errors.append({ContentSourceType::file, fileId, file.displayName, saved.error().message(), false});
        co_return;
    }

    FileMetadataEntry record{fileId,       file.filename, file.contentType, bytes.size(), QDateTime::currentDateTimeUtc(),
                             std::nullopt, false,         *saved,           file.updatedAt};
    const ContentParser *parser = m_parserRegistry->parser(file.filename, file.contentType);
    if (!parser) {
        run.metadata.entries[fileId] = record;
        co_return;
    }
    const ParseResult parsed = co_await parser->parseAsync(bytes, file.filename);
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
