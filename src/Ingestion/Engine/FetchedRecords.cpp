// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/FetchedRecords.h"

#include <QCryptographicHash>

namespace {

QByteArray digestOf(const QString &html)
{
    return QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256);
}

template <class T>
bool worthKeeping(const CanvasResult<T> &answer)
{
    return answer.has_value() || !answer.error().transportError();
}

} // namespace

FetchedRecords::FetchedRecords(std::shared_ptr<CanvasAPIService> api, qint64 courseId)
    : m_api(std::move(api))
    , m_courseId(courseId)
{
}

template <class T>
QCoro::Task<CanvasResult<T>> FetchedRecords::remembered(Answer<T> &slot, Fetch<T> fetch, Pace pace)
{
    const auto keepAlive = weak_from_this().lock();
    if (!slot) {
        if (pace)
            co_await pace();
        CanvasResult<T> answer = co_await fetch();
        if (!worthKeeping(answer))
            co_return answer;
        slot = std::move(answer);
    }
    // GCC 12 moves out of a member named in co_return: copy it first.
    CanvasResult<T> copy = *slot;
    co_return copy;
}

QCoro::Task<CanvasResult<QList<CanvasModule>>> FetchedRecords::modules(Pace pace)
{
    return remembered<QList<CanvasModule>>(m_modules, [api = m_api, id = m_courseId] { return api->fetchModules(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<CanvasCourse>> FetchedRecords::syllabus(Pace pace)
{
    return remembered<CanvasCourse>(m_syllabus, [api = m_api, id = m_courseId] { return api->fetchSyllabus(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> FetchedRecords::announcements(Pace pace)
{
    return remembered<QList<CanvasDiscussionTopic>>(m_announcements,
                                                    [api = m_api, id = m_courseId] { return api->fetchAnnouncements(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> FetchedRecords::discussionTopics(Pace pace)
{
    return remembered<QList<CanvasDiscussionTopic>>(
        m_discussionTopics, [api = m_api, id = m_courseId] { return api->fetchDiscussionTopics(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<QList<CanvasAssignment>>> FetchedRecords::assignments(bool includeSubmission, Pace pace)
{
    // A listing without the submissions does not serve a caller that needs them: ask again.
    if (m_assignments && includeSubmission && !m_assignmentsWithSubmission)
        m_assignments.reset();
    if (!m_assignments)
        m_assignmentsWithSubmission = includeSubmission;
    return remembered<QList<CanvasAssignment>>(m_assignments, [api = m_api, id = m_courseId, includeSubmission] {
        return api->fetchAssignments(id, includeSubmission);
    }, std::move(pace));
}

QCoro::Task<CanvasResult<QList<CanvasPage>>> FetchedRecords::pages(Pace pace)
{
    return remembered<QList<CanvasPage>>(m_pageList, [api = m_api, id = m_courseId] { return api->fetchPages(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<CanvasPage>> FetchedRecords::page(QString pageUrl, Pace pace)
{
    return remembered<CanvasPage>(m_pages[pageUrl],
                                  [api = m_api, id = m_courseId, pageUrl] { return api->fetchPage(id, pageUrl); }, std::move(pace));
}

QCoro::Task<std::optional<CanvasAuthManager::ProfileCheck>> FetchedRecords::sessionCheck(Pace pace)
{
    const auto keepAlive = weak_from_this().lock();
    if (!m_sessionCheck) {
        QPointer<CanvasAuthManager> manager = m_api->authManager;
        if (!manager)
            co_return std::nullopt;
        if (pace)
            co_await pace();
        if (!manager)
            co_return std::nullopt;
        const CanvasAuthManager::ProfileCheck verdict = co_await manager->checkCurrentSession();
        m_sessionCheck = verdict;
    }
    const std::optional<CanvasAuthManager::ProfileCheck> verdict = m_sessionCheck;
    co_return verdict;
}

void FetchedRecords::noteLinksStand(const QString &html)
{
    m_standingLinks.insert(digestOf(html));
}

bool FetchedRecords::linksStand(const QString &html) const
{
    return m_standingLinks.contains(digestOf(html));
}

void FetchedRecords::notePage(CanvasPage page)
{
    Answer<CanvasPage> &slot = m_pages[page.url];
    if (!slot)
        slot = CanvasResult<CanvasPage>(std::move(page));
}

QCoro::Task<CanvasResult<CanvasPage>> FetchedRecords::frontPage(Pace pace)
{
    return remembered<CanvasPage>(m_frontPage, [api = m_api, id = m_courseId] { return api->fetchFrontPage(id); }, std::move(pace));
}

QCoro::Task<CanvasResult<QList<CanvasFile>>> FetchedRecords::files(Pace pace)
{
    return remembered<QList<CanvasFile>>(m_fileList, [api = m_api, id = m_courseId] { return api->fetchFiles(id); }, std::move(pace));
}

std::optional<CanvasResult<CanvasFile>> FetchedRecords::knownFile(qint64 fileId) const
{
    if (const auto slot = m_files.find(fileId); slot != m_files.end() && slot->second)
        return *slot->second;
    if (m_fileList && m_fileList->has_value())
        for (const CanvasFile &listed : **m_fileList)
            if (listed.id == fileId)
                return CanvasResult<CanvasFile>(listed);
    return std::nullopt;
}

QCoro::Task<CanvasResult<CanvasFile>> FetchedRecords::file(qint64 fileId, Pace pace)
{
    Answer<CanvasFile> &slot = m_files[fileId];
    if (!slot)
        slot = knownFile(fileId); // the file list's record, when it lists the file
    return remembered<CanvasFile>(slot, [api = m_api, fileId] { return api->fetchFile(fileId); }, std::move(pace));
}
