// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/ApiRoutes.h"

#include "demo-school/CanvasErrorBodies.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/Credentials.h"
#include "demo-school/QueryText.h"
#include "demo-school/SchoolDirectory.h"
#include "demo-school/WebSessions.h"

#include <charconv>

namespace demoschool {

namespace {

Reply notFound()
{
    // The one 404 reply for every path or record that doesn't match.
    return Reply::error(404, errorbody::notFound);
}

Reply fromOptional(const std::optional<Json> &value)
{
    // An empty result is a 404.
    return value ? Reply::json(*value) : notFound();
}

Reply fileBytes(const SampleFile &file)
{
    Reply reply;
    reply.body = file.bytes;
    reply.contentType = file.contentType;
    // The file name goes into the header in quotes as it is stored.
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file.filename + "\"");
    return reply;
}

// Everything below /api/v1/courses/:id.
Reply courseRoute(const RouteContext &c, std::int64_t courseId, const std::vector<std::string> &rest)
{
    // `rest` holds the segments after the course id: /api/v1/courses/5/modules/7/items gives
    // {"modules", "7", "items"}. Access is checked first, so an unknown course is 404 whatever
    // follows.
    const SampleSchool &school = c.school;
    const QueryItems &query = c.request.params;
    switch (school.access(courseId)) {
    case CourseAccess::missing:
        return notFound();
    case CourseAccess::restricted:
        // Canvas shows a course that has not opened as a bare record and refuses what is inside it.
        if (rest.empty())
            return Reply::json(school.course(courseId, query));
        // Anything below a restricted course is 401, never 404.
        return Reply::error(401, errorbody::notAuthorized);
    case CourseAccess::open:
        break;
    }
    if (rest.empty())
        return Reply::json(school.course(courseId, query));

    const std::string &what = rest[0];
    if (rest.size() == 1) {
        if (what == "assignments")
            return Reply::listOf(school.assignments(courseId, query));
        if (what == "modules")
            return Reply::listOf(school.modules(courseId, query));
        if (what == "pages") {
            // The teacher switched the Pages tab off; pages linked from modules still open.
            if (!school.tabEnabled(courseId, "pages"))
                return Reply::error(404, errorbody::tabDisabled);
            return Reply::listOf(school.pages(courseId, query));
        }
        if (what == "files")
            return Reply::listOf(school.files(courseId));
        if (what == "discussion_topics")
            return Reply::listOf(school.discussionTopics(courseId, query));
        if (what == "front_page") {
            const auto page = school.frontPage(courseId);
            return page ? Reply::json(*page) : Reply::error(404, errorbody::noFrontPage);
        }
        return notFound();
    }
    if (rest.size() == 2) {
        // These two take no numeric id, so they are matched before pathId: a page is found by its
        // URL text and, unlike the list, is not checked against the Pages tab.
        if (what == "students" && rest[1] == "submissions")
            return Reply::bookmarkedListOf(school.submissions(courseId, query));
        if (what == "pages")
            return fromOptional(school.page(courseId, rest[1]));
        // Any other second segment must be a numeric id, else 404.
        const auto id = pathId(rest[1]);
        if (!id)
            return notFound();
        if (what == "assignments")
            return fromOptional(school.assignment(courseId, *id, query));
        if (what == "files")
            return fromOptional(school.file(*id, courseId));
        if (what == "discussion_topics")
            return fromOptional(school.discussionTopic(courseId, *id));
        return notFound();
    }
    if (rest.size() == 3 && what == "modules" && rest[2] == "items") {
        const auto id = pathId(rest[1]);
        // Only modules/:id/items has three segments; a bad id and an unknown module both give 404.
        const auto items = id ? school.moduleItems(courseId, *id) : std::nullopt;
        return items ? Reply::listOf(*items) : notFound();
    }
    return notFound();
}

std::optional<std::int64_t> userIdFrom(const RouteContext &c, const std::string &text)
{
    // "self" stands for the sample student; anything else must be a numeric id.
    return text == "self" ? std::optional(c.school.studentId()) : pathId(text);
}

Reply apiRoute(const RouteContext &c, const std::vector<std::string> &s)
{
    // s holds the segments after "api", "v1".
    if (s.size() == 2 && s[0] == "accounts" && s[1] == "search") {
        // School search comes before the credential check, so it works signed out; only the first
        // name value is used, and with none an empty string is searched.
        const auto names = queryValues(c.request.params, "name");
        const Json found = searchSchools(names.empty() ? std::string() : names.front(), c.ownDomain);
        return Reply::listOf(std::vector<Json>(found.begin(), found.end()));
    }

    // Every other API path needs accepted credentials; the refusal reply is chosen from the failed
    // result.
    const Credentials credentials = checkCredentials(c.request, c.options, c.sessions, c.tokens);
    if (credentials != Credentials::accepted)
        return credentialsRefusal(credentials);

    if (s.size() >= 2 && s[0] == "users") {
        const auto userId = userIdFrom(c, s[1]);
        if (!userId)
            return notFound();
        // /users/:id and /users/:id/profile give the same profile.
        if (s.size() == 2 || (s.size() == 3 && s[2] == "profile"))
            return fromOptional(c.school.profile(*userId));
        // Canvas sends the favourites whole: no paging, no Link header.
        if (s.size() == 4 && s[2] == "favorites" && s[3] == "courses" && *userId == c.school.studentId())
            return Reply::wholeListOf(c.school.courses(true, c.request.params));
        // Favourites of any user but the sample student, and any other users path, are 404.
        return notFound();
    }
    if (!s.empty() && s[0] == "courses") {
        // The full course list pages with bookmarks, unlike the whole favourites list.
        if (s.size() == 1)
            return Reply::bookmarkedListOf(c.school.courses(false, c.request.params));
        const auto courseId = pathId(s[1]);
        if (!courseId)
            return notFound();
        return courseRoute(c, *courseId, std::vector<std::string>(s.begin() + 2, s.end()));
    }
    // A file by id alone, with no course in the path.
    if (s.size() == 2 && s[0] == "files") {
        const auto id = pathId(s[1]);
        return id ? fromOptional(c.school.file(*id)) : notFound();
    }
    return notFound();
}

// "/files/:id/download?verifier=…" serves the bytes to whoever holds the verifier or a signed-in
// session, as Canvas does.
Reply fileDownload(const RouteContext &c, std::int64_t fileId)
{
    // Checks run in this order: an unknown file is 404, and a file locked for the user is 401 even
    // with the right verifier; then the first verifier value, a live session cookie and last the
    // usual credentials each let the bytes through.
    const SampleFile *file = c.school.sampleFile(fileId);
    if (!file)
        return notFound();
    if (file->lockedForUser)
        return Reply::error(401, errorbody::notAuthorized);
    const auto verifiers = queryValues(c.request.params, "verifier");
    if (!verifiers.empty() && verifiers.front() == file->verifier)
        return fileBytes(*file);
    // A browser signed in to the school downloads with its session cookie alone.
    if (c.sessions) {
        const auto cookies = c.request.header("Cookie");
        // No Cookie header, or no session cookie in it, moves on to the credential check.
        const auto id = cookies ? cookieValue(*cookies, sessionCookieName) : std::nullopt;
        if (id && c.sessions->find(*id).has_value())
            return fileBytes(*file);
    }
    const Credentials credentials = checkCredentials(c.request, c.options, c.sessions, c.tokens);
    if (credentials != Credentials::accepted)
        return credentialsRefusal(credentials);
    return fileBytes(*file);
}

// Links inside page HTML ("/courses/:cid/files/:id/download" and "/preview") answer with a redirect
// to the verifier address, like Canvas handing off to its file store.
Reply courseFileRedirect(const RouteContext &c, std::int64_t courseId, std::int64_t fileId)
{
    const SampleFile *file = c.school.sampleFile(fileId);
    // The file must belong to the course in the path, so a real file under another course is 404.
    if (!file || file->courseId != courseId)
        return notFound();
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/html; charset=utf-8";
    // Download and preview both lead to the same download path on redirectOrigin; the HTML body
    // carries the same address as the Location header.
    const std::string location = c.redirectOrigin + SampleSchool::downloadPath(*file);
    reply.body = "<html><body>You are being <a href=\"" + location + "\">redirected</a>.</body></html>";
    reply.headers.emplace_back("Location", location);
    return reply;
}

} // namespace

