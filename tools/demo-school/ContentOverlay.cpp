// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/ContentOverlay.h"

#include "demo-school/ApiRoutes.h"
#include "demo-school/BigCourse.h"
#include "demo-school/CanvasErrorBodies.h"
#include "demo-school/Credentials.h"
#include "demo-school/OutsideSite.h"
#include "demo-school/QueryText.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace demoschool {

namespace {


std::string downloadPath(const OverlayFile &file)
{
    return "/files/" + std::to_string(file.id) + "/download?download_frd=1&verifier=" + file.verifier;
}

std::string mimeClassOf(const std::string &contentType)
{
    if (contentType == "application/pdf")
        return "pdf";
    if (contentType == "text/html")
        return "html";
    if (contentType == "text/plain")
        return "text";
    if (contentType.rfind("image/", 0) == 0)
        return "image";
    if (contentType.rfind("video/", 0) == 0)
        return "video";
    return "file";
}

Json fileJson(const OverlayFile &f)
{
    Json j;
    j["id"] = f.id;
    j["uuid"] = "overlay" + std::to_string(f.id) + "Qm4Tz8Lw1Xc7Vb2Np6Rs3Hd";
    j["folder_id"] = 700 + f.courseId % 100;
    j["display_name"] = f.displayName;
    j["filename"] = f.filename;
    j["upload_status"] = "success";
    j["content-type"] = f.contentType;
    if (f.hasUrl)
        j["url"] = origin + downloadPath(f);
    j["size"] = f.size;
    j["created_at"] = f.updatedAt;
    j["updated_at"] = f.updatedAt;
    j["unlock_at"] = nullptr;
    j["locked"] = !f.hasUrl;
    j["hidden"] = false;
    j["lock_at"] = nullptr;
    j["hidden_for_user"] = false;
    j["thumbnail_url"] = nullptr;
    j["modified_at"] = f.updatedAt;
    j["mime_class"] = mimeClassOf(f.contentType);
    j["media_entry_id"] = nullptr;
    j["category"] = "uncategorized";
    j["locked_for_user"] = !f.hasUrl;
    j["visibility_level"] = "inherit";
    return j;
}

Json pageJson(const OverlayPage &p, std::int64_t courseId, std::int64_t pageId, bool withBody)
{
    Json j;
    j["title"] = p.title;
    j["created_at"] = p.updatedAt;
    j["url"] = p.slug;
    j["editing_roles"] = "teachers";
    j["page_id"] = pageId;
    j["published"] = true;
    j["hide_from_students"] = false;
    j["front_page"] = false;
    j["html_url"] = origin + "/courses/" + std::to_string(courseId) + "/pages/" + p.slug;
    j["todo_date"] = nullptr;
    j["publish_at"] = nullptr;
    j["updated_at"] = p.updatedAt;
    j["locked_for_user"] = false;
    if (withBody)
        j["body"] = p.body;
    return j;
}

// "2025-03-10T12:00:00Z" plus `seconds`, for timestamps of the same day.
// A record's HTML field with what a test appends to it (Canvas sends null for an empty one).
void appendHtml(Json &record, const char *field, const std::string &html)
{
    const std::string before = record.contains(field) && record[field].is_string() ? record[field].get<std::string>()
                                                                                  : std::string();
    record[field] = before + html;
}

std::string laterThan(const std::string &timestamp, int seconds)
{
    // Canvas timestamps compare as text; moving to a later day keeps that simple and certain.
    const auto day = CalendarDate::parse(timestamp.substr(0, 10));
    if (!day)
        return timestamp;
    const int total = 12 * 3600 + seconds;
    return day->plusDays(1 + total / 86400).timestamp((total % 86400) / 3600, (total % 3600) / 60, total % 60);
}

} // namespace

