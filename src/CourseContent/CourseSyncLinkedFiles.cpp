// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course files a course reaches only through links: many courses hide their file list and
// link every handout from pages, the syllabus, announcements, discussions and assignments. Each
// such file goes through the file sync like a listed one, so that it is kept with its text, or
// passed over with why, or missing with the school's answer until a sync brings it.

#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"

#include <QDir>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

struct LinkedSources
{
    QList<CanvasPage> pages;   // as cached now
    QSet<QString> renderings;  // the text folder's names
};

LinkedSources readLinkedSources(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    LinkedSources sources{storage.loadPages(courseId), {}};
    for (const QString &entry : QDir(storage.textDirectory(courseId)).entryList(QDir::Files | QDir::Hidden))
        sources.renderings.insert(entry);
    return sources;
}

// The Canvas files the HTML links and the attachments, in order, each once, with the name the
// link shows it by.
void collectLinks(const QString &html, const QList<CanvasFile> &attachments, QList<std::pair<qint64, QString>> &links,
                  QSet<qint64> &seen)
{
    for (const auto &[link, attached] : LinkedFileResolver::linksWithAttachments(html, attachments)) {
        if (!link.canvasFileId || seen.contains(*link.canvasFileId))
            continue;
        seen.insert(*link.canvasFileId);
        links.append({*link.canvasFileId, attached ? attached->displayName : link.title});
    }
}

} // namespace

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::linkedCourseFileStep(Run &run)
{
    const qint64 courseId = m_courseId;
    QFuture<LinkedSources> reading = QtConcurrent::run(&readLinkedSources, courseId);
    const LinkedSources sources = co_await reading;
    if (run.over())
        co_return Flow::end;

    QList<std::pair<qint64, QString>> links;
    QSet<qint64> seen = run.handedToFileSync;
    for (const CanvasPage &page : sources.pages)
        collectLinks(page.body.value_or(QString()), {}, links, seen);
    collectLinks(m_content.syllabusHTML.value_or(QString()), {}, links, seen);
    for (const auto *topics : {&m_content.announcements, &m_content.discussions})
        for (const CanvasDiscussionTopic &topic : *topics)
            collectLinks(topic.message.value_or(QString()), topic.attachments.value_or(QList<CanvasFile>()), links, seen);
    for (const CanvasAssignment &assignment : std::as_const(m_content.assignments))
        collectLinks(assignment.description.value_or(QString()), {}, links, seen);

    for (const std::pair<qint64, QString> &link : std::as_const(links)) {
        const qint64 fileId = link.first;
        const QString linkTitle = link.second;
        if (run.over())
            co_return Flow::end;
        // What the run's links asked Canvas already is not asked again; a file kept with its text,
        // or passed over before for what it is, needs no request at all.
        std::optional<CanvasResult<CanvasFile>> record = run.records->knownFile(fileId);
        if (!record) {
            const QString rendering = CourseRendering::textFileName(QStringLiteral("file_") + QString::number(fileId));
            if (run.shelf->holds(fileId) && sources.renderings.contains(rendering)) {
                run.tookIn(fileId);
                continue;
            }
            const auto before = run.passedOverBefore.constFind(fileId);
            if (before != run.passedOverBefore.constEnd() && before->isSettled()) {
                run.passOver(*before);
                continue;
            }
            setSyncStatus(QStringLiteral("Resolving linked files..."));
            auto asked = co_await run.records->file(fileId);
            if (run.over())
                co_return Flow::end;
            record = std::move(asked);
            co_await pause(run, pacing().afterItem);
            if (run.over())
                co_return Flow::end;
        }
        NotDownloadedFile missing{fileId, linkTitle, {}, std::nullopt};
        std::optional<CanvasFailure> failure;
        if (!*record) {
            failure = record->error();
        } else {
            const CanvasFile file = **record;
            missing = {fileId, file.displayName, {}, file.size};
            const std::int64_t downloadsBefore = run.files->counters().downloads;
            const auto synced = co_await syncFile(run, file);
            if (run.over())
                co_return Flow::end;
            if (run.files->counters().downloads != downloadsBefore) {
                co_await pause(run, pacing().afterItem);
                if (run.over())
                    co_return Flow::end;
            }
            if (synced)
                run.course->clearFailedFile(fileId);
            else
                failure = synced.error();
        }
        if (failure) {
            qCInfo(lcContent).noquote()
                << QStringLiteral("⚠️ [Content] Failed to download linked file '%1': %2").arg(missing.displayName, failure->message());
            const bool ends = co_await noteFileFailure(run, std::move(missing), *failure);
            if (ends)
                co_return Flow::end;
        }
    }
    co_return Flow::proceed;
}
