// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Course content laid over the generated sample school: the big course's pages, files and
// modules (course 102), the outside site its pages link to, and the changes tests make while
// the server runs (a page edited, a file replaced, added or updated). All thread-safe.
#pragma once

#include "demo-school/CalendarDate.h"
#include "demo-school/Reply.h"
#include "demo-school/SampleSchool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace demoschool {

struct RouteContext;
class OutsideSite;

// One file the overlay serves.
struct OverlayFile {
    std::int64_t id = 0;
    std::int64_t courseId = 0;
    std::string displayName;
    std::string filename;
    std::string contentType;
    std::int64_t size = 0;            // as the record claims it
    bool hasUrl = true;               // false: the record has no "url" (a locked file)
    bool served = true;               // false: the bytes are never served
    bool listed = true;               // false: in a hidden folder, left out of the course's file list
    std::shared_ptr<const std::string> bytes;
    std::string verifier;
    std::string updatedAt;
};

struct OverlayPage {
    std::string slug;
    std::string title;
    std::string body;                 // with "@ORIGIN@" and "@OUTSIDE@" where the addresses go
    std::string updatedAt;
};

// What a course's syllabus and topics carry beyond the sample's own records: file links added to
// their HTML and files attached to topics ("attachments", Canvas file records).
struct OverlayTopicExtra {
    std::string title;                 // the topic it applies to
    std::string appendix;              // HTML added to its message ("@ORIGIN@" for the address)
    std::vector<std::int64_t> attachments;
};

class ContentOverlay {
public:
    ContentOverlay(const SampleSchool &school, CalendarDate today);
    ~ContentOverlay();
    ContentOverlay(const ContentOverlay &) = delete;
    ContentOverlay &operator=(const ContentOverlay &) = delete;

    // The answer for a request the overlay serves; nothing to let the sample school answer.
    std::optional<Reply> route(const RouteContext &context) const;

    // The outside site, on another port of the server's host.
    int startOutsideSite(const std::string &host);
    void stopOutsideSite();
    std::string outsideSiteOrigin() const;                // "http://127.0.0.1:PORT"; empty while stopped
    std::vector<std::string> outsideSiteRequests() const; // paths asked for, in order

    // What the school's web pages show of a course's files and pages: the overlay's own, as
    // Canvas's API would give them ("url" and bodies with the school's address still to fill in).
    // Nothing where the overlay has nothing to say, a null record for a sample file a test replaced.
    std::optional<Json> webFileRecord(std::int64_t courseId, std::int64_t fileId) const;
    std::optional<OverlayPage> webPage(std::int64_t courseId, const std::string &slug) const;

    // The overlay's files and pages of a course, as served now (for assertions).
    std::vector<OverlayFile> files(std::int64_t courseId) const;
    std::vector<OverlayPage> pages(std::int64_t courseId) const;
    std::int64_t bigCourseId() const { return 102; }

    // Test hooks. Edits a page of any open course (the big course's or a sample page): new body,
    // and an "updated_at" later than before.
    bool editPage(std::int64_t courseId, const std::string &slug, const std::string &body);
    // Replaces a file the way Canvas does: the old id is gone, a new id with the same
    // "filename" and display name carries the new bytes. Returns the new id (0: no such file).
    std::int64_t replaceFile(std::int64_t fileId, const std::string &bytes);
    // Adds a file to a course; returns its id.
    std::int64_t addFile(std::int64_t courseId, const std::string &displayName, const std::string &contentType,
                         const std::string &bytes);
    // New bytes under the same id, with this "updated_at" text (which need not be later).
    bool updateFile(std::int64_t fileId, const std::string &bytes, const std::string &updatedAt);
    // The course's Files tab is hidden from students: its file list answers 401 "user not
    // authorized to perform that action", while its files still open from modules, pages and links.
    void setFilesTabHidden(std::int64_t courseId, bool hidden);

    // Where a course links a handout from.
    enum class LinkedFrom { page, announcement, discussion, assignment, syllabus };
    // Adds a file to a folder hidden from students (Canvas leaves a hidden folder's files out of
    // the course's file list, while links to them open) and links it, as the rich content editor
    // does, from the course's first page, first announcement, first discussion, first assignment
    // or its syllabus (a page so edited gets a later "updated_at"). Returns the file's id.
    std::int64_t addLinkedFile(std::int64_t courseId, LinkedFrom where, const std::string &displayName,
                               const std::string &contentType, const std::string &bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace demoschool