struct ContentOverlay::Impl {
    const SampleSchool &school;
    CalendarDate today;
    OutsideSite outsideSite;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::int64_t, std::vector<OverlayPage>> pages;   // per course, in list order
    std::map<std::int64_t, std::vector<OverlayFile>> files;   // per course
    std::set<std::int64_t> removedFiles;                      // sample files replaced by a test
    std::map<std::int64_t, std::vector<Json>> modules;        // appended after the sample's
    std::map<std::int64_t, std::string> syllabusAppendix;     // per course
    std::map<std::int64_t, std::vector<OverlayTopicExtra>> topicExtras; // per course
    std::set<std::int64_t> hiddenFilesTabs;
    std::map<std::int64_t, std::map<std::int64_t, std::string>> assignmentAppendix; // per course, per assignment
    std::int64_t nextFileId = 59001;
    std::int64_t nextPageId = 89001;
    int edits = 0;

    Impl(const SampleSchool &s, CalendarDate day) : school(s), today(day) {}

    std::string expand(std::string text) const
    {
        const std::string site = outsideSite.origin();
        replaceAll(text, outsidePlaceholder, site.empty() ? std::string("http://outside.invalid") : site);
        return text;
    }

    const OverlayFile *findFile(std::int64_t id) const
    {
        for (const auto &[course, list] : files)
            for (const OverlayFile &file : list)
                if (file.id == id)
                    return &file;
        return nullptr;
    }

    OverlayFile *findFile(std::int64_t id) { return const_cast<OverlayFile *>(std::as_const(*this).findFile(id)); }

    std::int64_t pageIdOf(std::int64_t courseId, const std::string &slug) const
    {
        if (const auto base = school.page(courseId, slug))
            return (*base)["page_id"].get<std::int64_t>();
        const auto &list = pages.at(courseId);
        const auto found = std::find_if(list.begin(), list.end(), [&](const OverlayPage &p) { return p.slug == slug; });
        return 88001 + (found - list.begin());
    }

    Reply pageList(std::int64_t courseId, const QueryItems &query) const
    {
        const bool withBody = queryHas(query, "include[]", "body");
        std::vector<Json> list = school.pages(courseId, query);
        const auto found = pages.find(courseId);
        if (found != pages.end()) {
            for (const OverlayPage &page : found->second) {
                Json record = pageJson(page, courseId, pageIdOf(courseId, page.slug), withBody);
                const auto same = std::find_if(list.begin(), list.end(), [&](const Json &j) { return j["url"] == page.slug; });
                if (same != list.end())
                    *same = std::move(record);
                else
                    list.push_back(std::move(record));
            }
        }
        for (Json &record : list)
            if (record.contains("body"))
                record["body"] = expand(record["body"].get<std::string>());
        return Reply::listOf(std::move(list));
    }

    // A page a test added or edited; nothing for the sample's own.
    std::optional<Json> pageRecord(std::int64_t courseId, const std::string &slug) const
    {
        const auto found = pages.find(courseId);
        if (found == pages.end())
            return std::nullopt;
        for (const OverlayPage &page : found->second) {
            if (page.slug != slug)
                continue;
            Json record = pageJson(page, courseId, pageIdOf(courseId, slug), true);
            record["body"] = expand(page.body);
            return record;
        }
        return std::nullopt;
    }

    std::optional<Reply> page(std::int64_t courseId, const std::string &slug) const
    {
        const auto record = pageRecord(courseId, slug);
        return record ? std::optional<Reply>(Reply::json(*record)) : std::nullopt;
    }

    // The course's front page is one of its pages: as a test edited it, when it did.
    std::optional<Reply> frontPage(std::int64_t courseId) const
    {
        const auto front = school.frontPage(courseId);
        if (!front)
            return std::nullopt;
        return recordWith(pageRecord(courseId, (*front)["url"].get<std::string>()),
                          [](Json &record) { record["front_page"] = true; });
    }

