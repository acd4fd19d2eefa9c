// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school writes its answers the way a real Canvas does, so clients meet in tests what
// they meet in the field: Rails's JSON escaping, raw UTF-8, whole numbers both ways, offsets
// beside "Z", ids past 2^32, nicknames, an unpaginated favourites list and bookmark pages.
#include "DemoSchoolTestSupport.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

using namespace demoschool;
using namespace demoschool::testing;

// A raw '<', '>' or '&' anywhere in these bodies fails the test, even inside string values, so
// each of the five endpoints must escape them. Each body must also still parse as JSON.
TEST_F(DemoSchoolTest, JsonIsEscapedAsRailsWritesIt)
{
    // The query strings spell include[] as %5B%5D, the way clients send it.
    for (const std::string target : {"/api/v1/courses/101/front_page", "/api/v1/courses/101/assignments?per_page=100",
                                     "/api/v1/courses/101/files", "/api/v1/courses/101?include%5B%5D=syllabus_body",
                                     "/api/v1/courses?include%5B%5D=teachers&per_page=100"}) {
        SCOPED_TRACE(target);
        const auto result = get(target);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const std::string &body = result->body;
        // find_first_of searches for any of the three characters at once. npos means none occurs
        // anywhere in the body.
        EXPECT_EQ(body.find_first_of("<>&"), std::string::npos) << "markup and '&' only as \\u escapes";
        EXPECT_FALSE(parseBody(result).is_discarded());
    }
    const std::string page = get("/api/v1/courses/101/front_page")->body;
    // Finding the escaped opening of an anchor tag, with its quote escaped as \", shows the page's
    // HTML comes through as escaped text rather than being dropped.
    EXPECT_NE(page.find("\\u003ca class=\\\"instructure_file_link"), std::string::npos);
    const std::string files = get("/api/v1/courses/101/files")->body;
    EXPECT_NE(files.find("download_frd=1\\u0026verifier="), std::string::npos) << "also inside addresses";
    // Other non-ASCII text is raw UTF-8, not \u escapes.
    const std::string teachers = get("/api/v1/courses?include%5B%5D=teachers&per_page=100")->body;
    EXPECT_NE(teachers.find("Tom\xC3\xA1s"), std::string::npos);
    EXPECT_EQ(teachers.find("\\u00e1"), std::string::npos);
}

// Each regex needs one form to appear somewhere in the body. The list must therefore mix integer
// and .0 point values, and due times both in UTC "Z" form and with a -05:00 offset.
TEST_F(DemoSchoolTest, NumbersTimesAndIdsComeInEveryFormCanvasUses)
{
    const std::string body = get("/api/v1/courses/101/assignments?include%5B%5D=submission&per_page=100")->body;
    // [,}] must follow the digits directly, so a value like 10.0 cannot satisfy this pattern by
    // its prefix.
    EXPECT_TRUE(std::regex_search(body, std::regex(R"("points_possible":\d+[,}])")));
    EXPECT_TRUE(std::regex_search(body, std::regex(R"("points_possible":\d+\.0[,}])")));
    EXPECT_TRUE(std::regex_search(body, std::regex(R"("due_at":"[0-9-]+T[0-9:]+Z")")));
    EXPECT_TRUE(std::regex_search(body, std::regex(R"("due_at":"[0-9-]+T[0-9:]+-05:00")")));

    // Counts every integer "id" member above 2^32 at any depth of the parsed tree, so ids nested
    // in inner objects count too. std::function is needed because the lambda calls itself.
    const auto idsPast32Bits = [&](const std::string &target) {
        int found = 0;
        const std::function<void(const nlohmann::json &)> walk = [&](const nlohmann::json &value) {
            if (value.is_object()) {
                for (const auto &[key, item] : value.items()) {
                    // An id sent as a string, or one not above 4294967296, is not counted.
                    if (key == "id" && item.is_number_integer() && item.get<std::int64_t>() > (std::int64_t(1) << 32))
                        ++found;
                    walk(item);
                }
            } else if (value.is_array()) {
                for (const auto &item : value)
                    walk(item);
            }
        };
        walk(parseBody(get(target)));
        return found;
    };
    // Each of three different endpoints must hold at least one such id, so ids kept in 32-bit
    // integers would be cut short.
    EXPECT_GT(idsPast32Bits("/api/v1/courses/103/files?per_page=100"), 0);
    EXPECT_GT(idsPast32Bits("/api/v1/courses/103/discussion_topics?per_page=100"), 0);
    EXPECT_GT(idsPast32Bits("/api/v1/courses/101/students/submissions?include%5B%5D=submission_comments&per_page=100"), 0);
}

