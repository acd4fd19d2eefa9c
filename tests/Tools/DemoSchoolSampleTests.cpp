// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's sample data and the endpoints that are not plain lists: the school directory,
// file bytes and the redirecting file link.
#include "DemoSchoolTestSupport.h"

#include <algorithm>
#include <ranges>
#include <set>

using namespace demoschool;
using namespace demoschool::testing;

namespace {

// Takes the body by value and returns the edited copy, with each occurrence of origin replaced by
// the literal text ORIGIN. After each replacement the search resumes where the replacement starts.
// This lets two answers from servers on different ports be compared byte for byte.
std::string withoutOrigin(std::string body, const std::string &origin)
{
    for (size_t at = body.find(origin); at != std::string::npos; at = body.find(origin, at))
        body.replace(at, origin.size(), "ORIGIN");
    return body;
}

// Collects each school's "name" in the order the directory returned them. at() throws on a school
// without a name, which fails the test instead of skipping the entry.
std::vector<std::string> names(const nlohmann::json &schools)
{
    std::vector<std::string> out;
    for (const auto &s : schools)
        out.push_back(s.at("name").get<std::string>());
    return out;
}

} // namespace

// Each query is URL-encoded and sent with false as the second argument to get(), which sends no
// credentials. The directory answers 200 with a JSON array whatever the query.
TEST_F(DemoSchoolTest, SchoolSearchFiltersByNameIgnoringCase)
{
    // A query and the exact list of names it must return. The compare is order-sensitive because
    // names() keeps directory order.
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // "de belle" matching "Université de Belleville" shows the match is a case-blind substring
    // that may span a space. The two-letter and empty queries must give an empty array with status
    // 200, not an error.
    const std::vector<Case> cases = {
        {"NORTHBRIDGE", {"Northbridge State University", "Northbridge State University Online"}},
        {"demo", {"Vemparisto Demo School", "Demo Valley School District"}},
        {"de belle", {"Université de Belleville"}},
        {"ab", {}},          // too short: the real directory answers nothing
        {"zzzz", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // encode_query_param escapes the space in "de belle", so the server receives the query as
        // a single parameter value.
        const auto result =
            get("/api/v1/accounts/search?name=" + std::string(httplib::detail::encode_query_param(c.query)), false);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const nlohmann::json schools = parseBody(result);
        // Checked before names() walks the result, so a non-array body fails here with a clear
        // message.
        ASSERT_TRUE(schools.is_array());
        EXPECT_EQ(names(schools), c.expected);
        // Every school must carry a string domain. contains() only asks that distance and
        // authentication_provider be present, so null values pass.
        for (const auto &school : schools) {
            EXPECT_TRUE(school.at("domain").is_string());
            EXPECT_TRUE(school.contains("distance") && school.contains("authentication_provider"));
        }
    }
    // "Vemparisto" matches exactly one school. That school's domain must be this running server's
    // own, so a client picking from the list can reach it.
    const nlohmann::json own = parseBody(get("/api/v1/accounts/search?name=Vemparisto", false));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("domain"), server->ownDomain()) << "the demo can pick this server";
}

TEST_F(DemoSchoolTest, FileRecordUrlServesBytesAndThePageLinkRedirectsToIt)
{
    // find_if's result is dereferenced unchecked, so the sample data must hold at least one file
    // of type application/pdf.
    const SampleFile &pdf = *std::find_if(server->sample().files.begin(), server->sample().files.end(),
                                          [](const SampleFile &f) { return f.contentType == "application/pdf"; });
    const nlohmann::json record = parseBody(get("/api/v1/files/" + std::to_string(pdf.id)));
    EXPECT_EQ(record.at("content-type"), "application/pdf");
    // The record's size must equal the sample's byte count, so it reports the exact length the
    // download serves.
    EXPECT_EQ(record.at("size"), pdf.bytes.size());
    const std::string url = record.at("url");
    EXPECT_EQ(url, server->fileDownloadUrl(pdf.id));
    // The verifier rides in the download URL's query. That is what lets the download below succeed
    // without credentials.
    EXPECT_NE(url.find("verifier=" + pdf.verifier), std::string::npos);
    // rfind with position 0 only tests a match at the start, so this checks that the bytes begin
    // with the PDF header.
    EXPECT_EQ(pdf.bytes.rfind("%PDF-", 0), 0u);

    // The verifier stands in for credentials; without it the download needs them.
    const auto bytes = get(targetOn(server->baseUrl(), url), false);
    // targetOn with the base URL turns the record's absolute url into the path and query this
    // client requests.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 200);
    EXPECT_EQ(bytes->body, pdf.bytes);
    EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/pdf");
    // Same path, wrong verifier: refused without credentials but accepted with them. Either a
    // matching verifier or the credentials is enough on its own.
    const std::string unverified = "/files/" + std::to_string(pdf.id) + "/download?verifier=wrong";
    EXPECT_EQ(get(unverified, false)->status, 401);
    EXPECT_EQ(get(unverified, true)->status, 200);

    // The page-style file link, fetched without credentials, must answer 302 to exactly the
    // record's url, verifier included.
    const std::string link = targetOn(server->baseUrl(), server->fileRedirectUrl(pdf.id));
    auto redirect = get(link, false);
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(redirect->get_header_value("Location"), url);

    server->setDownloadRedirectOrigin("http://127.0.0.2:8123");
    redirect = get(link, false);
    EXPECT_EQ(redirect->get_header_value("Location"), "http://127.0.0.2:8123" + targetOn(server->baseUrl(), url));

    // A file link under the wrong course is not a file of that course.
    EXPECT_EQ(get("/courses/999/files/" + std::to_string(pdf.id) + "/download", false)->status, 404);
}

