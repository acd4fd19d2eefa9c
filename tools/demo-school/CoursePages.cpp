// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/CoursePages.h"

#include "demo-school/QueryText.h"

#include <charconv>

namespace demoschool {

namespace {

std::string escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Pages of a course are found by positive ids only.
std::optional<std::int64_t> positiveId(const std::string &text)
{
    const std::optional<std::int64_t> id = pathId(text);
    return id && *id > 0 ? id : std::nullopt;
}

Reply htmlPage(int status, std::string body)
{
    Reply reply = Reply::error(status, std::move(body));
    reply.contentType = "text/html; charset=utf-8";
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

std::string jsonText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tags out, entities as they stand: enough for a truncated preview.
std::string plainText(const std::string &html)
{
    std::string out;
    bool inTag = false;
    for (const char c : html) {
        if (c == '<')
            inTag = true;
        else if (c == '>') {
            inTag = false;
            out += ' ';
        } else if (!inTag)
            out += c;
    }
    std::string folded;
    for (const char c : out) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space && (folded.empty() || folded.back() == ' '))
            continue;
        folded += space ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return folded;
}

// Cuts at a byte limit without splitting a UTF-8 sequence.
std::string shortened(const std::string &text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    auto cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

struct Breadcrumb {
    std::string label;
    std::string href; // empty for the current page
};

std::string layout(const CoursePageContext &c, std::int64_t courseId, const std::string &courseName,
                   const std::string &title, const std::vector<Breadcrumb> &crumbs, const std::string &content)
{
    const std::string cid = std::to_string(courseId);
    std::string page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escaped(title) +
                       ": " + escaped(courseName) + "</title></head><body class=\"with-left-side course-menu-expanded\">"
                       "<header id=\"header\" class=\"ic-app-header\"><nav aria-label=\"Global\"><ul>"
                       "<li><a href=\"/\">Dashboard</a></li><li><a href=\"/courses\">Courses</a></li>"
                       "<li><a href=\"/calendar\">Calendar</a></li><li><a href=\"/conversations\">Inbox</a></li>"
                       "</ul></nav></header>"
                       "<div id=\"wrapper\" class=\"ic-Layout-wrapper\"><div class=\"ic-app-nav-toggle-and-crumbs\">"
                       "<nav id=\"breadcrumbs\" aria-label=\"breadcrumbs\"><ul>"
                       "<li><a href=\"/courses/" + cid + "\"><span class=\"ellipsible\">" + escaped(courseName) +
                       "</span></a></li>";
    for (const auto &crumb : crumbs) {
        page += "<li>";
        page += crumb.href.empty() ? "<span class=\"ellipsible\">" + escaped(crumb.label) + "</span>"
                                   : "<a href=\"" + escaped(crumb.href) + "\"><span class=\"ellipsible\">" +
                                         escaped(crumb.label) + "</span></a>";
        page += "</li>";
    }
    page += "</ul></nav></div><div id=\"main\" class=\"ic-Layout-columns\">"
            "<div id=\"left-side\" class=\"ic-app-course-menu list-view\"><nav role=\"navigation\" "
            "aria-label=\"Courses Navigation Menu\"><ul id=\"section-tabs\">";
    const std::pair<const char *, const char *> tabs[] = {{"Home", ""},          {"Announcements", "/announcements"},
                                                          {"Assignments", "/assignments"}, {"Pages", "/pages"},
                                                          {"Files", "/files"},   {"Modules", "/modules"}};
    for (const auto &[label, path] : tabs)
        page += std::string("<li class=\"section\"><a href=\"/courses/") + cid + path + "\">" + label + "</a></li>";
    page += "</ul></nav></div><div id=\"not_right_side\" class=\"ic-app-main-content\">"
            "<div id=\"content-wrapper\" class=\"ic-Layout-contentWrapper\">"
            "<div id=\"content\" class=\"ic-Layout-contentMain\" role=\"main\">" +
            content + "</div></div></div></div></div>";
    page += "<footer role=\"contentinfo\" id=\"footer\">Vemparisto Demo School</footer></body></html>";
    (void)c;
    return page;
}

Reply notFoundPage()
{
    return htmlPage(404, "<!DOCTYPE html><html><head><title>Page Not Found</title></head><body><div id=\"content\">"
                         "<h1>Page Not Found</h1><p>Oops, we couldn't find that page.</p></div></body></html>");
}

std::optional<Json> firstFile(const CoursePageContext &c, std::int64_t courseId, bool pdfOnly);
std::string fileId(const Json &file);

// Teachers point an assignment at the course's pages and files; the study browser offers these
// links to read as context.
std::string resourceLinks(const CoursePageContext &c, std::int64_t courseId)
{
    const std::string cid = std::to_string(courseId);
    std::string links;
    int pageLinks = 0;
    for (const auto &page : c.school.pages(courseId, {})) {
        const std::string slug = jsonText(page, "url");
        if (slug.empty())
            continue;
        links += "<li><a href=\"/courses/" + cid + "/pages/" + escaped(slug) + "\">" + escaped(jsonText(page, "title")) +
                 "</a></li>";
        if (++pageLinks == 2)
            break;
    }
    if (const auto file = firstFile(c, courseId, false))
        links += "<li><a class=\"instructure_file_link\" href=\"/courses/" + cid + "/files/" + fileId(*file) + "\">" +
                 escaped(jsonText(*file, "display_name")) + "</a></li>";
    return links.empty() ? std::string()
                         : "<div class=\"user_content assignment-resources\"><h3>Resources</h3><ul>" + links + "</ul></div>";
}

Reply assignmentPage(const CoursePageContext &c, std::int64_t courseId, const std::string &courseName,
                     std::int64_t assignmentId)
{
    const auto assignment = c.school.assignment(courseId, assignmentId, {});
    if (!assignment)
        return notFoundPage();
    const std::string cid = std::to_string(courseId);
    const std::string name = jsonText(*assignment, "name");
    const std::string description = jsonText(*assignment, "description");
    std::string content = "<h1 class=\"title\">" + escaped(name) + "</h1><ul class=\"student-assignment-overview\">";
    if (const auto due = jsonText(*assignment, "due_at"); !due.empty())
        content += "<li><span class=\"title\">Due</span> <span class=\"value\">" + escaped(due) + "</span></li>";
    if (const auto points = assignment->find("points_possible"); points != assignment->end() && points->is_number())
        content += "<li><span class=\"title\">Points</span> <span class=\"value\">" + points->dump() + "</span></li>";
    if (const auto types = assignment->find("submission_types"); types != assignment->end() && types->is_array()) {
        std::string joined;
        for (const auto &type : *types)
            joined += (joined.empty() ? "" : ", ") + (type.is_string() ? type.get<std::string>() : std::string());
        content += "<li><span class=\"title\">Submitting</span> <span class=\"value\">" + escaped(joined) + "</span></li>";
    }
    content += "</ul>";
    const bool full = c.request.param("show_full").has_value();
    if (description.empty()) {
        content += "<div class=\"description user_content\"><p>No description.</p></div>";
    } else if (full) {
        content += "<div class=\"description user_content\">" + description + "</div>";
    } else {
        // Canvas shows the start of a long description and a link to the rest.
        const std::string plain = plainText(description);
        const std::string start = shortened(plain, 60);
        content += "<div class=\"description user_content\" data-truncated=\"" +
                   std::string(start.size() < plain.size() ? "true" : "false") + "\"><p>" + escaped(start) +
                   (start.size() < plain.size() ? "…" : "") + "</p><a class=\"read-more\" href=\"/courses/" + cid +
                   "/assignments/" + std::to_string(assignmentId) + "?show_full=1\">read more</a></div>";
    }
    content += resourceLinks(c, courseId);
    return htmlPage(200, layout(c, courseId, courseName, name,
                                {{"Assignments", "/courses/" + cid + "/assignments"}, {name, ""}}, content));
}

std::optional<Json> firstFile(const CoursePageContext &c, std::int64_t courseId, bool pdfOnly)
{
    for (const auto &file : c.school.files(courseId)) {
        if (jsonText(file, "url").empty())
            continue; // locked for the student
        if (!pdfOnly || jsonText(file, "content-type") == "application/pdf")
            return file;
    }
    return std::nullopt;
}

std::string fileId(const Json &file)
{
    const auto it = file.find("id");
    return it != file.end() && it->is_number_integer() ? std::to_string(it->get<std::int64_t>()) : std::string();
}

Reply wikiPage(const CoursePageContext &c, std::int64_t courseId, const std::string &courseName, const std::string &slug)
{
    const std::string cid = std::to_string(courseId);
    std::string title;
    std::string content;
    if (slug == embeddedReadingSlug) {
        const auto pdf = firstFile(c, courseId, true);
        if (!pdf)
            return notFoundPage();
        title = "Embedded Reading";
        const std::string id = fileId(*pdf);
        content = "<h1 class=\"page-title\">Embedded Reading</h1><div class=\"show-content user_content\">"
                  "<p>Read the handout below before class.</p>"
                  "<iframe class=\"embedded-document\" title=\"" + escaped(jsonText(*pdf, "display_name")) +
                  "\" src=\"/courses/" + cid + "/files/" + id + "/preview\" width=\"100%\" height=\"600\"></iframe>"
                  "</div>";
    } else {
        // The overlay's page stands in for the sample's of the same slug, as in the API.
        std::string body;
        if (const auto overlaid = c.overlay ? c.overlay->webPage(courseId, slug) : std::nullopt) {
            title = overlaid->title;
            body = overlaid->body;
        } else if (const auto page = c.school.page(courseId, slug)) {
            title = jsonText(*page, "title");
            body = jsonText(*page, "body");
        } else {
            return notFoundPage();
        }
        content = "<h1 class=\"page-title\">" + escaped(title) + "</h1><div class=\"show-content user_content\">" +
                  body + "</div>";
        // Links of every kind the study browser offers to read.
        content += "<h2>Related</h2><ul class=\"related-links\">";
        for (const auto &other : c.school.pages(courseId, {})) {
            const std::string otherSlug = jsonText(other, "url");
            if (otherSlug.empty() || otherSlug == slug)
                continue;
            content += "<li><a class=\"wiki-page-link\" href=\"/courses/" + cid + "/pages/" + escaped(otherSlug) + "\">" +
                       escaped(jsonText(other, "title")) + "</a></li>";
            break;
        }
        if (const auto file = firstFile(c, courseId, false)) {
            const std::string id = fileId(*file);
            const std::string name = escaped(jsonText(*file, "display_name"));
            content += "<li><a class=\"instructure_file_link\" href=\"/courses/" + cid + "/files/" + id + "\">" + name +
                       "</a></li>";
            content += "<li><a class=\"instructure_file_link preview_in_overlay\" href=\"/courses/" + cid + "/files/" + id +
                       "?wrap=1\" data-api-endpoint=\"/api/v1/courses/" + cid + "/files/" + id +
                       "\" data-api-returntype=\"File\" data-preview-src=\"/courses/" + cid + "/files/" + id +
                       "/preview\">Preview " + name + "</a></li>";
        }
        content += "<li><a class=\"external\" href=\"https://www.example.org/reading/study-skills\" target=\"_blank\" "
                   "rel=\"noreferrer noopener\">Study skills (example.org)</a></li>"
                   "<li><a href=\"/courses/" + cid + "/pages/" + embeddedReadingSlug + "\">Embedded Reading</a></li></ul>";
        // Canvas opens file previews in a dialog over the page.
        content += "<script>document.addEventListener('click', function (event) {"
                   "var link = event.target.closest('a.preview_in_overlay'); if (!link) return; event.preventDefault();"
                   "var dialog = document.createElement('div'); dialog.className = 'ui-dialog';"
                   "dialog.setAttribute('role', 'dialog'); dialog.setAttribute('aria-label', 'File preview');"
                   "var frame = document.createElement('iframe'); frame.src = link.getAttribute('data-preview-src');"
                   "frame.title = link.textContent; dialog.appendChild(frame); document.body.appendChild(dialog);"
                   "});</script>";
    }
    return htmlPage(200, layout(c, courseId, courseName, title, {{"Pages", "/courses/" + cid + "/pages"}, {title, ""}},
                                content));
}

Reply filePage(const CoursePageContext &c, std::int64_t courseId, const std::string &courseName, std::int64_t id)
{
    // Every file of the course has its page: the overlay's as well as the sample's.
    std::optional<Json> file = c.overlay ? c.overlay->webFileRecord(courseId, id) : std::nullopt;
    if (!file)
        file = c.school.file(id, courseId);
    if (!file || file->is_null())
        return notFoundPage();
    const std::string cid = std::to_string(courseId);
    const std::string fid = std::to_string(id);
    const std::string name = jsonText(*file, "display_name");
    std::string content = "<div class=\"ef-file-preview-header\"><h2 class=\"ef-file-preview-header-filename\">" +
                          escaped(name) + "</h2>";
    if (jsonText(*file, "url").empty()) {
        content += "</div><p class=\"locked\">This file is locked.</p>";
    } else {
        content += "<a class=\"ef-file-preview-header-download\" href=\"/courses/" + cid + "/files/" + fid +
                   "/download?download_frd=1\" download>Download " + escaped(name) + "</a></div>"
                   "<div class=\"ef-file-preview-stretch\"><iframe id=\"file_preview_iframe\" class=\"ef-file-preview-frame\""
                   " title=\"" + escaped(name) + "\" src=\"/courses/" + cid + "/files/" + fid + "/preview\"></iframe></div>";
    }
    return htmlPage(200, layout(c, courseId, courseName, name, {{"Files", "/courses/" + cid + "/files"}, {name, ""}},
                                content));
}

bool signedIn(const CoursePageContext &c)
{
    const auto cookies = c.request.header("Cookie");
    if (!cookies)
        return false;
    const auto id = cookieValue(*cookies, sessionCookieName);
    return id && c.sessions.find(*id).has_value();
}

} // namespace

std::optional<Reply> coursePageRoute(const CoursePageContext &c)
{
    const auto &s = c.segments;
    if (c.request.method != "GET" && c.request.method != "HEAD")
        return std::nullopt;
    if (s.size() != 4 || s[0] != "courses" || (s[2] != "assignments" && s[2] != "pages" && s[2] != "files"))
        return std::nullopt;
    const auto courseId = positiveId(s[1]);
    if (!courseId)
        return std::nullopt;
    if (!signedIn(c)) {
        std::string target = c.request.path + (c.request.query.empty() ? "" : "?" + c.request.query);
        Reply reply = htmlPage(302, "<html><body>You are being <a href=\"/login\">redirected</a>.</body></html>");
        reply.headers.emplace_back("Location", c.schoolOrigin + "/login?return_to=" + percentEncode(target));
        return reply;
    }
    if (c.school.access(*courseId) != CourseAccess::open)
        return notFoundPage();
    const std::string courseName = jsonText(c.school.course(*courseId, {}), "name");
    if (s[2] == "pages")
        return wikiPage(c, *courseId, courseName, s[3]);
    const auto id = positiveId(s[3]);
    if (!id)
        return notFoundPage();
    return s[2] == "assignments" ? assignmentPage(c, *courseId, courseName, *id) : filePage(c, *courseId, courseName, *id);
}

} // namespace demoschool
