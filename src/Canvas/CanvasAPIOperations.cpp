// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The endpoint operations of the Canvas REST client: one per kind of Canvas data.
#include "Canvas/CanvasAPIService.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasSubmission.h"

namespace {

// `rest` is appended verbatim, so it must start with "/" or be empty: coursePath(42, "/modules")
// gives "/api/v1/courses/42/modules".
QString coursePath(qint64 courseId, const QString &rest = {})
{
    return QStringLiteral("/api/v1/courses/") + QString::number(courseId) + rest;
}

// Names and values are ASCII literals here; formURL percent-encodes them later.
CanvasQueryItem item(const char *name, const char *value)
{
    return {QString::fromLatin1(name), QString::fromLatin1(value)};
}

bool isAvailableAndOpen(const CanvasCourse &course)
{
    // A course that does not say whether dates restrict access is treated as open.
    return course.isAvailable() && !course.accessRestrictedByDate.value_or(false);
}

bool hasStudentEnrollment(const CanvasCourse &course)
{
    // Without an enrollments list there is nothing to rule the course out, so it is kept.
    if (!course.enrollments)
        return true;
    for (const CanvasEnrollment &enrollment : *course.enrollments) {
        // Either spelling of the student role counts; a course where the user has only other roles
        // is dropped.
        if (enrollment.type == QLatin1String("StudentEnrollment") || enrollment.type == QLatin1String("student"))
            return true;
    }
    return false;
}

} // namespace

// One GET, then three stages in order: transport, JSON parse, and T::fromJson. The first stage to
// fail decides the error, wrapped as a CanvasFailure. keepAlive holds a shared owner of the
// service, if there is one, across the suspension.
template <class T>
QCoro::Task<CanvasResult<T>> CanvasAPIService::fetchOne(QString path, CanvasQueryItems queryItems)
{
    const auto keepAlive = weak_from_this().lock();
    const auto reply = co_await makeURL(std::move(path), std::move(queryItems), "GET");
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto json = parseCanvasJson(reply->body);
    if (!json)
        co_return std::unexpected(CanvasFailure(json.error()));
    auto record = T::fromJson(*json);
    if (!record)
        co_return std::unexpected(CanvasFailure(record.error()));
    co_return std::move(*record);
}

// Two sources in turn: favourite courses, and only if those yield nothing usable, the user's
// active courses. The two sources are filtered differently.
QCoro::Task<CanvasResult<QList<CanvasCourse>>> CanvasAPIService::fetchCourses(bool includeScores)
{
    const auto keepAlive = weak_from_this().lock();

    // The same list of query items serves both requests; the fallback adds one more item after the
    // favourites call.
    CanvasQueryItems items{item("per_page", "100")};
    if (includeScores)
        items.append(item("include[]", "total_scores"));
    items.append(item("include[]", "teachers"));
    items.append(item("include[]", "term"));

    // Favourites first: they are what the student chose to see.
    const auto favorites = co_await fetchPaginated<CanvasCourse>(QStringLiteral("/api/v1/users/self/favorites/courses"),
                                                                 items);
    // A throttled school would only be asked twice as much: the throttle's failure is the answer.
    if (!favorites && favorites.error().isRateLimited()) {
        qCWarning(lcCanvasAPI).noquote() << "⚠️ [API] Favorites endpoint throttled — not falling back to /courses";
        co_return std::unexpected(favorites.error());
    }
    // Any other failure of the favourites call is only logged, and the general course list is
    // tried instead.
    if (!favorites) {
        qCInfo(lcCanvasAPI).noquote()
            << QStringLiteral("⚠️ [API] Favorites endpoint failed (%1), falling back to /courses")
                   .arg(favorites.error().message());
    } else {
        // Favourites are filtered by availability alone, not by enrollment role.
        QList<CanvasCourse> kept;
        for (const CanvasCourse &course : *favorites) {
            if (isAvailableAndOpen(course))
                kept.append(course);
        }
        // A favourites list that filters down to nothing is treated like a failed one and falls
        // back.
        if (!kept.isEmpty()) {
            qCInfo(lcCanvasAPI).noquote() << QStringLiteral("✅ [API] Fetched %1 favorite courses (filtered from %2)")
                                                 .arg(kept.size())
                                                 .arg(favorites->size());
            co_return kept;
        }
        qCInfo(lcCanvasAPI).noquote() << "⚠️ [API] Favorites returned 0 courses after filtering, falling back to /courses";
    }

    // Only the fallback asks for active enrollments; the favourites request above went without it.
    items.append(item("enrollment_state", "active"));
    const auto all = co_await fetchPaginated<CanvasCourse>(QStringLiteral("/api/v1/courses"), items);
    if (!all)
        co_return std::unexpected(all.error());
    QList<CanvasCourse> kept;
    // Here both checks apply: available and open, and a student enrollment when enrollments are
    // listed.
    for (const CanvasCourse &course : *all) {
        if (isAvailableAndOpen(course) && hasStudentEnrollment(course))
            kept.append(course);
    }
    qCInfo(lcCanvasAPI).noquote()
        << QStringLiteral("✅ [API] Fetched %1 courses via fallback (filtered from %2)").arg(kept.size()).arg(all->size());
    co_return kept;
}

// Sorted by due date on Canvas's side; each assignment carries the user's own submission only when
// asked.
QCoro::Task<CanvasResult<QList<CanvasAssignment>>> CanvasAPIService::fetchAssignments(qint64 courseId,
                                                                                      bool includeSubmission)
{
    const auto keepAlive = weak_from_this().lock();
    CanvasQueryItems items{item("per_page", "100"), item("order_by", "due_at")};
    if (includeSubmission)
        items.append(item("include[]", "submission"));
    co_return co_await fetchPaginated<CanvasAssignment>(coursePath(courseId, QStringLiteral("/assignments")), items);
}