// Due dates follow the server's today option, and two servers started for the same day produce
// identical sample data.
TEST_F(DemoSchoolTest, SampleDataIsCentredOnTodayAndTheSameForTheSameDay)
{
    // Lists each assignment's due_at in listed order, with an empty string for a null due date so
    // undated ones can be counted and filtered.
    const auto dueDates = [&](std::int64_t courseId) {
        std::vector<std::string> due;
        const nlohmann::json list =
            parseBody(get("/api/v1/courses/" + std::to_string(courseId) + "/assignments?per_page=100"));
        for (const auto &a : list)
            due.push_back(a.at("due_at").is_null() ? std::string() : a.at("due_at").get<std::string>());
        return due;
    };
    const std::vector<std::string> biology = dueDates(101);
    // The course must hold 10 to 25 assignments; per_page=100 puts them all on one page.
    ASSERT_GE(biology.size(), 10u);
    EXPECT_LE(biology.size(), 25u);
    EXPECT_NE(std::count(biology.begin(), biology.end(), std::string()), 0) << "some have no due date";
    std::vector<std::string> dated;
    // Undated entries are dropped first. The dates are ISO timestamps, so a plain string sort is
    // chronological and front/back are the earliest and latest; substr(0, 10) keeps only the date
    // part.
    std::copy_if(biology.begin(), biology.end(), std::back_inserter(dated), [](const std::string &d) { return !d.empty(); });
    std::sort(dated.begin(), dated.end());
    EXPECT_EQ(dated.front().substr(0, 10), "2025-02-24") << "two weeks before today";
    EXPECT_EQ(dated.back().substr(0, 10), "2025-04-07") << "four weeks after today";

    // include%5B%5D is include[] escaped. With submissions included the body carries links holding
    // the server's origin, hence withoutOrigin.
    const std::string target = "/api/v1/courses/101/assignments?include%5B%5D=submission&per_page=100";
    const std::string first = withoutOrigin(get(target)->body, server->baseUrl());
    const std::string firstOrigin = server->baseUrl();
    // startServer restarts on a different origin, as the next assertion checks. With origins
    // masked, the whole body must match byte for byte, so nothing in it varies between runs on the
    // same day.
    startServer();
    ASSERT_NE(server->baseUrl(), firstOrigin);
    EXPECT_EQ(withoutOrigin(get(target)->body, server->baseUrl()), first);

    // A different today shifts the dates with it. The view filter skips undated assignments before
    // min picks the earliest.
    startServer(Options{.today = "2025-09-01"});
    EXPECT_EQ(std::ranges::min(dueDates(101) | std::views::filter([](const std::string &d) { return !d.empty(); }))
                  .substr(0, 10),
              "2025-08-18");
}