std::vector<std::string> pathSegments(const std::string &rawPath)
{
    // Splits on '/' and drops empty segments, so "//api//v1/" gives {"api", "v1"}; each piece is
    // decoded only after the split, so "%2F" stays inside its segment.
    std::vector<std::string> segments;
    size_t start = 0;
    // The loop runs while start is within the string and ends after the piece that reaches its
    // end.
    while (start <= rawPath.size()) {
        size_t end = rawPath.find('/', start);
        if (end == std::string::npos)
            end = rawPath.size();
        if (end > start)
            segments.push_back(percentDecode(std::string_view(rawPath).substr(start, end - start), false));
        start = end + 1;
    }
    return segments;
}

Reply route(const RouteContext &c)
{
    const auto &s = c.segments;
    const std::string &method = c.request.method;
    // Only GET and HEAD are served; any other method gets the 404, not a 405.
    if (method != "GET" && method != "HEAD")
        return notFound();
    // The overlay sees every request first and may answer any path, the API included.
    if (c.overlay)
        if (auto overlaid = c.overlay->route(c))
            return *overlaid;

    if (s.size() >= 2 && s[0] == "api" && s[1] == "v1")
        return apiRoute(c, std::vector<std::string>(s.begin() + 2, s.end()));
    // /files/:id/download, the verifier address that the course file redirects lead to.
    if (s.size() == 3 && s[0] == "files" && s[2] == "download") {
        const auto id = pathId(s[1]);
        return id ? fileDownload(c, *id) : notFound();
    }
    // /courses/:cid/files/:id/download or /preview; both ids must be numeric.
    if (s.size() == 5 && s[0] == "courses" && s[2] == "files" && (s[4] == "download" || s[4] == "preview")) {
        const auto courseId = pathId(s[1]);
        const auto fileId = pathId(s[3]);
        return courseId && fileId ? courseFileRedirect(c, *courseId, *fileId) : notFound();
    }
    return notFound();
}

} // namespace demoschool