// Fetches one assignment by id within its course, without the submission include used by the
// listing.
QCoro::Task<CanvasResult<CanvasAssignment>> CanvasAPIService::fetchAssignment(qint64 courseId, qint64 assignmentId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote()
        << QStringLiteral("📝 [API] Fetching single assignment %1 for course %2").arg(assignmentId).arg(courseId);
    const QString path = coursePath(courseId, QStringLiteral("/assignments/") + QString::number(assignmentId));
    co_return co_await fetchOne<CanvasAssignment>(path, CanvasQueryItems());
}

// student_ids[]=self restricts the list to the signed-in user's own submissions, with their
// comments.
QCoro::Task<CanvasResult<QList<CanvasSubmission>>> CanvasAPIService::fetchSubmissions(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    const CanvasQueryItems items{item("student_ids[]", "self"), item("per_page", "100"),
                                 item("include[]", "submission_comments")};
    co_return co_await fetchPaginated<CanvasSubmission>(coursePath(courseId, QStringLiteral("/students/submissions")),
                                                        items);
}

// include[]=items makes each module carry its items, so a single paginated walk gets both.
QCoro::Task<CanvasResult<QList<CanvasModule>>> CanvasAPIService::fetchModules(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("📦 [API] Fetching modules+items for course %1").arg(courseId);
    const CanvasQueryItems items{item("include[]", "items"), item("per_page", "100")};
    co_return co_await fetchPaginated<CanvasModule>(coursePath(courseId, QStringLiteral("/modules")), items);
}

// The page's URL slug is used as its address within the course.
QCoro::Task<CanvasResult<CanvasPage>> CanvasAPIService::fetchPage(qint64 courseId, QString pageUrl)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote()
        << QStringLiteral("📄 [API] Fetching page '%1' for course %2").arg(pageUrl).arg(courseId);
    // The slug is one path segment: "/", "?", "#" and spaces in it must not change the address.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(pageUrl));
    // Percent-encoding leaves only unreserved characters, so "week 1/intro" becomes
    // "week%201%2Fintro" and stays one segment.
    co_return co_await fetchOne<CanvasPage>(coursePath(courseId, QStringLiteral("/pages/") + segment),
                                            CanvasQueryItems());
}

// Lists every page of the course, paginated at 100 per request.
QCoro::Task<CanvasResult<QList<CanvasPage>>> CanvasAPIService::fetchPages(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("📄 [API] Fetching all pages for course %1").arg(courseId);
    const CanvasQueryItems items{item("per_page", "100")};
    co_return co_await fetchPaginated<CanvasPage>(coursePath(courseId, QStringLiteral("/pages")), items);
}

// Lists the course's files, 100 per page; metadata only, no content.
QCoro::Task<CanvasResult<QList<CanvasFile>>> CanvasAPIService::fetchFiles(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    const CanvasQueryItems items{item("per_page", "100")};
    co_return co_await fetchPaginated<CanvasFile>(coursePath(courseId, QStringLiteral("/files")), items);
}

// A file is addressed by its id alone, outside any course path.
QCoro::Task<CanvasResult<CanvasFile>> CanvasAPIService::fetchFile(qint64 fileId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("📁 [API] Fetching file metadata for file %1").arg(fileId);
    co_return co_await fetchOne<CanvasFile>(QStringLiteral("/api/v1/files/") + QString::number(fileId),
                                            CanvasQueryItems());
}

// The syllabus comes back as the course record itself, with syllabus_body included.
QCoro::Task<CanvasResult<CanvasCourse>> CanvasAPIService::fetchSyllabus(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("📋 [API] Fetching syllabus for course %1").arg(courseId);
    const CanvasQueryItems items{item("include[]", "syllabus_body")};
    co_return co_await fetchOne<CanvasCourse>(coursePath(courseId), items);
}

// Announcements are discussion topics filtered by only_announcements, newest activity first.
QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> CanvasAPIService::fetchAnnouncements(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("📢 [API] Fetching announcements for course %1").arg(courseId);
    const CanvasQueryItems items{item("only_announcements", "true"), item("per_page", "100"),
                                 item("order_by", "recent_activity")};
    co_return co_await fetchPaginated<CanvasDiscussionTopic>(coursePath(courseId, QStringLiteral("/discussion_topics")),
                                                             items);
}

// Same endpoint as announcements but without that filter; topics locked behind a module are left
// out.
QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> CanvasAPIService::fetchDiscussionTopics(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote()
        << QStringLiteral("💬 [API] Fetching discussion topics for course %1").arg(courseId);
    const CanvasQueryItems items{item("per_page", "100"), item("order_by", "recent_activity"),
                                 item("exclude_context_module_locked_topics", "true")};
    co_return co_await fetchPaginated<CanvasDiscussionTopic>(coursePath(courseId, QStringLiteral("/discussion_topics")),
                                                             items);
}

// Canvas's front_page path names no slug; the course's designated front page comes back as a
// CanvasPage.
QCoro::Task<CanvasResult<CanvasPage>> CanvasAPIService::fetchFrontPage(qint64 courseId)
{
    const auto keepAlive = weak_from_this().lock();
    qCInfo(lcCanvasAPI).noquote() << QStringLiteral("🏠 [API] Fetching front page for course %1").arg(courseId);
    co_return co_await fetchOne<CanvasPage>(coursePath(courseId, QStringLiteral("/front_page")), CanvasQueryItems());
}
