// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's wire behaviour: Link pagination, authentication, fault injection, request recording.
#include "DemoSchoolTestSupport.h"
#include "support/HttpClientWaits.h"

#include <atomic>
#include <set>
#include <thread>

using namespace demoschool;
using namespace demoschool::testing;

namespace {

std::string bigCourseAssignments(const DemoSchoolServer &server)
{
    // Gives the assignments path of the sample's big course, the 120-item list that the pagination
    // tests walk.
    return "/api/v1/courses/" + std::to_string(server.sample().bigCourseId) + "/assignments";
}

} // namespace

TEST_F(DemoSchoolTest, PaginationWalkFollowsNextLinksToTheLastPage)
{
    const std::string path = bigCourseAssignments(*server);
    std::string target = path + "?include%5B%5D=submission&order_by=due_at&per_page=50";
    std::vector<std::int64_t> ids;
    std::vector<size_t> pageSizes;
    // Recording every requested target makes a next link that leads back to an already fetched
    // page fail the test instead of looping forever.
    std::set<std::string> seenTargets;
    while (!target.empty()) {
        ASSERT_TRUE(seenTargets.insert(target).second) << "page requested twice: " << target;
        const auto result = get(target);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const nlohmann::json page = parseBody(result);
        ASSERT_TRUE(page.is_array());
        pageSizes.push_back(page.size());
        for (const auto &assignment : page) {
            ids.push_back(assignment.at("id").get<std::int64_t>());
            // Checking every page catches an include[] that the next links drop after page one.
            EXPECT_TRUE(assignment.contains("submission")) << "include[] must survive into later pages";
        }

        const std::string link = result->get_header_value("Link");
        const auto links = parseLinks(link);
        ASSERT_TRUE(links.count("current") && links.count("first") && links.count("last")) << link;
        // Canvas's separator is a bare comma, every address absolute on the server's own origin,
        // the caller's items kept in order with page and per_page last. (The client library hands
        // header values over percent-decoded, hence the plain brackets.)
        EXPECT_EQ(link.find(", <"), std::string::npos);
        // pageSizes.size() is the number of the page just fetched (1 to 3), so the current address
        // can be rebuilt exactly.
        EXPECT_EQ(links.at("current"), server->baseUrl() + path +
                                           "?include[]=submission&order_by=due_at&page=" +
                                           std::to_string(pageSizes.size()) + "&per_page=50");
        EXPECT_NE(links.at("first").find("page=1&per_page=50"), std::string::npos);
        // The last page is 3 because 120 items at 50 per page come as 50, 50 and 20.
        EXPECT_NE(links.at("last").find("page=3&per_page=50"), std::string::npos);
        // An empty result from targetOn for an existing next link is treated below as a link off
        // the server's origin, and it fails the test rather than ending the walk.
        target = links.count("next") ? targetOn(server->baseUrl(), links.at("next")) : std::string();
        if (links.count("next")) {
            ASSERT_FALSE(target.empty()) << "next must stay on the server's origin: " << links.at("next");
        }
    }
    EXPECT_EQ(pageSizes, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(ids.size(), 120u);
    // The set of ids is as large as the list only if no id appears on two pages.
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size()) << "pages overlap";
}

TEST_F(DemoSchoolTest, PerPageDefaultsToTenAndIsCappedAtOneHundred)
{
    const std::string path = bigCourseAssignments(*server);
    struct Case {
        std::string query;
        size_t expectedCount;
        std::string expectedPerPage;
        bool expectNext;
    };
    // A per_page of 0 or one that is not a number falls back to 10 rather than failing. The
    // current link reports the per_page actually used.
    const std::vector<Case> cases = {
        {"", 10, "per_page=10", true},
        {"?per_page=500", 100, "per_page=100", true},
        {"?per_page=0", 10, "per_page=10", true},
        {"?per_page=abc", 10, "per_page=10", true},
        {"?per_page=7&page=18", 1, "per_page=7", false},   // 120 = 17 * 7 + 1
        {"?per_page=100&page=9", 0, "per_page=100", false}, // past the end: empty, still linked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const auto result = get(path + c.query);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        EXPECT_EQ(parseBody(result).size(), c.expectedCount);
        const auto links = parseLinks(result->get_header_value("Link"));
        // links.at throws when "current" is missing, so every case needs a Link header, the empty
        // page past the end included.
        EXPECT_NE(links.at("current").find(c.expectedPerPage), std::string::npos);
        EXPECT_EQ(links.count("next"), c.expectNext ? 1u : 0u);
    }
}

TEST_F(DemoSchoolTest, OnePageListHasNoNextLink)
{
    // Course 101's assignments fit in one page of 100, so current equals last and there is no
    // next.
    const auto result = get("/api/v1/courses/101/assignments?per_page=100");
    ASSERT_TRUE(result);
    const auto links = parseLinks(result->get_header_value("Link"));
    EXPECT_EQ(links.count("next"), 0u);
    EXPECT_EQ(links.at("current"), links.at("last"));
}