    Reply fileList(std::int64_t courseId) const
    {
        if (hiddenFilesTabs.contains(courseId))
            return Reply::error(401, errorbody::notAuthorized);
        std::vector<Json> list;
        for (Json &record : school.files(courseId))
            if (!removedFiles.contains(record["id"].get<std::int64_t>()))
                list.push_back(std::move(record));
        if (const auto found = files.find(courseId); found != files.end())
            for (const OverlayFile &file : found->second)
                if (file.listed)
                    list.push_back(fileJson(file));
        return Reply::listOf(std::move(list));
    }

    // The course record with the files its syllabus links beyond the sample's.
    std::optional<Reply> course(std::int64_t courseId, const QueryItems &query) const
    {
        const auto appendix = syllabusAppendix.find(courseId);
        if (appendix == syllabusAppendix.end() || !queryHas(query, "include[]", "syllabus_body"))
            return std::nullopt;
        Json record = school.course(courseId, query);
        appendHtml(record, "syllabus_body", appendix->second);
        return Reply::json(record);
    }

    void extendTopic(std::int64_t courseId, Json &topic) const
    {
        const auto extras = topicExtras.find(courseId);
        if (extras == topicExtras.end())
            return;
        for (const OverlayTopicExtra &extra : extras->second) {
            if (topic.value("title", std::string()) != extra.title)
                continue;
            appendHtml(topic, "message", extra.appendix);
            Json attachments = Json::array();
            for (std::int64_t id : extra.attachments)
                if (const OverlayFile *file = findFile(id))
                    attachments.push_back(fileJson(*file));
            topic["attachments"] = attachments;
        }
    }

    // The sample's records with what a test added to each.
    static Reply listWith(std::vector<Json> list, const std::function<void(Json &)> &extend)
    {
        for (Json &record : list)
            extend(record);
        return Reply::listOf(std::move(list));
    }
    static std::optional<Reply> recordWith(std::optional<Json> record, const std::function<void(Json &)> &extend)
    {
        if (!record)
            return std::nullopt;
        extend(*record);
        return Reply::json(*record);
    }

    std::optional<Reply> topicList(std::int64_t courseId, const QueryItems &query) const
    {
        if (!topicExtras.contains(courseId))
            return std::nullopt;
        return listWith(school.discussionTopics(courseId, query), [&](Json &topic) { extendTopic(courseId, topic); });
    }

    std::optional<Reply> topic(std::int64_t courseId, std::int64_t topicId) const
    {
        if (!topicExtras.contains(courseId))
            return std::nullopt;
        return recordWith(school.discussionTopic(courseId, topicId), [&](Json &topic) { extendTopic(courseId, topic); });
    }

    // A file record, or 404 for a file a test replaced; nothing for the sample's own.
    std::optional<Reply> fileRecord(std::int64_t fileId, std::optional<std::int64_t> courseId) const
    {
        if (removedFiles.contains(fileId))
            return Reply::error(404, errorbody::notFound);
        const OverlayFile *file = findFile(fileId);
        if (!file)
            return std::nullopt;
        if (courseId && file->courseId != *courseId)
            return Reply::error(404, errorbody::notFound);
        return Reply::json(fileJson(*file));
    }

    std::optional<Reply> moduleList(std::int64_t courseId, const QueryItems &query) const
    {
        const auto found = modules.find(courseId);
        if (found == modules.end())
            return std::nullopt;
        const bool withItems = queryHas(query, "include[]", "items");
        std::vector<Json> list = school.modules(courseId, query);
        for (Json module : found->second) {
            if (!withItems)
                module.erase("items");
            list.push_back(std::move(module));
        }
        return Reply::listOf(std::move(list));
    }

    std::optional<Reply> moduleItems(std::int64_t courseId, std::int64_t moduleId) const
    {
        const auto found = modules.find(courseId);
        if (found == modules.end())
            return std::nullopt;
        for (const Json &module : found->second)
            if (module["id"] == moduleId) {
                const Json &items = module["items"];
                return Reply::listOf(std::vector<Json>(items.begin(), items.end()));
            }
        return std::nullopt;
    }

