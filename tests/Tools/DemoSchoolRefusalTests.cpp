// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school refuses as real Canvas does: its throttle (a request budget per token that
// refills over time, reported in headers), the kinds of 401, the token endpoint, and 404s that
// carry Canvas's own words.
#include "DemoSchoolTestSupport.h"

using namespace demoschool;
using namespace demoschool::testing;

namespace {

ThrottleSettings smallBudget()
{
    ThrottleSettings budget;
    budget.enabled = true;
    budget.highWater = 100;
    budget.maximum = 300;
    budget.outflowPerSecond = 10;
    budget.upFrontCost = 50;
    budget.requestCost = 40;
    return budget;
}

double headerNumber(const httplib::Result &result, const char *name)
{
    return std::stod(result->get_header_value(name));
}

} // namespace

TEST_F(DemoSchoolTest, TheRequestBudgetIsSpentPerTokenReportedAndRefillsOverTime)
{
    server->setThrottle(smallBudget());
    server->holdClock(); // time passes only as the test lets it
    const auto first = get("/api/v1/courses/101");
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("X-Request-Cost"), "40.0");
    EXPECT_NEAR(headerNumber(first, "X-Rate-Limit-Remaining"), 60.0, 1.0);
    const auto second = get("/api/v1/courses/101");
    ASSERT_EQ(second->status, 200);
    EXPECT_LT(headerNumber(second, "X-Rate-Limit-Remaining"), 60.0);

    // Spent: Canvas's plain-text refusal, no cost, what is left (nothing).
    const auto refused = get("/api/v1/courses/101");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "403 Forbidden (Rate Limit Exceeded)\n");
    EXPECT_EQ(refused->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(refused->has_header("X-Request-Cost"));
    EXPECT_LT(headerNumber(refused, "X-Rate-Limit-Remaining"), 30.0);
    EXPECT_EQ(server->throttledCount(), 1);

    // Another token has its own budget; the public directory spends none.
    const std::string other = server->issueAccessToken();
    EXPECT_EQ(client->Get("/api/v1/courses/101", {{"Authorization", "Bearer " + other}})->status, 200);
    EXPECT_FALSE(get("/api/v1/accounts/search?name=demo", false)->has_header("X-Rate-Limit-Remaining"));

    // Time refills it.
    server->advanceClock(std::chrono::seconds(10));
    EXPECT_EQ(get("/api/v1/courses/101")->status, 200);
}