TEST_F(DemoSchoolTest, ApiRefusesMissingOrWrongCredentialsWithCanvasBodies)
{
    struct Case {
        const char *name;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const std::string token = server->options().acceptedToken;
    // A missing or wrong CSRF token gets "user authorization required" with status
    // unauthenticated. A bad bearer token, or the right token under another scheme, gets "Invalid
    // access token.". The scheme name "bearer" is matched without regard to case.
    const std::vector<Case> cases = {
        {"none", {}, 401, R"({"errors":[{"message":"user authorization required"}],"status":"unauthenticated"})"},
        {"wrong bearer", {{"Authorization", "Bearer not-the-token"}}, 401,
         R"({"errors":[{"message":"Invalid access token."}]})"},
        {"wrong csrf", {{"X-CSRF-Token", "not-the-token"}}, 401,
         R"({"errors":[{"message":"user authorization required"}],"status":"unauthenticated"})"},
        {"token under another scheme", {{"Authorization", "Basic " + token}}, 401,
         R"({"errors":[{"message":"Invalid access token."}]})"},
        {"bearer", {{"Authorization", "Bearer " + token}}, 200, ""},
        {"bearer, scheme in lower case", {{"Authorization", "bearer " + token}}, 200, ""},
        {"csrf", {{"X-CSRF-Token", token}}, 200, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = client->Get("/api/v1/users/self/profile", c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(result->body, c.body);
            // Every refusal also carries the same Bearer WWW-Authenticate header.
            EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer realm=\"canvas-lms\"");
        } else {
            // An accepted call returns the sample student's own profile.
            EXPECT_EQ(parseBody(result).at("id"), server->sample().userId);
        }
    }
    // The school directory is public.
    const auto search = get("/api/v1/accounts/search?name=demo", false);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 200);
}

TEST_F(DemoSchoolTest, AuthenticationCanBeSwitchedOffAndTheTokenChanged)
{
    // startServer replaces the fixture's server. With requireAuth false, a request made with get's
    // second argument false still gets 200.
    startServer(Options{.today = fixedToday, .acceptedToken = "other", .requireAuth = false});
    EXPECT_EQ(get("/api/v1/courses", false)->status, 200);

    startServer(Options{.today = fixedToday, .acceptedToken = "other"});
    // Once acceptedToken is changed, the default demo token is refused.
    EXPECT_EQ(client->Get("/api/v1/courses", {{"Authorization", "Bearer demo-student-token"}})->status, 401);
    EXPECT_EQ(client->Get("/api/v1/courses", {{"Authorization", "Bearer other"}})->status, 200);
}