    // An assignment record with the HTML a test added to its description.
    void extendAssignment(std::int64_t courseId, Json &assignment) const
    {
        const auto course = assignmentAppendix.find(courseId);
        if (course == assignmentAppendix.end() || !assignment.contains("id"))
            return;
        const auto appendix = course->second.find(assignment["id"].get<std::int64_t>());
        if (appendix == course->second.end())
            return;
        appendHtml(assignment, "description", appendix->second);
    }

    std::optional<Reply> assignmentList(std::int64_t courseId, const QueryItems &query) const
    {
        if (!assignmentAppendix.contains(courseId))
            return std::nullopt;
        return listWith(school.assignments(courseId, query), [&](Json &record) { extendAssignment(courseId, record); });
    }

    std::optional<Reply> assignment(std::int64_t courseId, std::int64_t assignmentId, const QueryItems &query) const
    {
        if (!assignmentAppendix.contains(courseId))
            return std::nullopt;
        return recordWith(school.assignment(courseId, assignmentId, query),
                          [&](Json &record) { extendAssignment(courseId, record); });
    }

    // Gives the page the body `edit` makes of its body as served now, and a later "updated_at"; a
    // page of the sample school joins the overlay. False for no such page.
    bool changePage(std::int64_t courseId, const std::string &slug,
                    const std::function<std::string(const std::string &)> &edit)
    {
        ++edits;
        auto &list = pages[courseId];
        for (OverlayPage &page : list) {
            if (page.slug == slug) {
                page.body = edit(page.body);
                page.updatedAt = laterThan(std::max(page.updatedAt, today.timestamp(0, 0, 0)), edits);
                return true;
            }
        }
        const auto base = school.page(courseId, slug);
        if (!base) {
            if (list.empty())
                pages.erase(courseId);
            return false;
        }
        const std::string previous = (*base)["updated_at"].get<std::string>();
        const std::string body = base->contains("body") && (*base)["body"].is_string() ? (*base)["body"].get<std::string>()
                                                                                        : std::string();
        list.push_back({slug, (*base)["title"].get<std::string>(), edit(body),
                        laterThan(std::max(previous, today.timestamp(0, 0, 0)), edits)});
        return true;
    }

    Reply bytesOf(const OverlayFile &file) const
    {
        if (!file.served || !file.bytes)
            return Reply::error(404, errorbody::notFound);
        Reply reply;
        reply.body = *file.bytes;
        reply.contentType = file.contentType;
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file.filename + "\"");
        return reply;
    }
};

ContentOverlay::ContentOverlay(const SampleSchool &school, CalendarDate today)
    : d(std::make_unique<Impl>(school, today))
{
    bigcourse::Content big = bigcourse::build(school, today);
    d->pages[bigCourseId()] = std::move(big.pages);
    d->files[bigCourseId()] = std::move(big.files);
    d->modules[bigCourseId()] = std::move(big.modules);
    d->syllabusAppendix[bigCourseId()] = std::move(big.syllabusAppendix);
    d->topicExtras[bigCourseId()] = std::move(big.topicExtras);
}

ContentOverlay::~ContentOverlay() = default;

