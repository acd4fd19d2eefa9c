// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's signed-in course pages, which the study browser shows and reads: their
// Canvas shape, what links they carry and who may open them.

#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/HttpClientWaits.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <regex>
#include <string>

namespace {

// Returns the text of the first capture group at the first place the pattern matches, or an empty
// string when nothing matches, so the pattern needs at least one group; for example,
// "_demo_canvas_session=abc; Path=/" with "_demo_canvas_session=([^;]+)" gives "abc".
std::string firstMatch(const std::string &text, const std::string &pattern)
{
    std::smatch match;
    const std::regex expression(pattern);
    return std::regex_search(text, match, expression) ? match[1].str() : std::string();
}

// Percent-decodes text: each '%' with at least two more characters after it becomes the byte its
// two hex digits name, so "%2Fcourses%3Fa%3D1" becomes "/courses?a=1"; a '%' among the last two
// characters is copied as it stands, and '+' is left as '+'.
std::string decoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Starts a demo school, opens one client to the school and one to its identity provider, and then,
// through the REST API, picks what every test here visits: the first listed course, its first
// assignment with a long description, its first page and its first PDF file.
class DemoCoursePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        demoschool::Options options;
        // Sets the date the server takes as today to a fixed day.
        options.today = "2025-03-10";
        server = std::make_unique<demoschool::DemoSchoolServer>(options);
        // A start result that is not positive stops the setup here, before any client is made.
        ASSERT_GT(server->start(), 0);
        client = std::make_unique<httplib::Client>(server->baseUrl());
        waitOnlyForHangs(*client);
        idp = std::make_unique<httplib::Client>(server->identityProviderUrl());
        waitOnlyForHangs(*idp);

        const auto courses = api("/api/v1/courses?per_page=100");
        ASSERT_TRUE(courses.is_array() && !courses.empty());
        courseId = std::to_string(courses.front()["id"].get<long long>());
        // A description over 100 characters is taken because the page test expects the plain
        // assignment page to leave it out and only the "show_full" page to carry it whole.
        for (const auto &a : api("/api/v1/courses/" + courseId + "/assignments?per_page=100"))
            if (a["description"].is_string() && a["description"].get<std::string>().size() > 100) {
                assignmentId = std::to_string(a["id"].get<long long>());
                description = a["description"].get<std::string>();
                break;
            }
        // The loop only reads the first page's "url", which is its slug in page addresses.
        for (const auto &page : api("/api/v1/courses/" + courseId + "/pages?per_page=100")) {
            pageSlug = page["url"].get<std::string>();
            break;
        }
        // Only a file with a download address and the PDF content type will do, because the
        // download test checks that the bytes begin with the PDF signature.
        for (const auto &file : api("/api/v1/courses/" + courseId + "/files?per_page=100"))
            if (!file["url"].get<std::string>().empty() && file["content-type"] == "application/pdf") {
                pdfId = std::to_string(file["id"].get<long long>());
                break;
            }
        // Setup stops if any of the three picks found nothing.
        ASSERT_FALSE(assignmentId.empty() || pageSlug.empty() || pdfId.empty()) << "sample course lacks content";
    }

    // Calls the REST API with the accepted bearer token; a failed request gives null JSON, and
    // parsing with exceptions off means a body that is not JSON throws nothing; the setup's array
    // checks catch a bad answer.
    nlohmann::json api(const std::string &target)
    {
        const auto result = client->Get(target, {{"Authorization", "Bearer " + server->options().acceptedToken}});
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
    }

    // Signs in through the identity provider as a browser does, the return address riding along
    // as the provider's RelayState; returns the callback's answer and leaves the session cookie
    // in `session`.
    httplib::Result signInFrom(const std::string &loginTarget)
    {
        const auto login = client->Get(loginTarget);
        EXPECT_TRUE(login && login->status == 302);
        // The login redirect's Location is decoded first so RelayState can be read; the group
        // takes everything after "RelayState=" to the end of the address.
        const std::string relayState = firstMatch(decoded(login->get_header_value("Location")), "[?&]RelayState=(.*)$");
        httplib::Params form{{"username", "student"}, {"password", "student"}};
        if (!relayState.empty())
            form.emplace("RelayState", relayState);
        // The form is posted straight to the provider's login, and the ticket it gives back is
        // read from the hidden field of the page it answers with.
        const auto answer = idp->Post("/idp/login", form);
        const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
        httplib::Params back{{"ticket", ticket}};
        // Whatever RelayState the provider puts back in its form is posted with the ticket to the
        // school's callback, as a browser submitting that form would do.
        const std::string returned = firstMatch(answer->body, R"re(name="RelayState" value="([^"]*)")re");
        if (!returned.empty())
            back.emplace("RelayState", returned);
        auto callback = client->Post("/login/callback", back);
        // The cookie value is empty when the callback sets no session, which the tests check
        // before using `page`.
        session = firstMatch(callback->get_header_value("Set-Cookie"), "_demo_canvas_session=([^;]+)");
        return callback;
    }

    // Sends only the session cookie, no bearer token, so these requests test browser-session
    // access alone.
    httplib::Result page(const std::string &target)
    {
        return client->Get(target, {{"Cookie", "_demo_canvas_session=" + session}});
    }

    std::unique_ptr<demoschool::DemoSchoolServer> server;
    std::unique_ptr<httplib::Client> client;
    std::unique_ptr<httplib::Client> idp;
    std::string courseId, assignmentId, description, pageSlug, pdfId, session;
};

} // namespace

