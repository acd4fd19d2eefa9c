// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course sync's record steps: syllabus, announcements, discussions, assignments, the page
// list and the front page. Each publishes what it fetched, stores it with its renderings (on the
// thread pool), logs, sets its progress and pauses; a failed request is logged and the next step
// runs.

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasCourse.h"
#include "CourseContent/CacheWriter.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/CourseSyncRunState.h"
#include "CourseContent/HtmlToPlainText.h"
#include "Ingestion/Engine/LinkedFileResolver.h"

#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace {

QString textPath(qint64 courseId, const QString &baseName)
{
    return CourseContentStorage::shared().textDirectory(courseId) + QLatin1Char('/')
        + CourseRendering::textFileName(baseName);
}

QString coursePath(qint64 courseId, const QString &fileName)
{
    return CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + fileName;
}

// A list file and one rendering per record (`texts`, in the records' order), written by a job on
// the thread pool.
// The list and its renderings count as one record of the course when the disk refuses them.
template <class Record, class Save>
std::function<CacheWriter::Outcome()> listJob(qint64 courseId, QList<Record> records,
                                              std::shared_ptr<std::atomic<bool>> stop, Save save, QString fileName,
                                              QString prefix, QStringList texts)
{
    return [=] {
        CacheWriter writer(stop);
        if (writer.stopped())
            return writer.outcome();
        writer.saved(coursePath(courseId, fileName), (CourseContentStorage::shared().*save)(records, courseId),
                     CacheWriter::Item::record, fileName);
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!writer.writeText(textPath(courseId, prefix + QString::number(records[i].id)), texts.value(i),
                                  CacheWriter::Item::record, fileName)
                && writer.stopped())
                break;
        }
        return writer.outcome();
    };
}

template <class Record, class Render>
QStringList renderAll(const QList<Record> &records, Render render)
{
    QStringList texts;
    texts.reserve(records.size());
    for (const Record &record : records)
        texts.append(render(record));
    return texts;
}

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return CourseRendering::utf8Text(file.readAll());
}

// The topic's HTML and attachments as they were at the last sync, by id.
QHash<qint64, CanvasDiscussionTopic> byId(const QList<CanvasDiscussionTopic> &topics)
{
    QHash<qint64, CanvasDiscussionTopic> map;
    for (const CanvasDiscussionTopic &topic : topics)
        map.insert(topic.id, topic);
    return map;
}

bool sameFiles(const std::optional<QList<CanvasFile>> &a, const std::optional<QList<CanvasFile>> &b)
{
    const QList<CanvasFile> left = a.value_or(QList<CanvasFile>());
    const QList<CanvasFile> right = b.value_or(QList<CanvasFile>());
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left[i].id != right[i].id || left[i].updatedAt != right[i].updatedAt || left[i].size != right[i].size)
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<QString> CourseContentViewModel::withLinkedDocuments(Run &run, QString rendering, QString html,
                                                                 QList<CanvasFile> attachments, QString slug,
                                                                 QString title, bool unchanged)
{
    if (!LinkedFileResolver::hasFileLinks(html, attachments))
        co_return rendering;
    const QString path = textPath(m_courseId, slug);
    if (unchanged && !run.owesLinkedFiles(html, attachments)) {
        // Nothing changed since the last sync enriched it, and every file it links came: its
        // linked documents stand.
        const std::optional<QString> stored = co_await QtConcurrent::run(&readText, path);
        if (stored && stored->contains(LinkedFileResolver::linkedDocumentsMarker)) {
            run.records->noteLinksStand(html);
            co_return *stored;
        }
    }
    if (run.over())
        co_return rendering;
    const std::shared_ptr<CanvasAPIService> api = m_apiService;
    const std::shared_ptr<IngestionStop> stop = run.course->stop;
    const std::shared_ptr<FetchedFiles> files = run.files;
    const std::shared_ptr<FetchedRecords> records = run.records;
    const auto result = co_await LinkedFileResolver::resolveLinks(html, slug, title, api, stop, files, attachments, records);
    if (!result.resolved.isEmpty())
        qCInfo(lcContent).noquote() << QStringLiteral("✅ [Content] Enriched '%1' with %2 linked files (%3 words)")
                                           .arg(title)
                                           .arg(result.resolved.size())
                                           .arg(result.totalWordCount());
    co_return LinkedFileResolver::appendLinkedDocuments(rendering, result);
}