std::optional<Reply> ContentOverlay::route(const RouteContext &c) const
{
    const auto &s = c.segments;
    const QueryItems &query = c.request.params;
    std::lock_guard lock(d->mutex);

    // File bytes and the redirecting file links of page HTML.
    if (s.size() == 3 && s[0] == "files" && s[2] == "download") {
        const auto id = pathId(s[1]);
        if (!id)
            return std::nullopt;
        if (d->removedFiles.contains(*id))
            return Reply::error(404, errorbody::notFound);
        const OverlayFile *file = d->findFile(*id);
        if (!file)
            return std::nullopt;
        const auto verifiers = queryValues(query, "verifier");
        if (verifiers.empty() || verifiers.front() != file->verifier) {
            const Credentials credentials = checkCredentials(c.request, c.options, c.sessions);
            if (credentials != Credentials::accepted)
                return credentialsRefusal(credentials);
        }
        return d->bytesOf(*file);
    }
    if (s.size() == 5 && s[0] == "courses" && s[2] == "files" && (s[4] == "download" || s[4] == "preview")) {
        const auto courseId = pathId(s[1]);
        const auto fileId = pathId(s[3]);
        if (!courseId || !fileId)
            return std::nullopt;
        if (d->removedFiles.contains(*fileId))
            return Reply::error(404, errorbody::notFound);
        const OverlayFile *file = d->findFile(*fileId);
        if (!file)
            return std::nullopt;
        if (file->courseId != *courseId)
            return Reply::error(404, errorbody::notFound);
        Reply reply;
        reply.status = 302;
        reply.contentType = "text/html; charset=utf-8";
        const std::string location = c.redirectOrigin + downloadPath(*file);
        reply.body = "<html><body>You are being <a href=\"" + location + "\">redirected</a>.</body></html>";
        reply.headers.emplace_back("Location", location);
        return reply;
    }

    if (s.size() < 3 || s[0] != "api" || s[1] != "v1")
        return std::nullopt;
    // Below here the Canvas API: the same credentials as every other API answer.
    const auto refusal = [&]() -> std::optional<Reply> {
        const Credentials credentials = checkCredentials(c.request, c.options, c.sessions);
        if (credentials != Credentials::accepted)
            return credentialsRefusal(credentials);
        return std::nullopt;
    };
    if (s.size() == 4 && s[2] == "files") {
        const auto id = pathId(s[3]);
        if (!id || (!d->findFile(*id) && !d->removedFiles.contains(*id)))
            return std::nullopt;
        if (auto refused = refusal())
            return refused;
        return d->fileRecord(*id, std::nullopt);
    }
    if (s.size() < 4 || s[2] != "courses")
        return std::nullopt;
    const auto courseId = pathId(s[3]);
    if (!courseId || d->school.access(*courseId) != CourseAccess::open)
        return std::nullopt;
    const std::vector<std::string> rest(s.begin() + 4, s.end());
    const bool overlaid = d->pages.contains(*courseId) || d->files.contains(*courseId) || d->modules.contains(*courseId)
                          || !d->removedFiles.empty() || d->hiddenFilesTabs.contains(*courseId)
                          || d->assignmentAppendix.contains(*courseId);
    if (!overlaid)
        return std::nullopt;

    std::optional<Reply> reply;
    if (rest.empty())
        reply = d->course(*courseId, query);
    else if (rest.size() == 1 && rest[0] == "discussion_topics")
        reply = d->topicList(*courseId, query);
    else if (rest.size() == 1 && rest[0] == "assignments")
        reply = d->assignmentList(*courseId, query);
    else if (rest.size() == 2 && rest[0] == "assignments") {
        const auto id = pathId(rest[1]);
        reply = id ? d->assignment(*courseId, *id, query) : std::nullopt;
    }
    else if (rest.size() == 2 && rest[0] == "discussion_topics") {
        const auto id = pathId(rest[1]);
        reply = id ? d->topic(*courseId, *id) : std::nullopt;
    } else if (rest.size() == 1 && rest[0] == "pages" && d->pages.contains(*courseId))
        reply = d->pageList(*courseId, query);
    else if (rest.size() == 2 && rest[0] == "pages")
        reply = d->page(*courseId, rest[1]);
    else if (rest.size() == 1 && rest[0] == "front_page")
        reply = d->frontPage(*courseId);
    else if (rest.size() == 1 && rest[0] == "files")
        reply = d->fileList(*courseId);
    else if (rest.size() == 2 && rest[0] == "files") {
        const auto id = pathId(rest[1]);
        reply = id ? d->fileRecord(*id, *courseId) : std::nullopt;
    } else if (rest.size() == 1 && rest[0] == "modules")
        reply = d->moduleList(*courseId, query);
    else if (rest.size() == 3 && rest[0] == "modules" && rest[2] == "items") {
        const auto id = pathId(rest[1]);
        reply = id ? d->moduleItems(*courseId, *id) : std::nullopt;
    }
    if (!reply)
        return std::nullopt;
    if (auto refused = refusal())
        return refused;
    return reply;
}