TEST_F(DemoCoursePagesTest, WithoutTheSessionEveryPageSendsToSignInAndBack)
{
    const std::string assignment = "/courses/" + courseId + "/assignments/" + assignmentId + "?show_full=1";
    const std::string targets[] = {assignment, "/courses/" + courseId + "/pages/" + pageSlug,
                                   "/courses/" + courseId + "/files/" + pdfId};
    for (const auto &target : targets) {
        // Each target is asked once with no cookie and once with a session value the server never
        // issued; both must redirect to sign-in.
        for (const std::string cookie : {"", "_demo_canvas_session=made-up"}) {
            const auto result = client->Get(target, cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie}});
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 302) << target;
            // (the test client may hand the header back percent-decoded)
            EXPECT_EQ(decoded(result->get_header_value("Location")), server->baseUrl() + "/login?return_to=" + target);
        }
    }
    // The bearer token of the REST API is not a browser session.
    EXPECT_EQ(client->Get(targets[1], {{"Authorization", "Bearer " + server->options().acceptedToken}})->status, 302);

    // The return address is percent-encoded as a browser would send it, query included, and after
    // sign-in the callback must send back to exactly that path with "?show_full=1".
    const auto callback = signInFrom("/login?return_to=%2Fcourses%2F" + courseId + "%2Fassignments%2F" + assignmentId +
                                     "%3Fshow_full%3D1");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 302);
    EXPECT_EQ(callback->get_header_value("Location"), server->baseUrl() + assignment);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(page(assignment)->status, 200);

    // Only a path on the school is a place to return to.
    for (const std::string outside : {"https%3A%2F%2Fevil.example%2F", "%2F%2Fevil.example%2Fx", "%2F%5Cevil.example"}) {
        // Each return_to here points away from the school: a full https address, a "//" address
        // with no scheme, and a "/\" path; each time the callback sends to the school's root
        // instead.
        const auto elsewhere = signInFrom("/login?return_to=" + outside);
        EXPECT_EQ(elsewhere->get_header_value("Location"), server->baseUrl() + "/") << outside;
    }
}

