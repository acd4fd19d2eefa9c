// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Canvas source steps of a run: syllabus, announcements, discussions, assignments with their
// linked documents, pages with theirs, and the front page.

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasPage.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/EngineLog.h"
#include "Ingestion/Engine/EngineRun.h"
#include "Ingestion/Engine/EngineItems.h"
#include "Ingestion/Engine/FetchedFiles.h"
#include "Ingestion/Engine/FetchedRecords.h"
#include "Ingestion/Engine/FileRefusal.h"
#include "Platform/Graphemes.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using EngineItems::Draft;

namespace {

// The course files a source links that did not come. Addresses outside Canvas, files too large to
// read and files whose bytes came but could not be read are no course files missing.
void noteUnreadLinks(const LinkedFileResolver::PageResult &result, QList<IngestionError> &errors,
                     QList<SkippedFile> &skipped)
{
    for (const LinkedFileResolver::FailedLink &failed : result.failed) {
        if (failed.link.canvasFileId && failed.failure && !FetchedFiles::isTooLarge(*failed.failure))
            noteFileNotFetched(errors, skipped, *failed.link.canvasFileId, failed.link.title, *failed.failure);
    }
}

IngestionError recordOf(ContentSourceType type, QString sourceId, QString title, const CanvasFailure &failure)
{
    return IngestionError{type, std::move(sourceId), std::move(title), failure.message(), false};
}

// Cleans the body and categorises the item on the calling (worker) thread; nothing when no text
// is left.
std::optional<NormalizedContent> htmlItem(Draft draft, QString html,
                                          std::shared_ptr<const ContentCategorizerProtocol> categorizer)
{
    draft.text = EngineItems::clean(html);
    if (draft.text.trimmed().isEmpty())
        return std::nullopt;
    return EngineItems::finish(draft, *categorizer);
}

QList<NormalizedContent> topicItems(QList<CanvasDiscussionTopic> topics, std::int64_t courseId, bool announcements,
                                    QHash<QString, QList<ModuleReference>> moduleItemMap,
                                    std::shared_ptr<const ContentCategorizerProtocol> categorizer)
{
    QList<NormalizedContent> items;
    for (const CanvasDiscussionTopic &topic : topics) {
        const QString id = QString::number(topic.id);
        Draft draft;
        draft.id = (announcements ? QStringLiteral("announcement_") : QStringLiteral("discussion_")) + id;
        draft.courseId = courseId;
        draft.title = topic.title;
        draft.text = announcements ? EngineItems::announcementText(topic) : EngineItems::discussionText(topic);
        draft.sourceType = announcements ? ContentSourceType::announcement : ContentSourceType::discussion;
        if (!announcements)
            draft.moduleContext = moduleItemMap.value(QStringLiteral("discussion_") + id);
        draft.lastModified = CanvasTimestamp::parse(topic.postedAt);
        draft.originalSize = topic.message ? EngineItems::utf8Length(*topic.message) : 0;
        draft.sourceFormat = QStringLiteral("html");
        items.append(EngineItems::finish(draft, *categorizer));
    }
    return items;
}

QList<NormalizedContent> assignmentItems(QList<CanvasAssignment> assignments, std::int64_t courseId,
                                         QHash<QString, QList<ModuleReference>> moduleItemMap,
                                         std::shared_ptr<const ContentCategorizerProtocol> categorizer)
{
    QList<NormalizedContent> items;
    for (const CanvasAssignment &assignment : assignments) {
        const QString id = QString::number(assignment.id);
        Draft draft;
        draft.id = QStringLiteral("assignment_") + id;
        draft.courseId = courseId;
        draft.title = assignment.name;
        draft.text = EngineItems::assignmentText(assignment);
        draft.sourceType = ContentSourceType::assignment;
        draft.moduleContext = moduleItemMap.value(QStringLiteral("assignment_") + id);
        draft.lastModified = CanvasTimestamp::parse(assignment.dueAt);
        draft.originalSize = assignment.description ? EngineItems::utf8Length(*assignment.description) : 0;
        draft.sourceFormat = QStringLiteral("html");
        items.append(EngineItems::finish(draft, *categorizer));
    }
    return items;
}

} // namespace

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::syllabusStep(Run &run)
{
    report(IngestionPhase::fetchingSyllabus, QStringLiteral("Fetching syllabus..."), 0.06);
    const auto course = co_await run.records->syllabus(pace(run));
    if (!course) {
        if (auto end = co_await judge(run, course.error(), true))
            co_return end;
        run.errors.append(recordOf(ContentSourceType::syllabus, QString::number(run.courseId),
                                   QStringLiteral("Course Syllabus"), course.error()));
        co_return std::nullopt;
    }
    if (!course->syllabusBody || course->syllabusBody->isEmpty())
        co_return std::nullopt;
    Draft draft;
    draft.id = QStringLiteral("syllabus_") + QString::number(run.courseId);
    draft.courseId = run.courseId;
    draft.title = QStringLiteral("Course Syllabus");
    draft.sourceType = ContentSourceType::syllabus;
    draft.originalSize = EngineItems::utf8Length(*course->syllabusBody);
    draft.sourceFormat = QStringLiteral("html");
    const auto item = co_await QtConcurrent::run(&htmlItem, draft, *course->syllabusBody, m_categorizer);
    if (!item)
        co_return std::nullopt;
    run.contents.append(*item);
    run.syllabusIngested = true;
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("✅ [Engine] Syllabus ingested (%1 chars)").arg(Graphemes::count(item->textContent));
    // Files the syllabus links are taken in as a page's are.
    const QString id = QString::number(run.courseId);
    const QList<ModuleReference> noModules;
    const std::optional<QDateTime> noDate;
    co_return co_await linkedDocuments(run, *course->syllabusBody, QStringLiteral("syllabus_") + id,
                                       QStringLiteral("Course Syllabus"), QStringLiteral("syllabus_linked_") + id,
                                       noModules, noDate);
}