QCoro::Task<QStringList> CourseContentViewModel::topicTexts(Run &run, QList<CanvasDiscussionTopic> topics,
                                                            QList<CanvasDiscussionTopic> previous, QString prefix,
                                                            QString (*render)(const CanvasDiscussionTopic &))
{
    const QHash<qint64, CanvasDiscussionTopic> before = byId(previous);
    QStringList texts;
    for (const CanvasDiscussionTopic &topic : std::as_const(topics)) {
        const QString rendering = render(topic);
        const QString html = topic.message.value_or(QString());
        const QList<CanvasFile> attachments = topic.attachments.value_or(QList<CanvasFile>());
        const auto earlier = before.constFind(topic.id);
        const bool unchanged = earlier != before.constEnd() && earlier->message == topic.message
                               && sameFiles(earlier->attachments, topic.attachments);
        const QString slug = prefix + QString::number(topic.id);
        const QString text = co_await withLinkedDocuments(run, rendering, html, attachments, slug, topic.title, unchanged);
        if (run.over())
            co_return texts;
        texts.append(text);
    }
    co_return texts;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::recordSteps(Run &run)
{
    setSyncStatus(QStringLiteral("Fetching syllabus..."));
    // Which linked files the course already holds decides which records' links are read again.
    co_await run.shelf->load();
    if (run.over())
        co_return Flow::end;
    run.heldBefore = run.shelf->heldFiles();
    // One statement per step: GCC 12 mishandles temporaries that live across a suspension.
    Flow flow = co_await syllabusStep(run);
    if (flow == Flow::proceed)
        flow = co_await announcementStep(run);
    if (flow == Flow::proceed)
        flow = co_await discussionStep(run);
    if (flow == Flow::proceed)
        flow = co_await assignmentStep(run);
    if (flow == Flow::proceed)
        flow = co_await pageListStep(run);
    if (flow == Flow::proceed)
        flow = co_await frontPageStep(run);
    co_return flow;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::syllabusStep(Run &run)
{
    const qint64 courseId = m_courseId;
    auto course = co_await run.records->syllabus();
    if (run.over())
        co_return Flow::end;
    if (!course) {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch syllabus:" << course.error().message();
        const bool ends = co_await noteFailure(run, course.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        if (course->syllabusBody && !course->syllabusBody->isEmpty()) {
            const QString html = *course->syllabusBody;
            const bool unchanged = m_content.syllabusHTML == html;
            setSyllabusHTML(html);
            // Files the syllabus links are read as the pages' are.
            QString plain = htmlToPlainText(html);
            const QList<CanvasFile> noAttachments;
            if (!plain.isEmpty())
                plain = co_await withLinkedDocuments(run, plain, html, noAttachments, QStringLiteral("syllabus"),
                                                     QStringLiteral("Syllabus"), unchanged);
            if (run.over())
                co_return Flow::end;
            CacheJob saveSyllabus = [courseId, html, plain, stop = run.course->stopFlag] {
                CacheWriter writer(stop);
                if (writer.stopped())
                    return writer.outcome();
                const QString &name = CourseContentStorage::syllabusFileName;
                writer.saved(coursePath(courseId, name), CourseContentStorage::shared().saveSyllabus(html, courseId),
                             CacheWriter::Item::record, name);
                if (!plain.isEmpty())
                    writer.writeText(textPath(courseId, QStringLiteral("syllabus")), plain, CacheWriter::Item::record, name);
                return writer.outcome();
            };
            const bool stored = co_await commit(run, std::move(saveSyllabus));
            if (!stored)
                co_return Flow::end;
            qCInfo(lcContent).noquote() << QStringLiteral("✅ [Content] Saved syllabus for course %1").arg(courseId);
        }
    }
    setSyncProgress(0.13);
    co_await pause(run, pacing().afterRecord);
    co_return run.over() ? Flow::end : Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::announcementStep(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncStatus(QStringLiteral("Fetching announcements..."));
    auto topics = co_await run.records->announcements();
    if (run.over())
        co_return Flow::end;
    if (!topics) {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch announcements:" << topics.error().message();
        const bool ends = co_await noteFailure(run, topics.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        const QList<CanvasDiscussionTopic> list = *topics;
        const QStringList texts = co_await topicTexts(run, list, m_content.announcements, QStringLiteral("announcement_"),
                                                      &CourseRendering::announcement);
        if (run.over())
            co_return Flow::end;
        setAnnouncements(list);
        setCount(m_announcementCount, list.size(), &CourseContentViewModel::announcementCountChanged);
        CacheJob save = listJob(courseId, list, run.course->stopFlag, &CourseContentStorage::saveAnnouncements,
                                CourseContentStorage::announcementsFileName, QStringLiteral("announcement_"), texts);
        const bool stored = co_await commit(run, std::move(save));
        if (!stored)
            co_return Flow::end;
        qCInfo(lcContent).noquote()
            << QStringLiteral("✅ [Content] Fetched %1 announcements for course %2").arg(topics->size()).arg(courseId);
    }
    setSyncProgress(0.20);
    co_await pause(run, pacing().afterRecord);
    co_return run.over() ? Flow::end : Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::discussionStep(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncStatus(QStringLiteral("Fetching discussions..."));
    auto topics = co_await run.records->discussionTopics();
    if (run.over())
        co_return Flow::end;
    if (!topics) {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch discussions:" << topics.error().message();
        const bool ends = co_await noteFailure(run, topics.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        // The listing may hold announcements too.
        QList<CanvasDiscussionTopic> kept;
        for (const CanvasDiscussionTopic &topic : std::as_const(*topics)) {
            if (topic.isAnnouncement != true)
                kept.append(topic);
        }
        const QStringList texts = co_await topicTexts(run, kept, m_content.discussions, QStringLiteral("discussion_"),
                                                      &CourseRendering::discussion);
        if (run.over())
            co_return Flow::end;
        setDiscussions(kept);
        setCount(m_discussionCount, kept.size(), &CourseContentViewModel::discussionCountChanged);
        CacheJob save = listJob(courseId, kept, run.course->stopFlag, &CourseContentStorage::saveDiscussions,
                                CourseContentStorage::discussionsFileName, QStringLiteral("discussion_"), texts);
        const bool stored = co_await commit(run, std::move(save));
        if (!stored)
            co_return Flow::end;
        qCInfo(lcContent).noquote()
            << QStringLiteral("✅ [Content] Fetched %1 discussion topics for course %2").arg(kept.size()).arg(courseId);
    }
    setSyncProgress(0.27);
    co_await pause(run, pacing().afterRecord);
    co_return run.over() ? Flow::end : Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::assignmentStep(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncStatus(QStringLiteral("Fetching assignments..."));
    auto assignments = co_await run.records->assignments(true);
    if (run.over())
        co_return Flow::end;
    if (!assignments) {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch assignments:" << assignments.error().message();
        const bool ends = co_await noteFailure(run, assignments.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        setAssignments(*assignments);
        setCount(m_assignmentCount, assignments->size(), &CourseContentViewModel::assignmentCountChanged);
        CacheJob save = listJob(courseId, *assignments, run.course->stopFlag, &CourseContentStorage::saveAssignments,
                                CourseContentStorage::assignmentsFileName, QStringLiteral("assignment_"),
                                renderAll(*assignments, &CourseRendering::assignment));
        const bool stored = co_await commit(run, std::move(save));
        if (!stored)
            co_return Flow::end;
        qCInfo(lcContent).noquote()
            << QStringLiteral("✅ [Content] Fetched %1 assignments for course %2").arg(assignments->size()).arg(courseId);
    }
    setSyncProgress(0.35);
    co_await pause(run, pacing().afterRecord);
    co_return run.over() ? Flow::end : Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::pageListStep(Run &run)
{
    const qint64 courseId = m_courseId;
    setSyncStatus(QStringLiteral("Fetching all pages..."));
    auto listed = co_await run.records->pages();
    if (run.over())
        co_return Flow::end;
    if (!listed) {
        qCInfo(lcContent).noquote() << "⚠️ [Content] Could not fetch all pages:" << listed.error().message();
        const bool ends = co_await noteFailure(run, listed.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        qCInfo(lcContent).noquote()
            << QStringLiteral("📄 [Content] Found %1 total pages for course %2").arg(listed->size()).arg(courseId);
        // New pages, and pages edited on Canvas since they were cached; the others are known as
        // they are on Canvas, for the ingestion after the run too.
        QHash<QString, CanvasPage> cached;
        for (const CanvasPage &page : std::as_const(m_content.pages))
            cached.insert(page.url, page);
        QList<CanvasPage> toFetch;
        for (const CanvasPage &page : std::as_const(*listed)) {
            const auto known = cached.constFind(page.url);
            if (known == cached.constEnd() || known->updatedAt != page.updatedAt)
                toFetch.append(page);
            else if (known->body)
                run.records->notePage(*known);
        }
        const qsizetype total = toFetch.size();
        for (qsizetype i = 0; i < total; ++i) {
            const CanvasPage &page = toFetch[i];
            setSyncStatus(QStringLiteral("Fetching pages (%1/%2)...").arg(i + 1).arg(total));
            const QString slug = page.url;
            const auto synced = co_await syncPage(run, slug);
            if (run.over())
                co_return Flow::end;
            if (!synced) {
                qCInfo(lcContent).noquote()
                    << QStringLiteral("⚠️ [Content] Failed to fetch page '%1': %2").arg(page.title, synced.error().message());
                const bool ends = co_await noteFailure(run, synced.error());
                if (ends)
                    co_return Flow::end;
            } else {
                noteSuccess(run);
            }
            co_await pause(run, pacing().afterRecord);
            if (run.over())
                co_return Flow::end;
        }
        qCInfo(lcContent).noquote()
            << QStringLiteral("✅ [Content] Fetched %1 additional pages for course %2").arg(total).arg(courseId);
    }
    setSyncProgress(0.45);
    setSyncStatus(QStringLiteral("Fetching front page..."));
    co_return Flow::proceed;
}

QCoro::Task<CourseContentViewModel::Flow> CourseContentViewModel::frontPageStep(Run &run)
{
    const qint64 courseId = m_courseId;
    auto front = co_await run.records->frontPage();
    if (run.over())
        co_return Flow::end;
    if (!front) {
        qCInfo(lcContent).noquote()
            << QStringLiteral("ℹ️ [Content] No front page for course %1 (or access denied)").arg(courseId);
        const bool ends = co_await noteFailure(run, front.error());
        if (ends)
            co_return Flow::end;
    } else {
        noteSuccess(run);
        const CanvasPage page = *front;
        CacheJob save = [courseId, page, stop = run.course->stopFlag] {
            CacheWriter writer(stop);
            if (writer.stopped())
                return writer.outcome();
            const CourseContentStorage &storage = CourseContentStorage::shared();
            writer.saved(storage.pagePath(page.url, courseId).value_or(QString()), storage.savePage(page, courseId),
                         CacheWriter::Item::page, page.url, page.title);
            if (page.body)
                writer.writeText(textPath(courseId, QStringLiteral("page_front_page")), CourseRendering::frontPage(page),
                                 CacheWriter::Item::page, page.url, page.title);
            return writer.outcome();
        };
        const bool stored = co_await commit(run, std::move(save));
        if (!stored)
            co_return Flow::end;
        qCInfo(lcContent).noquote() << QStringLiteral("✅ [Content] Saved front page for course %1").arg(courseId);
    }
    setSyncProgress(0.50);
    co_await pause(run, pacing().afterRecord);
    co_return run.over() ? Flow::end : Flow::proceed;
}