TEST_F(DemoSchoolTest, RecordsLookAsTheStudentSeesThem)
{
    // A nickname: "name" is the student's, "original_name" the course's own.
    const nlohmann::json history = parseBody(get("/api/v1/courses/103"));
    EXPECT_EQ(history.at("name"), "Modern History");
    EXPECT_EQ(history.at("original_name"), "World History: The Modern Era");
    // Course 101 has no nickname, so "original_name" is absent there rather than equal to "name".
    EXPECT_FALSE(parseBody(get("/api/v1/courses/101")).contains("original_name"));

    // A locked file: listed, empty address, locked for the student, not downloadable.
    const nlohmann::json files = parseBody(get("/api/v1/courses/103/files?per_page=100"));
    // find_if stops at the first file with locked_for_user true, and the test needs at least one.
    const auto locked = std::find_if(files.begin(), files.end(), [](const auto &f) { return f.at("locked_for_user") == true; });
    ASSERT_NE(locked, files.end());
    EXPECT_EQ(locked->at("url"), "");
    EXPECT_TRUE(locked->at("unlock_at").is_string());
    // The file's record in the server's own sample data is found by id, so the test can build its
    // download address directly.
    const SampleFile *sample = nullptr;
    for (const SampleFile &file : server->sample().files)
        if (file.id == locked->at("id").get<std::int64_t>())
            sample = &file;
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->lockedForUser);
    // Asking for that download address directly is refused with 401 as well.
    EXPECT_EQ(get(targetOn(server->baseUrl(), server->fileDownloadUrl(sample->id)), true)->status, 401);

    // Module items by kind.
    for (const auto &module : parseBody(get("/api/v1/courses/101/modules?include%5B%5D=items&per_page=100"))) {
        for (const auto &item : module.at("items")) {
            const std::string type = item.at("type");
            SCOPED_TRACE(type);
            // Items of other types go unchecked. A SubHeader has none of the three link fields,
            // while Page and ExternalUrl items link by page_url or external_url rather than by
            // content_id.
            if (type == "SubHeader") {
                EXPECT_FALSE(item.contains("html_url") || item.contains("url") || item.contains("content_id"));
            } else if (type == "Page") {
                EXPECT_TRUE(item.contains("page_url"));
                EXPECT_FALSE(item.contains("content_id"));
            } else if (type == "ExternalUrl") {
                EXPECT_TRUE(item.contains("external_url") && item.contains("new_tab"));
                EXPECT_FALSE(item.contains("content_id"));
            }
        }
    }

    // Topics whose author is not named: "author" {} or missing, "user_name" null.
    const nlohmann::json anonymous = parseBody(get("/api/v1/courses/103/discussion_topics?per_page=100"));
    // Course 103 must have a topic whose "author" is an empty object. Course 101 must have one
    // without the key. In both, "user_name" must be present and null, since at() requires the key.
    EXPECT_TRUE(std::any_of(anonymous.begin(), anonymous.end(), [](const auto &t) {
        return t.at("author") == nlohmann::json::object() && t.at("user_name").is_null();
    }));
    const nlohmann::json deleted = parseBody(get("/api/v1/courses/101/discussion_topics?per_page=100"));
    EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(),
                            [](const auto &t) { return !t.contains("author") && t.at("user_name").is_null(); }));

    // The profile names the address "primary_email" only.
    const nlohmann::json profile = parseBody(get("/api/v1/users/self/profile"));
    EXPECT_EQ(profile.at("primary_email"), "jordan.avery@students.demo.test");
    // Clients must read "primary_email", because a lookup of "email" finds nothing.
    EXPECT_FALSE(profile.contains("email"));
}

TEST_F(DemoSchoolTest, FavouritesComeWholeAndBookmarkPagesHaveNoLastLink)
{
    // per_page=1 is ignored for favourites. There is no Link header and the body holds more than
    // one course, so a client never has to follow a next link here.
    const auto favourites = get("/api/v1/users/self/favorites/courses?per_page=1");
    EXPECT_FALSE(favourites->has_header("Link"));
    EXPECT_GT(parseBody(favourites).size(), 1u);

    const std::string path = "/api/v1/courses/" + std::to_string(server->sample().bigCourseId) + "/students/submissions";
    std::string target = path + "?student_ids%5B%5D=self&per_page=50";
    // The set keeps only distinct ids, so pages that overlap lower the final count.
    std::set<std::int64_t> ids;
    int pages = 0;
    // The ten-page cap ends the walk even if the server kept handing out next links.
    while (!target.empty() && pages < 10) {
        const auto result = get(target);
        ASSERT_EQ(result->status, 200);
        ++pages;
        for (const auto &submission : parseBody(result))
            ids.insert(submission.at("id").get<std::int64_t>());
        const std::string link = result->get_header_value("Link");
        const auto links = parseLinks(link);
        // Bookmark pages carry no "last" link, but every page must carry "current" and "first".
        EXPECT_EQ(links.count("last"), 0u) << link;
        EXPECT_TRUE(links.count("current") && links.count("first")) << link;
        target.clear();
        if (links.count("next")) {
            // A next address must page by a bookmark: value rather than a page number.
            EXPECT_NE(links.at("next").find("page=bookmark:"), std::string::npos) << links.at("next");
            target = targetOn(server->baseUrl(), links.at("next"));
        }
    }
    // 120 submissions at 50 per page come as 50, 50 and 20, so the walk takes exactly three pages.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(ids.size(), 120u);
    // A bookmark that cannot be read starts again at the first page.
    EXPECT_EQ(parseBody(get(path + "?page=bookmark:%21%21&per_page=50")).at(0), parseBody(get(path + "?per_page=50")).at(0));
}