QCoro::Task<CourseIngestionEngine::StepResult>
CourseIngestionEngine::topicDocuments(Run &run, QList<CanvasDiscussionTopic> topics, QList<NormalizedContent> items,
                                      QString linkedPrefix)
{
    for (qsizetype i = 0; i < topics.size(); ++i) {
        const CanvasDiscussionTopic &topic = topics[i];
        run.contents.append(items[i]);
        const QString html = topic.message.value_or(QString());
        const QList<CanvasFile> attachments = topic.attachments.value_or(QList<CanvasFile>());
        if (!LinkedFileResolver::hasFileLinks(html, attachments))
            continue;
        const QString id = QString::number(topic.id);
        const QString slug = items[i].id;
        if (auto end = co_await linkedDocuments(run, html, slug, topic.title, linkedPrefix + id, items[i].moduleContext,
                                                items[i].lastModified, attachments))
            co_return end;
    }
    co_return std::nullopt;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::announcementStep(Run &run)
{
    report(IngestionPhase::fetchingAnnouncements, QStringLiteral("Fetching announcements..."), 0.10);
    const auto topics = co_await run.records->announcements(pace(run));
    if (!topics) {
        if (auto end = co_await judge(run, topics.error(), true))
            co_return end;
        run.errors.append(recordOf(ContentSourceType::announcement, QStringLiteral("all"),
                                   QStringLiteral("Announcements"), topics.error()));
        co_return std::nullopt;
    }
    const QList<NormalizedContent> items =
        co_await QtConcurrent::run(&topicItems, *topics, run.courseId, true, run.moduleItemMap, m_categorizer);
    if (auto end = co_await topicDocuments(run, *topics, items, QStringLiteral("announcement_linked_")))
        co_return end;
    run.announcementsIngested = topics->size();
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("✅ [Engine] Ingested %1 announcements").arg(run.announcementsIngested);
    co_return std::nullopt;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::discussionStep(Run &run)
{
    report(IngestionPhase::fetchingDiscussions, QStringLiteral("Fetching discussions..."), 0.16);
    const auto topics = co_await run.records->discussionTopics(pace(run));
    if (!topics) {
        if (auto end = co_await judge(run, topics.error(), true))
            co_return end;
        run.errors.append(recordOf(ContentSourceType::discussion, QStringLiteral("all"), QStringLiteral("Discussions"),
                                   topics.error()));
        co_return std::nullopt;
    }
    QList<CanvasDiscussionTopic> discussions;
    for (const CanvasDiscussionTopic &topic : *topics)
        if (!topic.isAnnouncement.value_or(false))
            discussions.append(topic);
    const QList<NormalizedContent> items =
        co_await QtConcurrent::run(&topicItems, discussions, run.courseId, false, run.moduleItemMap, m_categorizer);
    if (auto end = co_await topicDocuments(run, discussions, items, QStringLiteral("discussion_linked_")))
        co_return end;
    run.discussionsIngested = discussions.size();
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("✅ [Engine] Ingested %1 discussions").arg(run.discussionsIngested);
    co_return std::nullopt;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::assignmentStep(Run &run)
{
    report(IngestionPhase::fetchingAssignments, QStringLiteral("Fetching assignments..."), 0.22);
    const auto assignments = co_await run.records->assignments(false, pace(run));
    if (!assignments) {
        if (auto end = co_await judge(run, assignments.error(), true))
            co_return end;
        run.errors.append(recordOf(ContentSourceType::assignment, QStringLiteral("all"), QStringLiteral("Assignments"),
                                   assignments.error()));
        co_return std::nullopt;
    }
    const QList<NormalizedContent> items =
        co_await QtConcurrent::run(&assignmentItems, *assignments, run.courseId, run.moduleItemMap, m_categorizer);
    for (qsizetype i = 0; i < assignments->size(); ++i) {
        const CanvasAssignment &assignment = (*assignments)[i];
        run.contents.append(items[i]);
        if (!assignment.description || assignment.description->isEmpty())
            continue;
        const QString id = QString::number(assignment.id);
        if (auto end = co_await linkedDocuments(run, *assignment.description, QStringLiteral("assignment_") + id,
                                                assignment.name, QStringLiteral("assignment_linked_") + id,
                                                items[i].moduleContext, items[i].lastModified))
            co_return end;
    }
    run.assignmentsIngested = assignments->size();
    qCInfo(lcIngestionEngine).noquote()
        << QStringLiteral("✅ [Engine] Ingested %1 assignments").arg(run.assignmentsIngested);
    co_return std::nullopt;
}

QCoro::Task<CourseIngestionEngine::StepResult>
CourseIngestionEngine::linkedDocuments(Run &run, QString html, QString slug, QString title, QString idPrefix,
                                       QList<ModuleReference> moduleContext, std::optional<QDateTime> lastModified,
                                       QList<CanvasFile> attachments)
{
    // The course sync found this source as the last run left it and kept its documents as they
    // were: so does the ingestion, without asking for them again.
    if (run.records->linksStand(html)) {
        const bool carried = co_await carryLinkedDocuments(run, html, attachments, idPrefix, moduleContext, lastModified);
        if (carried)
            co_return std::nullopt;
    }
    const LinkedFileResolver::PageResult result =
        co_await LinkedFileResolver::resolveLinks(html, slug, title, m_apiService, run.stop, run.files, attachments,
                                                  run.records);
    if (run.stopRequested())
        co_return IngestionFailure(IngestionEngineError::stopped());
    noteUnreadLinks(result, run.errors, run.skippedFiles);
    QList<Draft> drafts;
    for (const LinkedFileResolver::ResolvedFile &file : result.resolved) {
        Draft draft;
        draft.id = idPrefix + QLatin1Char('_') + EngineItems::linkKey(file.link);
        draft.courseId = run.courseId;
        draft.title = title + QStringLiteral(" — ") + file.link.title;
        draft.text = file.parsedText;
        draft.sourceType = ContentSourceType::file;
        draft.fileName = file.link.title;
        draft.moduleContext = moduleContext;
        draft.lastModified = lastModified;
        draft.originalSize = file.byteSize;
        draft.sourceFormat = file.fileExtension;
        drafts.append(draft);
        if (file.link.canvasFileId)
            run.linkedFileIds.insert(*file.link.canvasFileId);
        ++run.linkedItemCount;
    }
    run.contents.append(co_await finishAll(drafts));
    co_return std::nullopt;
}

QCoro::Task<bool> CourseIngestionEngine::carryLinkedDocuments(Run &run, QString html, QList<CanvasFile> attachments,
                                                              QString idPrefix, QList<ModuleReference> moduleContext,
                                                              std::optional<QDateTime> lastModified)
{
    co_await loadPreviousItems(run);
    // The links the resolver would read, keyed as linkedDocuments names their items; two links to
    // one file share a key and carry one item.
    QSet<QString> keys;
    QList<NormalizedContent> carried;
    QList<std::int64_t> fileIds;
    for (const auto &[link, attached] : LinkedFileResolver::linksWithAttachments(html, attachments)) {
        const QString key = EngineItems::linkKey(link);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        const auto previous = run.previousItems.constFind(idPrefix + QLatin1Char('_') + key);
        if (previous == run.previousItems.constEnd())
            continue;
        NormalizedContent item = *previous;
        item.moduleContext = moduleContext;
        item.lastModified = lastModified;
        carried.append(std::move(item));
        if (link.canvasFileId)
            fileIds.append(*link.canvasFileId);
    }
    if (carried.isEmpty())
        co_return false;
    run.linkedItemCount += carried.size();
    run.contents.append(std::move(carried));
    for (const std::int64_t id : std::as_const(fileIds))
        run.linkedFileIds.insert(id);
    co_return true;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::pageStep(Run &run)
{
    report(IngestionPhase::fetchingPages, QStringLiteral("Fetching pages..."), 0.28);
    const auto pages = co_await run.records->pages(pace(run));
    if (!pages) {
        if (auto end = co_await judge(run, pages.error(), true))
            co_return end;
        run.errors.append(recordOf(ContentSourceType::page, QStringLiteral("all"), QStringLiteral("Pages"), pages.error()));
        co_return std::nullopt; // no front page and no pages line after a failed list
    }

    const qsizetype n = pages->size();
    for (qsizetype i = 0; i < n; ++i) {
        if (run.stopRequested())
            co_return IngestionFailure(IngestionEngineError::stopped());
        const CanvasPage &entry = (*pages)[i];
        report(IngestionPhase::fetchingPages, QStringLiteral("Fetching page %1/%2...").arg(i + 1).arg(n),
               (double(i) * 0.12) / double(n) + 0.28, i, n);
        const auto page = co_await run.records->page(entry.url, pace(run));
        if (!page) {
            if (auto end = co_await judge(run, page.error(), false))
                co_return end;
            run.errors.append(recordOf(ContentSourceType::page, entry.url, entry.title, page.error()));
            continue;
        }
        if (!page->body || page->body->isEmpty())
            continue;
        const QString key = QStringLiteral("page_") + entry.url;
        Draft draft;
        draft.id = key;
        draft.courseId = run.courseId;
        draft.title = page->title;
        draft.sourceType = ContentSourceType::page;
        draft.moduleContext = run.modulesOf(key);
        draft.lastModified = CanvasTimestamp::parse(page->updatedAt);
        draft.originalSize = EngineItems::utf8Length(*page->body);
        draft.sourceFormat = QStringLiteral("html");
        const auto item = co_await QtConcurrent::run(&htmlItem, draft, *page->body, m_categorizer);
        if (!item)
            continue;
        run.contents.append(*item);
        ++run.pagesIngested;
        if (auto end = co_await linkedDocuments(run, *page->body, entry.url, page->title,
                                                QStringLiteral("page_linked_") + entry.url, draft.moduleContext,
                                                draft.lastModified))
            co_return end;
    }

    if (auto end = co_await frontPageStep(run))
        co_return end;
    qCInfo(lcIngestionEngine).noquote() << QStringLiteral("✅ [Engine] Ingested %1 pages").arg(run.pagesIngested);
    co_return std::nullopt;
}

QCoro::Task<CourseIngestionEngine::StepResult> CourseIngestionEngine::frontPageStep(Run &run)
{
    const auto page = co_await run.records->frontPage(pace(run));
    if (!page) {
        // Most courses have none; only an expired session matters here.
        co_return co_await judge(run, page.error(), false);
    }
    if (!page->body || page->body->isEmpty())
        co_return std::nullopt;
    const QString listedId = QStringLiteral("page_") + page->url;
    for (const NormalizedContent &item : run.contents)
        if (item.id == listedId)
            co_return std::nullopt;
    Draft draft;
    draft.id = QStringLiteral("frontpage_") + QString::number(run.courseId);
    draft.courseId = run.courseId;
    draft.title = QStringLiteral("Front Page: ") + page->title;
    draft.sourceType = ContentSourceType::frontPage;
    draft.lastModified = CanvasTimestamp::parse(page->updatedAt);
    draft.originalSize = EngineItems::utf8Length(*page->body);
    draft.sourceFormat = QStringLiteral("html");
    if (const auto item = co_await QtConcurrent::run(&htmlItem, draft, *page->body, m_categorizer))
        run.contents.append(*item);
    co_return std::nullopt;
}
