// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course files a course reaches only through links: many courses hide their file list and
// link every handout from pages, the syllabus, announcements, discussions and assignments. Each
// such file goes through the file sync like a listed one, so that it is kept with its text, or
// passed over with why, or missing with the school's answer until a sync brings it.

#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"

#include <QSet>

namespace {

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

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::linkedCourseFileStep(Run &run, QList<CanvasPage> pages,
                                                                                      QSet<QString> renderings)
{
    QList<std::pair<qint64, QString>> links;
    QSet<qint64> seen = run.handedToFileSync;
    for (const CanvasPage &page : std::as_const(pages))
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
            if (run.shelf->holds(fileId) && renderings.contains(rendering)) {
                run.tookIn(fileId);
                continue;
            }
            if (const auto before = run.settledBefore(fileId)) {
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
        const std::int64_t downloadsBefore = run.files->counters().downloads;
        const bool ends = co_await syncReachedFile(run, fileId, linkTitle, std::move(*record));
        if (ends)
            co_return Flow::end;
        if (run.files->counters().downloads != downloadsBefore) {
            co_await pause(run, pacing().afterItem);
            if (run.over())
                co_return Flow::end;
        }
    }
    co_return Flow::proceed;
}