int ContentOverlay::startOutsideSite(const std::string &host)
{
    return d->outsideSite.start(host);
}

void ContentOverlay::stopOutsideSite()
{
    d->outsideSite.stop();
}

std::string ContentOverlay::outsideSiteOrigin() const
{
    return d->outsideSite.origin();
}

std::vector<std::string> ContentOverlay::outsideSiteRequests() const
{
    return d->outsideSite.requestedPaths();
}

std::optional<Json> ContentOverlay::webFileRecord(std::int64_t courseId, std::int64_t fileId) const
{
    std::lock_guard lock(d->mutex);
    if (d->removedFiles.contains(fileId))
        return Json();
    const OverlayFile *file = d->findFile(fileId);
    if (!file)
        return std::nullopt;
    return file->courseId == courseId ? fileJson(*file) : Json();
}

std::optional<OverlayPage> ContentOverlay::webPage(std::int64_t courseId, const std::string &slug) const
{
    std::lock_guard lock(d->mutex);
    const auto found = d->pages.find(courseId);
    if (found == d->pages.end())
        return std::nullopt;
    for (const OverlayPage &page : found->second) {
        if (page.slug != slug)
            continue;
        OverlayPage shown = page;
        shown.body = d->expand(shown.body);
        return shown;
    }
    return std::nullopt;
}

std::vector<OverlayFile> ContentOverlay::files(std::int64_t courseId) const
{
    std::lock_guard lock(d->mutex);
    const auto found = d->files.find(courseId);
    return found == d->files.end() ? std::vector<OverlayFile>() : found->second;
}

std::vector<OverlayPage> ContentOverlay::pages(std::int64_t courseId) const
{
    std::lock_guard lock(d->mutex);
    const auto found = d->pages.find(courseId);
    std::vector<OverlayPage> list = found == d->pages.end() ? std::vector<OverlayPage>() : found->second;
    for (OverlayPage &page : list)
        page.body = d->expand(page.body);
    return list;
}

std::int64_t ContentOverlay::addLinkedFile(std::int64_t courseId, LinkedFrom where, const std::string &displayName,
                                           const std::string &contentType, const std::string &bytes)
{
    const std::int64_t fileId = addFile(courseId, displayName, contentType, bytes);
    std::lock_guard lock(d->mutex);
    d->findFile(fileId)->listed = false;
    const std::string id = std::to_string(fileId);
    const std::string cid = std::to_string(courseId);
    const std::string html = "<p>Handout: <a class=\"instructure_file_link instructure_scribd_file\" title=\"" + displayName +
                             "\" href=\"" + origin + "/courses/" + cid + "/files/" + id +
                             "/download?wrap=1\" data-api-endpoint=\"" + origin + "/api/v1/courses/" + cid + "/files/" +
                             id + "\" data-api-returntype=\"File\">" + displayName + "</a></p>";
    const QueryItems none;
    const auto firstTitle = [&](bool announcements) {
        const QueryItems query = announcements ? QueryItems{{"only_announcements", "true"}} : none;
        for (const Json &topic : d->school.discussionTopics(courseId, query))
            if (announcements || !topic.value("is_announcement", false))
                return topic.value("title", std::string());
        return std::string();
    };
    switch (where) {
    case LinkedFrom::page: {
        const std::vector<Json> listed = d->school.pages(courseId, none);
        const std::string slug = !listed.empty() ? listed.front()["url"].get<std::string>()
                                 : d->pages.contains(courseId) && !d->pages[courseId].empty() ? d->pages[courseId].front().slug
                                                                                                : std::string();
        d->changePage(courseId, slug, [&](const std::string &body) { return body + html; });
        break;
    }
    case LinkedFrom::announcement:
    case LinkedFrom::discussion:
        d->topicExtras[courseId].push_back({firstTitle(where == LinkedFrom::announcement), html, {}});
        break;
    case LinkedFrom::assignment: {
        const std::vector<Json> assignments = d->school.assignments(courseId, none);
        if (!assignments.empty())
            d->assignmentAppendix[courseId][assignments.front()["id"].get<std::int64_t>()] += html;
        break;
    }
    case LinkedFrom::syllabus:
        d->syllabusAppendix[courseId] += html;
        break;
    }
    return fileId;
}