// A school changes its throttle while the app runs (a demo run through its knob on this machine):
// what each token spent stays spent and drains at the new rate. Every answer the budget applies to
// reports it, refusals of other kinds and injected faults too.
TEST_F(DemoSchoolTest, TheBudgetChangesWhileClientsRunAndEveryAnswerReportsIt)
{
    server->holdClock(); // the refills checked are the ones the test lets pass
    server->setThrottle(ThrottleSettings::bucket(700, 1, 10));
    const auto before = get("/api/v1/courses/101");
    ASSERT_EQ(before->status, 200);
    EXPECT_NEAR(headerNumber(before, "X-Rate-Limit-Remaining"), 699.0, 0.5);

    const auto changed =
        client->Post("/demo/request-budget?bucket=100&refill=2&cost=10", "", "application/x-www-form-urlencoded");
    ASSERT_EQ(changed->status, 200);
    EXPECT_EQ(parseBody(changed).at("bucket"), 100.0);
    EXPECT_EQ(parseBody(changed).at("refill"), 2.0);
    EXPECT_EQ(parseBody(changed).at("cost"), 10.0);
    EXPECT_EQ(client->Post("/demo/request-budget?bucket=none", "", "text/plain")->status, 400);

    // The unit spent before counts against the smaller bucket.
    const auto first = get("/api/v1/courses/101");
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("X-Request-Cost"), "10.0");
    EXPECT_NEAR(headerNumber(first, "X-Rate-Limit-Remaining"), 89.0, 0.5);
    server->advanceClock(std::chrono::seconds(10)); // back to a full bucket: 20 at 2 a second
    EXPECT_NEAR(headerNumber(get("/api/v1/courses/101"), "X-Rate-Limit-Remaining"), 90.0, 0.1);
    const auto next = get("/api/v1/courses/101");
    server->advanceClock(std::chrono::milliseconds(1500));
    const auto later = get("/api/v1/courses/101");
    EXPECT_NEAR(headerNumber(later, "X-Rate-Limit-Remaining") - headerNumber(next, "X-Rate-Limit-Remaining"), 3.0 - 10.0, 0.1)
        << "1.5 s at 2 a second, less one request";

    // Refusals of other kinds cost and report like any answer.
    server->advanceClock(std::chrono::seconds(60));
    server->injectFault("/api/v1/courses/101/files", Fault{.status = 403, .body = "Closed to your section."});
    for (const std::string path : {"/api/v1/courses/101/files", "/api/v1/courses/101/nothing-here"}) {
        SCOPED_TRACE(path);
        const auto refused = get(path);
        EXPECT_NE(refused->status, 200);
        EXPECT_EQ(refused->get_header_value("X-Request-Cost"), "10.0");
        EXPECT_TRUE(refused->has_header("X-Rate-Limit-Remaining"));
    }
    const auto plain = get("/api/v1/courses/101/files");
    EXPECT_EQ(plain->body, "Closed to your section.");
    EXPECT_EQ(plain->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(DemoSchoolTest, AThrottleCanBeInjectedWithTheHeadersARealOneCarries)
{
    server->injectFault("/api/v1/courses", Fault{.times = 1, .throttle = true, .headers = {{"Retry-After", "4"}}});
    const auto throttled = get("/api/v1/courses");
    EXPECT_EQ(throttled->status, 403);
    EXPECT_EQ(throttled->body, "403 Forbidden (Rate Limit Exceeded)\n");
    EXPECT_EQ(throttled->get_header_value("X-Rate-Limit-Remaining"), "0.0");
    EXPECT_EQ(throttled->get_header_value("Retry-After"), "4");
    EXPECT_EQ(get("/api/v1/courses")->status, 200);
}

TEST_F(DemoSchoolTest, TheTokenEndpointHandsOutTokensThatExpire)
{
    const auto post = [&](const std::string &refreshToken) {
        return client->Post("/login/oauth2/token",
                            "grant_type=refresh_token&client_id=app&client_secret=s&refresh_token=" + refreshToken,
                            "application/x-www-form-urlencoded");
    };
    const auto refused = post("not-it");
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(parseBody(refused).at("error"), "invalid_grant");

    const auto granted = post(server->options().refreshToken);
    ASSERT_EQ(granted->status, 200);
    const nlohmann::json reply = parseBody(granted);
    EXPECT_EQ(reply.at("token_type"), "Bearer");
    EXPECT_EQ(reply.at("expires_in"), 3600);
    EXPECT_EQ(reply.at("user").at("id"), server->sample().userId);
    EXPECT_FALSE(reply.contains("refresh_token")) << "Canvas keeps the refresh token as it is";
    const std::string token = reply.at("access_token");
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    EXPECT_EQ(client->Get("/api/v1/users/self/profile", bearer)->status, 200);

    // An hour later: Canvas's expired-token answer.
    server->advanceClock(std::chrono::seconds(3601));
    const auto expired = client->Get("/api/v1/users/self/profile", bearer);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(expired->body, R"({"errors":[{"message":"Expired access token."}]})");
    EXPECT_EQ(expired->get_header_value("WWW-Authenticate"), "Bearer realm=\"canvas-lms\"");

    server->refuseRefreshToken();
    EXPECT_EQ(post(server->options().refreshToken)->status, 400);
    EXPECT_EQ(client->Post("/login/oauth2/token", "grant_type=refresh_token&refresh_token=x",
                           "application/x-www-form-urlencoded")->status,
              401)
        << "no client credentials";
}

TEST_F(DemoSchoolTest, RefusalsCarryCanvasBodies)
{
    // This resource only: the session stands.
    const auto notAuthorized = get("/api/v1/courses/105/assignments");
    EXPECT_EQ(notAuthorized->status, 401);
    EXPECT_EQ(parseBody(notAuthorized).at("status"), "unauthorized");
    EXPECT_EQ(parseBody(notAuthorized).at("errors").at(0).at("message"), "user not authorized to perform that action");

    // A tab the teacher switched off names itself in a top-level "message".
    const auto disabled = get("/api/v1/courses/104/pages");
    EXPECT_EQ(disabled->status, 404);
    EXPECT_EQ(disabled->body, R"({"message":"That page has been disabled for this course"})");
    EXPECT_EQ(get("/api/v1/courses/104/pages/peer-review-checklist")->status, 200) << "pages linked from modules still open";
    EXPECT_EQ(parseBody(get("/api/v1/courses/102/front_page")).at("errors").at(0).at("message"),
              "No front page has been set");
}
