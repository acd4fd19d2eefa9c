// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's data: one student, their courses and everything in them, generated
// deterministically around a given day and rendered in Canvas's JSON shapes.
// Addresses inside the JSON carry `originPlaceholder`; the server puts the origin the client used in its place.
#pragma once

#include "demo-school/CalendarDate.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/QueryText.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace demoschool {

using Json = nlohmann::ordered_json;
inline constexpr const char *originPlaceholder = "@ORIGIN@";
// The origin as the records write it.
inline const std::string origin{originPlaceholder};
// The outside site's origin as the records write it, put in place as the origin is.
inline const std::string outsidePlaceholder{"@OUTSIDE@"};

// Puts `to` in place of every `from` in `text`.
inline void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

enum class CourseAccess { missing, restricted, open };

class SampleSchool {
public:
    explicit SampleSchool(CalendarDate today);
    ~SampleSchool();

    const SampleSummary &summary() const;
    std::int64_t studentId() const;

    std::optional<Json> profile(std::int64_t userId) const;

    // The course list ("favourites" leaves out date-restricted courses, as the dashboard list does).
    std::vector<Json> courses(bool favourites, const QueryItems &query) const;
    CourseAccess access(std::int64_t courseId) const;
    // False for a course tab the teacher switched off ("pages").
    bool tabEnabled(std::int64_t courseId, const std::string &tab) const;
    Json course(std::int64_t courseId, const QueryItems &query) const; // access() must not be missing

    // Course-scoped reads; the course must be open. Absent = no such record.
    std::vector<Json> assignments(std::int64_t courseId, const QueryItems &query) const;
    std::optional<Json> assignment(std::int64_t courseId, std::int64_t assignmentId, const QueryItems &query) const;
    std::vector<Json> submissions(std::int64_t courseId, const QueryItems &query) const;
    std::vector<Json> modules(std::int64_t courseId, const QueryItems &query) const;
    std::optional<std::vector<Json>> moduleItems(std::int64_t courseId, std::int64_t moduleId) const;
    std::vector<Json> pages(std::int64_t courseId, const QueryItems &query) const;
    std::optional<Json> page(std::int64_t courseId, const std::string &slug) const;
    std::optional<Json> frontPage(std::int64_t courseId) const;
    std::vector<Json> files(std::int64_t courseId) const;
    std::optional<Json> file(std::int64_t fileId, std::optional<std::int64_t> courseId = std::nullopt) const;
    std::vector<Json> discussionTopics(std::int64_t courseId, const QueryItems &query) const;
    std::optional<Json> discussionTopic(std::int64_t courseId, std::int64_t topicId) const;

    const SampleFile *sampleFile(std::int64_t fileId) const;
    // The record's "url" (path and query): serves the bytes to whoever holds the verifier.
    static std::string downloadPath(const SampleFile &file);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace demoschool
