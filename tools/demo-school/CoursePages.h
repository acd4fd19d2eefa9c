// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The signed-in web pages of a course, in the shape of Canvas's HTML: global header, breadcrumbs,
// the course's left navigation and the page itself inside "#content". The study browser shows
// them and reads their text, links and documents.
//
//   GET /courses/:cid/assignments/:aid      the assignment: details and a truncated description
//                                           with "read more" (?show_full=1 shows it whole)
//   GET /courses/:cid/pages/:slug           a wiki page: its body, then links to another page, a
//                                           file page, an outside site and a file-preview dialog
//   GET /courses/:cid/pages/embedded-reading  a page embedding the course's first PDF in a frame
//   GET /courses/:cid/files/:fid            a file page: name header, download link, preview frame
//
// The session cookie alone opens them; without it they redirect to /login?return_to=<the page>.
#pragma once

#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/Reply.h"
#include "demo-school/SampleSchool.h"
#include "demo-school/WebSessions.h"

#include <optional>
#include <string>
#include <vector>

namespace demoschool {

struct CoursePageContext {
    const SampleSchool &school;
    const RecordedRequest &request;
    const std::vector<std::string> &segments;
    const WebSessions &sessions;
    std::string schoolOrigin; // "http://host:port" as the client addressed the school
    // The course content laid over the sample school's (the big course's pages and files).
    const ContentOverlay *overlay = nullptr;
};

// The page, a sign-in redirect, a 404 page, or nothing when the path is not a course page.
std::optional<Reply> coursePageRoute(const CoursePageContext &context);

// The slug of the page that embeds a PDF.
inline constexpr const char *embeddedReadingSlug = "embedded-reading";

} // namespace demoschool