TEST_F(DemoSchoolTest, CourseListsShowRestrictedAndConcludedCoursesAsCanvasDoes)
{
    const nlohmann::json all = parseBody(get("/api/v1/courses?per_page=100"));
    // A course closed by date is listed with only its id and access_restricted_by_date. The first
    // entry without a name finds it, and the equality forbids any further key.
    const auto restricted = std::find_if(all.begin(), all.end(), [](const auto &c) { return !c.contains("name"); });
    ASSERT_NE(restricted, all.end());
    EXPECT_EQ(*restricted, (nlohmann::json{{"id", restricted->at("id")}, {"access_restricted_by_date", true}}));
    // value() returns "" when workflow_state is absent, so restricted entries are read without
    // throwing.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto &c) { return c.value("workflow_state", "") == "completed"; }));

    // enrollment_state=active must leave out the completed courses the full list contains.
    const nlohmann::json active = parseBody(get("/api/v1/courses?per_page=100&enrollment_state=active"));
    EXPECT_FALSE(std::any_of(active.begin(), active.end(),
                             [](const auto &c) { return c.value("workflow_state", "") == "completed"; }));

    // Every favourite has a name, so a date-restricted course never appears among favourites.
    const nlohmann::json favourites = parseBody(get("/api/v1/users/self/favorites/courses?per_page=100"));
    EXPECT_TRUE(std::all_of(favourites.begin(), favourites.end(), [](const auto &c) { return c.contains("name"); }));

    // Grades come only with total_scores; a course without a grading scheme has no letter grade.
    const nlohmann::json scored =
        parseBody(get("/api/v1/courses?per_page=100&include%5B%5D=total_scores&enrollment_state=active"));
    // Courses without enrollments are skipped. Every other course must carry a numeric current
    // score, and course 103, which has no grading scheme, a null letter grade.
    for (const auto &course : scored) {
        if (!course.contains("enrollments"))
            continue;
        const auto &enrollment = course.at("enrollments").at(0);
        EXPECT_TRUE(enrollment.at("computed_current_score").is_number()) << course.at("name");
        if (course.at("id") == 103) {
            EXPECT_TRUE(enrollment.at("computed_current_grade").is_null());
        }
    }
    // Without include[]=total_scores the enrollment has no score key. This relies on the first
    // active course having an enrollments array.
    EXPECT_FALSE(active.at(0).at("enrollments").at(0).contains("computed_current_score"));
}

TEST_F(DemoSchoolTest, CourseContentHasTheShapesClientsMeetOnRealCanvas)
{
    // An anonymous peer-review comment carries a null author id.
    const nlohmann::json submissions = parseBody(get(
        "/api/v1/courses/101/students/submissions?student_ids%5B%5D=self&per_page=100&include%5B%5D=submission_comments"));
    bool anonymous = false;
    std::set<std::string> states;
    // Gathers every submission state and notes whether any comment has a null author_id. The set
    // compare asks for exactly these four states.
    for (const auto &s : submissions) {
        states.insert(s.at("workflow_state").get<std::string>());
        for (const auto &c : s.at("submission_comments"))
            anonymous = anonymous || c.at("author_id").is_null();
    }
    EXPECT_TRUE(anonymous);
    EXPECT_EQ(states, (std::set<std::string>{"graded", "pending_review", "submitted", "unsubmitted"}));

    // Modules with items cover every item kind.
    std::set<std::string> kinds;
    // With include[]=items every module must have an items array, since at() throws otherwise. The
    // next assertion shows the plain listing omits the key.
    for (const auto &m : parseBody(get("/api/v1/courses/101/modules?include%5B%5D=items&per_page=100")))
        for (const auto &item : m.at("items"))
            kinds.insert(item.at("type").get<std::string>());
    EXPECT_EQ(kinds, (std::set<std::string>{"Assignment", "Discussion", "ExternalTool", "ExternalUrl", "File", "Page",
                                            "Quiz", "SubHeader"}));
    EXPECT_FALSE(parseBody(get("/api/v1/courses/101/modules")).at(0).contains("items"));

    // Page listings leave bodies out; a page's body links files on this server.
    EXPECT_FALSE(parseBody(get("/api/v1/courses/101/pages?per_page=100")).at(0).contains("body"));
    // The front page body must link a file under this server's own origin and course 101's path,
    // so links resolve against the running instance.
    const std::string body = parseBody(get("/api/v1/courses/101/front_page")).at("body");
    EXPECT_NE(body.find(server->baseUrl() + "/courses/101/files/"), std::string::npos);
    EXPECT_EQ(get("/api/v1/courses/102/front_page")->status, 404) << "not every course has a front page";

    // only_announcements=true splits the topics: every announcement is flagged, and the plain
    // listing holds no flagged topic.
    const nlohmann::json announcements =
        parseBody(get("/api/v1/courses/101/discussion_topics?only_announcements=true&order_by=recent_activity"));
    const nlohmann::json discussions = parseBody(get("/api/v1/courses/101/discussion_topics?order_by=recent_activity"));
    ASSERT_FALSE(announcements.empty());
    ASSERT_FALSE(discussions.empty());
    EXPECT_TRUE(std::all_of(announcements.begin(), announcements.end(), [](const auto &t) { return t.at("is_announcement") == true; }));
    EXPECT_TRUE(std::none_of(discussions.begin(), discussions.end(), [](const auto &t) { return t.at("is_announcement") == true; }));

    // syllabus_body appears only when included. For course 103 it is present but null, not
    // missing.
    const nlohmann::json syllabus = parseBody(get("/api/v1/courses/101?include%5B%5D=syllabus_body"));
    EXPECT_TRUE(syllabus.at("syllabus_body").is_string());
    EXPECT_TRUE(parseBody(get("/api/v1/courses/103?include%5B%5D=syllabus_body")).at("syllabus_body").is_null());
    EXPECT_FALSE(parseBody(get("/api/v1/courses/101")).contains("syllabus_body"));
}
