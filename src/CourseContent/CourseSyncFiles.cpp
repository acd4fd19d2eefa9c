// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course sync's file list, its downloads and its walk through the module items.

#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

struct FilesFolder
{
    QSet<QString> presentNames; // in normalisation form C
    QSet<QString> renderings;   // the text folder's names
};

FilesFolder readFilesFolder(qint64 courseId)
{
    FilesFolder folder;
    const CourseContentStorage &storage = CourseContentStorage::shared();
    for (const QString &entry : storage.storedFileNames(courseId))
        folder.presentNames.insert(entry.normalized(QString::NormalizationForm_C));
    for (const QString &entry : QDir(storage.textDirectory(courseId)).entryList(QDir::Files | QDir::Hidden))
        folder.renderings.insert(entry);
    return folder;
}

// A cached page record that reads back as a page.
bool hasCachedPage(qint64 courseId, const QString &pageUrl)
{
    const auto path = CourseContentStorage::shared().pagePath(pageUrl, courseId);
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return !json.is_discarded() && CanvasPage::fromJson(json).has_value();
}

bool isKnownItemType(const QString &type)
{
    static const QSet<QString> quiet = {QStringLiteral("Assignment"), QStringLiteral("Quiz"),
                                        QStringLiteral("Discussion"), QStringLiteral("ExternalUrl"),
                                        QStringLiteral("ExternalTool"), QStringLiteral("SubHeader")};
    return quiet.contains(type);
}

} // namespace

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::fileSteps(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncStatus(QStringLiteral("Fetching file list..."));
    auto listed = co_await run.records->files();
    if (run.over())
        co_return Flow::end;
    QList<CanvasFile> files;
    if (listed) {
        noteSuccess(run);
        files = *listed;
        qCInfo(lcContent).noquote()
            << QStringLiteral("📁 [Content] Found %1 total files for course %2").arg(files.size()).arg(courseId);
    } else {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch file list:" << listed.error().message();
        const bool ends = co_await noteFailure(run, listed.error());
        if (ends)
            co_return Flow::end;
    }
    setSyncProgress(0.55);
    if (run.over())
        co_return Flow::end;

    run.reachedFiles = true;
    if (listed) {
        // The listed files stand: a file that wants one of their names is stored beside it.
        QSet<qint64> ids;
        for (const CanvasFile &file : std::as_const(files))
            ids.insert(file.id);
        run.shelf->setListedFiles(std::move(ids));
    }
    // A record of the folder that could not be read is rebuilt before anything is downloaded,
    // from every file the run's records name.
    co_await run.shelf->load();
    if (run.shelf->isDamaged() || run.shelf->lacksDisplayNames()) {
        const Flow flow = co_await rebuildFileRecord(run, files);
        if (flow == Flow::end)
            co_return Flow::end;
    }
    co_await run.shelf->noteDisplayNames(files);
    if (run.over())
        co_return Flow::end;
    QFuture<FilesFolder> reading = QtConcurrent::run(&readFilesFolder, courseId);
    FilesFolder folder = co_await reading;
    if (run.over())
        co_return Flow::end;
    // A file is handed to the file sync unless its stored copy is this file at this version and
    // has its text (a copy an earlier step of the run fetched for a link has none yet).
    QList<CanvasFile> downloads;
    for (const CanvasFile &file : std::as_const(files)) {
        run.handedToFileSync.insert(file.id);
        // A file locked for the student comes with an empty "url": there is nothing to ask for.
        if (!file.url || file.url->isEmpty()) {
            qCInfo(lcContent).noquote() << QStringLiteral("🔒 [Content] File locked: %1").arg(file.displayName);
            run.passOver(file, NotDownloadedFile::Reason::locked);
            continue;
        }
        const auto name = run.shelf->currentName(file);
        const bool current = name && folder.presentNames.contains(name->normalized(QString::NormalizationForm_C))
                             && folder.renderings.contains(
                                 CourseRendering::textFileName(QStringLiteral("file_") + QString::number(file.id)));
        if (!current)
            downloads.append(file);
        else
            run.tookIn(file.id);
    }
    const qsizetype total = downloads.size();
    for (qsizetype i = 0; i < total; ++i) {
        const CanvasFile &file = downloads[i];
        setSyncStatus(QStringLiteral("Downloading files (%1/%2)...").arg(i + 1).arg(total));
        setSyncProgress(0.55 + (0.05 * double(i)) / double(std::max<qsizetype>(total, 1)));
        if (run.over())
            co_return Flow::end;
        const auto synced = co_await syncFile(run, file);
        if (run.over())
            co_return Flow::end;
        if (!synced) {
            qCInfo(lcContent).noquote() << QStringLiteral("⚠️ [Content] Failed to download file '%1': %2")
                                               .arg(file.displayName, synced.error().message());
            // Named: GCC 12 destroys some temporaries of a co_await expression twice.
            NotDownloadedFile missing{file.id, file.displayName, {}, file.size};
            const CanvasFailure failure = synced.error();
            const bool ends = co_await noteFileFailure(run, std::move(missing), failure);
            if (ends)
                co_return Flow::end;
        } else {
            run.course->clearFailedFile(file.id);
            noteSuccess(run);
        }
        co_await pause(run, pacing().afterItem);
        if (run.over())
            co_return Flow::end;
    }
    setSyncProgress(0.60);
    co_return Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::moduleItemStep(Run &run)
{
    const qint64 courseId = m_courseId;
    QList<CanvasModuleItem> items;
    for (const CanvasModule &module : std::as_const(run.modules))
        items.append(module.items.value_or(QList<CanvasModuleItem>()));
    const qsizetype total = items.size();
    setSyncStatus(QStringLiteral("Processing module items (0/%1)...").arg(total));
    for (qsizetype i = 0; i < total; ++i) {
        const CanvasModuleItem &item = items[i];
        setSyncProgress(0.60 + double(i) * (0.32 / double(total)));
        setSyncStatus(QStringLiteral("Processing module items (%1/%2)...").arg(i + 1).arg(total));
        if (run.over())
            co_return Flow::end;

        std::optional<CanvasFailure> failure;
        if (item.type == QLatin1String("Page")) {
            if (item.pageUrl && !hasCachedPage(courseId, *item.pageUrl)) {
                const QString slug = *item.pageUrl;
                const auto synced = co_await syncPage(run, slug);
                if (run.over())
                    co_return Flow::end;
                if (synced)
                    noteSuccess(run);
                else
                    failure = synced.error();
            }
        } else if (item.type == QLatin1String("File")) {
            if (item.contentId) {
                const qint64 fileId = *item.contentId;
                run.handedToFileSync.insert(fileId);
                auto record = co_await run.records->file(fileId);
                if (run.over())
                    co_return Flow::end;
                const QString title = item.title;
                const bool ends = co_await syncReachedFile(run, fileId, title, std::move(record));
                if (ends)
                    co_return Flow::end;
            }
        } else if (!isKnownItemType(item.type)) {
            qCInfo(lcContent).noquote()
                << QStringLiteral("⚠️ [Content] Unknown item type '%1' for item %2").arg(item.type).arg(item.id);
        }
        if (failure) {
            qCInfo(lcContent).noquote() << QStringLiteral("⚠️ [Content] Failed to fetch item '%1' (%2): %3")
                                               .arg(item.title, item.type, failure->message());
            const bool ends = co_await noteFailure(run, *failure);
            if (ends)
                co_return Flow::end;
        }
        co_await pause(run, pacing().afterItem);
        if (run.over())
            co_return Flow::end;
    }
    co_return Flow::proceed;
}

QCoro::Task<bool> CourseContentViewModel::syncReachedFile(Run &run, qint64 fileId, QString title,
                                                          CanvasResult<CanvasFile> record)
{
    NotDownloadedFile missing{fileId, title, {}, std::nullopt};
    std::optional<CanvasFailure> failure;
    if (!record) {
        failure = record.error();
    } else {
        noteSuccess(run);
        const CanvasFile file = *record;
        missing = {fileId, file.displayName, {}, file.size};
        const auto synced = co_await syncFile(run, file);
        if (run.over())
            co_return true;
        if (synced)
            run.course->clearFailedFile(fileId);
        else
            failure = synced.error();
    }
    if (!failure)
        co_return false;
    qCInfo(lcContent).noquote()
        << QStringLiteral("⚠️ [Content] Failed to download file '%1': %2").arg(missing.displayName, failure->message());
    // Named: GCC 12 destroys some temporaries of a co_await expression twice.
    const CanvasFailure answer = *failure;
    const bool ends = co_await noteFileFailure(run, std::move(missing), answer);
    co_return ends;
}
