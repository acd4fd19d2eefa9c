// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The big course: what course 102 holds beyond the sample school's own records. About 40 pages
// (linking course files, files by their verifier address, a 12 MB video and documents on the
// outside site), 60 files of every kind (multi-page PDFs among them the maths and scanned
// fixtures, Word, PowerPoint, HTML, text, Markdown, CSV, images, an unsupported spreadsheet, a
// record claiming 60 MB whose bytes are never served, one without "url", two with one
// "filename") and six more modules, which with the sample's two make eight with 150+ items. Four
// more files sit in a hidden folder, reached only from the syllabus, an announcement and a
// discussion (linked in their HTML, or attached).
#pragma once

#include "demo-school/CalendarDate.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/SampleSchool.h"

#include <vector>

namespace demoschool::bigcourse {

struct Content {
    std::vector<OverlayPage> pages;
    std::vector<OverlayFile> files;
    std::vector<Json> modules; // Canvas module records with their "items"
    // Files reached only from the syllabus, an announcement or a discussion (hidden from the file
    // list): the syllabus's link, the topics' links and attachments.
    std::string syllabusAppendix;
    std::vector<OverlayTopicExtra> topicExtras;
};

Content build(const SampleSchool &school, CalendarDate today);

// "verifier" of a file id: stands in for credentials on its download address.
std::string verifierFor(std::int64_t fileId);

} // namespace demoschool::bigcourse
