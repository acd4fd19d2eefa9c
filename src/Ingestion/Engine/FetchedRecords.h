// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "CanvasAuth/CanvasAuthManager.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// One record of the Canvas listings and records a course run reads: the course sync, the links it
// resolves and the ingestion it hands the course to ask here rather than the REST client, so that
// one run asks Canvas for each listing and each record once (a listing's pages aside), as
// FetchedFiles does for the files' bytes. An answer comes back as Canvas gave it, a refusal
// included; a transport failure is not kept (it says nothing about the record, and asking again
// is what a later step would do). A file's record comes from the course's file list when that
// holds it; a page the page list shows unchanged since the cache stored it comes from the cache
// (`notePage`).
//
// Main thread, one caller at a time per record: two requests for the same record at once both ask.
class FetchedRecords : public std::enable_shared_from_this<FetchedRecords>
{
public:
    FetchedRecords(std::shared_ptr<CanvasAPIService> api, qint64 courseId);

    // A caller's own wait before a request it makes through the records (the ingestion's rate
    // limiter): an answer the run already has waits for nothing.
    using Pace = std::function<QCoro::Task<void>()>;

    QCoro::Task<CanvasResult<QList<CanvasModule>>> modules(Pace pace = {});
    QCoro::Task<CanvasResult<CanvasCourse>> syllabus(Pace pace = {});
    QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> announcements(Pace pace = {});
    QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> discussionTopics(Pace pace = {});
    // A listing with the student's submissions also serves a caller that does not need them.
    QCoro::Task<CanvasResult<QList<CanvasAssignment>>> assignments(bool includeSubmission, Pace pace = {});
    QCoro::Task<CanvasResult<QList<CanvasPage>>> pages(Pace pace = {});
    QCoro::Task<CanvasResult<CanvasPage>> page(QString pageUrl, Pace pace = {});
    QCoro::Task<CanvasResult<CanvasPage>> frontPage(Pace pace = {});
    QCoro::Task<CanvasResult<QList<CanvasFile>>> files(Pace pace = {});
    QCoro::Task<CanvasResult<CanvasFile>> file(qint64 fileId, Pace pace = {});
    // The file's record or refusal as the run has it already, without asking; nothing when it has
    // none.
    std::optional<CanvasResult<CanvasFile>> knownFile(qint64 fileId) const;

    // Whether the session stands, asked of Canvas once per run: Canvas also refuses one course or
    // one list to a student whose session is fine, and only the profile tells the two apart.
    // Nothing when the session manager has gone.
    QCoro::Task<std::optional<CanvasAuthManager::ProfileCheck>> sessionCheck(Pace pace = {});

    // The course sync found this HTML (a syllabus, a topic) as the last run left it, and kept
    // the documents it links as that run found them; the ingestion after it may do the same.
    void noteLinksStand(const QString &html);
    bool linksStand(const QString &html) const;

    // The page as it is on Canvas now, known without asking (the cache holds it at the version the
    // page list shows). An answer the run already has stands.
    void notePage(CanvasPage page);

private:
    template <class T>
    using Answer = std::optional<CanvasResult<T>>;
    template <class T>
    using Fetch = std::function<QCoro::Task<CanvasResult<T>>()>;

    // The slot's answer, asking `fetch` when it has none. The slot must outlive the call (members
    // and std::map nodes do).
    template <class T>
    QCoro::Task<CanvasResult<T>> remembered(Answer<T> &slot, Fetch<T> fetch, Pace pace);

    const std::shared_ptr<CanvasAPIService> m_api;
    const qint64 m_courseId;

    Answer<QList<CanvasModule>> m_modules;
    Answer<CanvasCourse> m_syllabus;
    Answer<QList<CanvasDiscussionTopic>> m_announcements;
    Answer<QList<CanvasDiscussionTopic>> m_discussionTopics;
    Answer<QList<CanvasAssignment>> m_assignments;
    bool m_assignmentsWithSubmission = false;
    Answer<QList<CanvasPage>> m_pageList;
    std::map<QString, Answer<CanvasPage>> m_pages;
    Answer<CanvasPage> m_frontPage;
    Answer<QList<CanvasFile>> m_fileList;
    std::map<qint64, Answer<CanvasFile>> m_files;
    std::optional<CanvasAuthManager::ProfileCheck> m_sessionCheck;
    QSet<QByteArray> m_standingLinks; // digests of the HTML
};