TEST_F(DemoCoursePagesTest, PagesHaveCanvasShapeAndTheLinksTheBrowserReads)
{
    signInFrom("/login");
    ASSERT_FALSE(session.empty());

    const auto assignment = page("/courses/" + courseId + "/assignments/" + assignmentId);
    ASSERT_EQ(assignment->status, 200);
    // Each of these markers must appear in the truncated assignment page, among them the "read
    // more" link to the full view.
    for (const char *part : {"id=\"content\"", "id=\"breadcrumbs\"", "id=\"section-tabs\"", "class=\"read-more\"",
                             "data-truncated=\"true\"", "?show_full=1\">read more</a>"})
        EXPECT_NE(assignment->body.find(part), std::string::npos) << part;
    // Without "show_full" the long description picked in setup must not appear whole.
    EXPECT_EQ(assignment->body.find(description), std::string::npos); // truncated
    const auto full = page("/courses/" + courseId + "/assignments/" + assignmentId + "?show_full=1");
    EXPECT_NE(full->body.find(description), std::string::npos);

    const auto wiki = page("/courses/" + courseId + "/pages/" + pageSlug);
    ASSERT_EQ(wiki->status, 200);
    // The wiki page must carry a link to another page of the same course, file links in two forms,
    // a link to an outside site, and a link to the embedded-reading page visited next.
    EXPECT_NE(wiki->body.find("class=\"wiki-page-link\" href=\"/courses/" + courseId + "/pages/"), std::string::npos);
    EXPECT_NE(wiki->body.find("class=\"instructure_file_link\" href=\"/courses/" + courseId + "/files/"), std::string::npos);
    EXPECT_NE(wiki->body.find("class=\"instructure_file_link preview_in_overlay\""), std::string::npos);
    EXPECT_NE(wiki->body.find("href=\"https://www.example.org/"), std::string::npos);
    EXPECT_NE(wiki->body.find("/pages/embedded-reading\""), std::string::npos);
    // Links the sample records write with the school's origin name this school.
    for (const auto *body : {&assignment->body, &full->body, &wiki->body})
        EXPECT_EQ(body->find("@ORIGIN@"), std::string::npos);

    const auto embedded = page("/courses/" + courseId + "/pages/embedded-reading");
    ASSERT_EQ(embedded->status, 200);
    // Reads the src of the embedded-document iframe; it must point at the preview of the PDF
    // picked in setup.
    const std::string frame = firstMatch(embedded->body, R"re(<iframe class="embedded-document"[^>]* src="([^"]+)")re");
    EXPECT_EQ(frame, "/courses/" + courseId + "/files/" + pdfId + "/preview");

    const auto file = page("/courses/" + courseId + "/files/" + pdfId);
    ASSERT_EQ(file->status, 200);
    EXPECT_NE(file->body.find("<h2 class=\"ef-file-preview-header-filename\">"), std::string::npos);
    // The download link is read from the file page itself and must name the same file with
    // "download_frd=1".
    const std::string download = firstMatch(file->body, R"re(class="ef-file-preview-header-download" href="([^"]+)")re");
    EXPECT_EQ(download, "/courses/" + courseId + "/files/" + pdfId + "/download?download_frd=1");
    EXPECT_NE(file->body.find("id=\"file_preview_iframe\""), std::string::npos);

    // The download link ends at the file's bytes, with no other credential than the session.
    client->set_follow_location(true);
    // Redirects are followed from here on, and the only credential sent is the session cookie.
    const auto bytes = page(download);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 200);
    // rfind from position 0 succeeds only when the body begins with "%PDF-".
    EXPECT_EQ(bytes->body.rfind("%PDF-", 0), 0u);

    // Signed in, an unknown page, file, assignment or course answers 404 rather than a redirect to
    // sign-in.
    const std::string missingPages[] = {"/courses/" + courseId + "/pages/no-such-page",
                                        "/courses/" + courseId + "/files/999999999",
                                        "/courses/" + courseId + "/assignments/999999999", "/courses/999999/pages/x"};
    for (const auto &missing : missingPages)
        EXPECT_EQ(page(missing)->status, 404) << missing;
}

// "Open on Canvas" opens a course file's page: every file a course lists has one, the big
// course's own files as well as the sample's, and its pages too; another course's file has none.
TEST_F(DemoCoursePagesTest, EveryCourseFileAndPageHasItsWebPage)
{
    signInFrom("/login");
    ASSERT_FALSE(session.empty());
    std::string otherCourseFile;
    // The three course ids are fixed; every listed file and page of each must open with a 200.
    for (const std::string course : {"101", "102", "103"}) {
        SCOPED_TRACE(course);
        const auto files = api("/api/v1/courses/" + course + "/files?per_page=100");
        ASSERT_TRUE(files.is_array() && !files.empty());
        for (const auto &file : files) {
            const std::string id = std::to_string(file["id"].get<long long>());
            const auto shown = page("/courses/" + course + "/files/" + id);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->status, 200) << file["display_name"];
            EXPECT_NE(shown->body.find("class=\"ef-file-preview-header-filename\""), std::string::npos) << id;
            // The last file seen in course 102 is kept to ask for it under course 101 at the end.
            if (course == "102")
                otherCourseFile = id;
        }
        for (const auto &wiki : api("/api/v1/courses/" + course + "/pages?per_page=100")) {
            const auto shown = page("/courses/" + course + "/pages/" + wiki["url"].get<std::string>());
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->status, 200) << wiki["url"];
            // Neither placeholder may be left unreplaced in any page body.
            EXPECT_EQ(shown->body.find("@ORIGIN@"), std::string::npos);
            EXPECT_EQ(shown->body.find("@OUTSIDE@"), std::string::npos);
        }
    }
    // Asking for course 102's file under course 101 must answer 404.
    EXPECT_EQ(page("/courses/101/files/" + otherCourseFile)->status, 404);
}
