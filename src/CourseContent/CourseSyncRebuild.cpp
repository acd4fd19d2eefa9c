// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The record of a course's stored files, rebuilt after it was found damaged: every file the run's
// records name is looked for in the files folder, so that no file the course reaches through its
// pages, syllabus, topics, assignments or modules is downloaded again because the record forgot it.
// A record from before display names were kept learns them the same way, once.

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasCourse.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseSyncRunState.h"
#include "Ingestion/Engine/LinkedFileResolver.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

QList<CanvasPage> cachedPagesOf(qint64 courseId)
{
    return CourseContentStorage::shared().loadPages(courseId);
}

// The Canvas file ids the HTML links.
void addLinkedIds(const std::optional<QString> &html, QList<qint64> &ids)
{
    if (!html || html->isEmpty())
        return;
    for (const LinkedFileResolver::FoundLink &link : LinkedFileResolver::findFileLinks(*html))
        if (link.canvasFileId && !ids.contains(*link.canvasFileId))
            ids.append(*link.canvasFileId);
}

} // namespace

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::rebuildFileRecord(Run &run, QList<CanvasFile> listed)
{
    // Records the run has already (the listings are answered from what the steps before fetched).
    QList<CanvasFile> named = listed;
    QList<qint64> ids;
    const auto syllabus = co_await run.records->syllabus();
    if (syllabus)
        addLinkedIds(syllabus->syllabusBody, ids);
    const auto announcements = co_await run.records->announcements();
    const auto discussions = co_await run.records->discussionTopics();
    for (const auto *topics : {&announcements, &discussions}) {
        if (!*topics)
            continue;
        for (const CanvasDiscussionTopic &topic : **topics) {
            addLinkedIds(topic.message, ids);
            named.append(topic.attachments.value_or(QList<CanvasFile>()));
        }
    }
    const auto assignments = co_await run.records->assignments(true);
    if (assignments)
        for (const CanvasAssignment &assignment : *assignments)
            addLinkedIds(assignment.description, ids);
    QFuture<QList<CanvasPage>> reading = QtConcurrent::run(&cachedPagesOf, m_courseId);
    const QList<CanvasPage> pages = co_await reading;
    for (const CanvasPage &page : pages)
        addLinkedIds(page.body, ids);
    const auto front = co_await run.records->frontPage();
    if (front)
        addLinkedIds(front->body, ids);
    for (const CanvasModule &module : std::as_const(run.modules))
        for (const CanvasModuleItem &item : module.items.value_or(QList<CanvasModuleItem>()))
            if (item.type == QLatin1String("File") && item.contentId && !ids.contains(*item.contentId))
                ids.append(*item.contentId);
    if (run.over())
        co_return Flow::end;

    // A file named only by its id: its record says its name and size (asked of Canvas once per
    // run; the ingestion after the sync reads the same answers).
    QSet<qint64> known;
    for (const CanvasFile &file : std::as_const(named))
        known.insert(file.id);
    for (const qint64 id : std::as_const(ids)) {
        if (known.contains(id))
            continue;
        known.insert(id);
        const auto record = co_await run.records->file(id);
        if (run.over())
            co_return Flow::end;
        if (record)
            named.append(*record);
        co_await pause(run, pacing().afterItem);
        if (run.over())
            co_return Flow::end;
    }
    if (run.shelf->isDamaged()) {
        co_await run.shelf->recover(named);
        qCInfo(lcContent).noquote() << QStringLiteral("🧩 [Content] Rebuilt %1 of course %2 from %3 files its records name")
                                           .arg(StoredFileIndex::fileName)
                                           .arg(m_courseId)
                                           .arg(known.size());
    }
    co_await run.shelf->learnDisplayNames(named);
    co_return run.over() ? Flow::end : Flow::proceed;
}