bool ContentOverlay::editPage(std::int64_t courseId, const std::string &slug, const std::string &body)
{
    std::lock_guard lock(d->mutex);
    return d->changePage(courseId, slug, [&](const std::string &) { return body; });
}

std::int64_t ContentOverlay::replaceFile(std::int64_t fileId, const std::string &bytes)
{
    std::lock_guard lock(d->mutex);
    OverlayFile replacement;
    if (OverlayFile *file = d->findFile(fileId)) {
        replacement = *file;
        auto &list = d->files[file->courseId];
        list.erase(std::find_if(list.begin(), list.end(), [&](const OverlayFile &f) { return f.id == fileId; }));
    } else if (const SampleFile *sample = d->school.sampleFile(fileId); sample && !d->removedFiles.contains(fileId)) {
        replacement.courseId = sample->courseId;
        replacement.displayName = sample->displayName;
        replacement.filename = sample->filename;
        replacement.contentType = sample->contentType;
        replacement.updatedAt = d->today.timestamp(0, 0, 0);
        d->removedFiles.insert(fileId);
    } else {
        return 0;
    }
    ++d->edits;
    replacement.id = d->nextFileId++;
    replacement.bytes = std::make_shared<const std::string>(bytes);
    replacement.size = std::int64_t(bytes.size());
    replacement.hasUrl = true;
    replacement.served = true;
    replacement.verifier = bigcourse::verifierFor(replacement.id);
    replacement.updatedAt = laterThan(std::max(replacement.updatedAt, d->today.timestamp(0, 0, 0)), d->edits);
    d->files[replacement.courseId].push_back(replacement);
    return replacement.id;
}

std::int64_t ContentOverlay::addFile(std::int64_t courseId, const std::string &displayName,
                                     const std::string &contentType, const std::string &bytes)
{
    std::lock_guard lock(d->mutex);
    ++d->edits;
    OverlayFile file;
    file.id = d->nextFileId++;
    file.courseId = courseId;
    file.displayName = displayName;
    file.filename = displayName;
    std::replace(file.filename.begin(), file.filename.end(), ' ', '+');
    file.contentType = contentType;
    file.bytes = std::make_shared<const std::string>(bytes);
    file.size = std::int64_t(bytes.size());
    file.verifier = bigcourse::verifierFor(file.id);
    file.updatedAt = laterThan(d->today.timestamp(0, 0, 0), d->edits);
    d->files[courseId].push_back(file);
    return file.id;
}

void ContentOverlay::setFilesTabHidden(std::int64_t courseId, bool hidden)
{
    std::lock_guard lock(d->mutex);
    if (hidden)
        d->hiddenFilesTabs.insert(courseId);
    else
        d->hiddenFilesTabs.erase(courseId);
}

bool ContentOverlay::updateFile(std::int64_t fileId, const std::string &bytes, const std::string &updatedAt)
{
    std::lock_guard lock(d->mutex);
    OverlayFile *file = d->findFile(fileId);
    if (!file)
        return false;
    file->bytes = std::make_shared<const std::string>(bytes);
    file->size = std::int64_t(bytes.size());
    file->updatedAt = updatedAt;
    return true;
}

} // namespace demoschool