TEST_F(DemoSchoolTest, UnknownPathsAnswerCanvasNotFound)
{
    // Unknown routes, unknown or non-numeric ids, an unknown page slug and a path outside /api all
    // get 404 with the same Canvas body.
    for (const char *target : {"/api/v1/nothing", "/api/v1/courses/999", "/api/v1/courses/101/assignments/1",
                               "/api/v1/courses/101/pages/no-such-page", "/api/v1/courses/abc", "/favicon.ico"}) {
        SCOPED_TRACE(target);
        const auto result = get(target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(result->body, R"({"errors":[{"message":"The specified resource does not exist."}]})");
    }
}

TEST_F(DemoSchoolTest, StatusFaultAppliesTheGivenNumberOfTimes)
{
    // times = 2 limits the fault to the next two matching requests. The profile fault gives no
    // times, and the loop below shows it never runs out.
    server->injectFault("/api/v1/courses", Fault{.status = 503, .times = 2});
    server->injectFault("/api/v1/users/self/profile", Fault{.status = 429, .body = "slow down"});

    EXPECT_EQ(get("/api/v1/courses")->status, 503);
    const auto second = get("/api/v1/courses");
    EXPECT_EQ(second->status, 503);
    // A fault that gives no body answers with a Canvas-style errors object.
    EXPECT_TRUE(parseBody(second).contains("errors")) << "default body is a Canvas error body";
    EXPECT_EQ(get("/api/v1/courses")->status, 200) << "the fault is used up";

    // times = -1 keeps applying, and a given body is sent as is.
    for (int i = 0; i < 3; ++i) {
        const auto result = get("/api/v1/users/self/profile");
        EXPECT_EQ(result->status, 429);
        EXPECT_EQ(result->body, "slow down");
    }
    // Faults match the exact path only.
    EXPECT_EQ(get("/api/v1/courses/101")->status, 200);

    // clearFaults also removes the fault that never runs out.
    server->clearFaults();
    EXPECT_EQ(get("/api/v1/users/self/profile")->status, 200);
}

TEST_F(DemoSchoolTest, LinkFaultsRewriteTheNextAddress)
{
    const std::string path = "/api/v1/courses/101/assignments";

    // selfReferencingNext adds a next link equal to current, even where the list has only one
    // page.
    server->injectFault(path, Fault{.selfReferencingNext = true, .times = 1});
    auto links = parseLinks(get(path + "?per_page=100")->get_header_value("Link"));
    EXPECT_EQ(links.at("next"), links.at("current")) << "a one-page list still points next at itself";

    // nextLinkHost swaps only the origin of next. Its path and query stay those the server would
    // have sent: page 5 after page 4.
    server->injectFault(path, Fault{.nextLinkHost = std::string("http://127.0.0.2:9"), .times = 1});
    links = parseLinks(get(path + "?per_page=5&page=4")->get_header_value("Link"));
    EXPECT_EQ(links.at("next").rfind("http://127.0.0.2:9" + path + "?", 0), 0u) << links.at("next");
    EXPECT_NE(links.at("next").find("page=5&per_page=5"), std::string::npos);
    EXPECT_EQ(links.at("first").rfind(server->baseUrl(), 0), 0u) << "only next moves";

    const std::string raw = "<not a url>; rel=\"next\"";
    // rawLinkHeader is sent as the whole Link header in place of the one the server builds.
    server->injectFault(path, Fault{.rawLinkHeader = raw, .times = 1});
    EXPECT_EQ(get(path)->get_header_value("Link"), raw);

    // badJson keeps status 200 but sends a body that does not parse, which parseBody reports as
    // discarded.
    server->injectFault(path, Fault{.badJson = true, .times = 1});
    const auto bad = get(path);
    EXPECT_EQ(bad->status, 200);
    EXPECT_TRUE(parseBody(bad).is_discarded());

    // Each of the four faults above had times = 1, so this fifth request is answered normally.
    EXPECT_TRUE(parseBody(get(path)).is_array()) << "every fault above was used once";
}

TEST_F(DemoSchoolTest, DelayedAnswerOutlastsAClientTimeOutAndDoesNotHoldUpStop)
{
    server->injectFault("/api/v1/courses", Fault{.delay = std::chrono::seconds(30)});
    // The read timeout is 0 s and 200000 µs, or 200 ms, far below the 30-second delay. The client
    // therefore gives up with a Read error rather than a connection error.
    client->set_read_timeout(0, 200'000);
    const auto result = get("/api/v1/courses");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);

    // The handler is still sleeping; stopping must wake it rather than wait thirty seconds.
    const auto before = std::chrono::steady_clock::now();
    server->stop();
    // Ten seconds is a loose bound; it only has to show that stop does not wait out the handler's
    // 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(DemoSchoolTest, RecordsEveryRequestWithRawPathDecodedItemsAndHeaders)
{
    server->clearRequests();
    client->set_url_encode(false);   // send the target exactly as written
    get("/api/v1/courses/101/pages/a%2Fb%20c?include%5B%5D=teachers&per_page=100&include%5B%5D=term&name=x+y");
    client->Post("/api/v1/anything", {{"X-Custom", "value"}}, "{\"a\":1}", "application/json");
    get("/api/v1/courses", false);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    const RecordedRequest &first = requests[0];
    EXPECT_EQ(first.method, "GET");
    // path and query hold the text exactly as sent. params holds decoded pairs in their original
    // order, with the repeated key kept twice.
    EXPECT_EQ(first.path, "/api/v1/courses/101/pages/a%2Fb%20c") << "the path keeps its encoding";
    EXPECT_EQ(first.query, "include%5B%5D=teachers&per_page=100&include%5B%5D=term&name=x+y");
    const std::vector<std::pair<std::string, std::string>> expectedParams = {
        {"include[]", "teachers"}, {"per_page", "100"}, {"include[]", "term"}, {"name", "x y"}};
    EXPECT_EQ(first.params, expectedParams);
    // The header lookup ignores case, and this request carries the default token.
    EXPECT_EQ(first.header("authorization"), "Bearer demo-student-token");
    // A server-side value such as REMOTE_ADDR is not among the recorded headers.
    EXPECT_FALSE(first.header("REMOTE_ADDR").has_value()) << "only headers the client sent";

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{\"a\":1}");
    EXPECT_EQ(requests[1].header("x-custom"), "value");
    // The third request went out with get's second argument false and carries no Authorization
    // header.
    EXPECT_FALSE(requests[2].header("Authorization").has_value());

    server->clearRequests();
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(DemoSchoolTest, EncodedSlugIsOnePathSegment)
{
    // "week-1-cell-structure" spelled with an encoded hyphen still names the page; an encoded
    // slash makes a slug that does not exist rather than a deeper path.
    const auto encoded = get("/api/v1/courses/101/pages/week%2D1-cell-structure");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->status, 200);
    EXPECT_EQ(parseBody(encoded).at("url"), "week-1-cell-structure");
    // The encoded slash stays inside the slug, so no page matches and the answer is 404 rather
    // than a two-segment path.
    EXPECT_EQ(get("/api/v1/courses/101/pages/lab%2Fsafety")->status, 404);
}

TEST_F(DemoSchoolTest, ServesConcurrentClients)
{
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // Six threads each send ten requests through their own client. All 60 must succeed, and the
    // record must hold exactly 60, so no request is lost or recorded twice.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            httplib::Client c(server->baseUrl());
            waitOnlyForHangs(c);
            for (int i = 0; i < 10; ++i) {
                const auto r = c.Get("/api/v1/courses/101/modules?include%5B%5D=items",
                                     {{"Authorization", "Bearer demo-student-token"}});
                if (r && r->status == 200)
                    ++ok;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(ok.load(), 60);
    EXPECT_EQ(server->requests().size(), 60u);
}
