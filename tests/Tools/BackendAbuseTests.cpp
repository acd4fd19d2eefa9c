// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The backend stand-in under abuse, as a self-hoster runs it: password guessing, code guessing
// across resends, mail floods, long addresses, and what the request recorder keeps.
#include "BackendTestSupport.h"

#include "backend/Outbox.h"
#include "support/HttpClientWaits.h"

#include <sys/stat.h>

using namespace backend;
using namespace backend::testing;

namespace {

class BackendAbuse : public BackendFixture
{
protected:
    BackendAbuse()
    {
        // A clock that moves only when the test moves it, so waits are exact.
        const auto start = std::chrono::system_clock::now();
        options.clock = [start, offset = clockOffset] { return start + std::chrono::seconds(offset->load()); };
    }

    httplib::Result login(const std::string &email, const std::string &password)
    {
        return post("/auth/login", {{"email", email}, {"password", password}});
    }
    static long long retryAfter(const httplib::Result &result)
    {
        return result && result->has_header("Retry-After") ? std::stoll(result->get_header_value("Retry-After")) : -1;
    }
};

// A syntactically plausible address of exactly `length` characters.
std::string addressOfLength(std::size_t length)
{
    const std::string domain = "@example.edu";
    return std::string(length - domain.size(), 'a') + domain;
}

} // namespace

TEST_F(BackendAbuse, RepeatedWrongPasswordsAreAnsweredWith429AndRetryAfter)
{
    startServer();
    registerAndSignIn("victim@example.com", "the right one");
    for (int attempt = 0; attempt < options.loginFreeFailuresPerAccount; ++attempt)
        EXPECT_EQ(login("victim@example.com", "guess " + std::to_string(attempt))->status, 401) << attempt;

    // Throttled before the password is even looked at: the right one is refused too, in any case.
    for (const char *typed : {"victim@example.com", "VICTIM@example.com "}) {
        const auto throttled = login(typed, "the right one");
        ASSERT_TRUE(throttled);
        EXPECT_EQ(throttled->status, 429) << typed;
        EXPECT_EQ(body(throttled)["error"], "too_many_attempts");
        EXPECT_TRUE(body(throttled)["message"].is_string());
        EXPECT_GE(retryAfter(throttled), 1);
    }

    // Once the wait is over the right password works, and it wipes the account's record.
    advanceClock(std::chrono::seconds(retryAfter(login("victim@example.com", "the right one"))));
    EXPECT_EQ(login("victim@example.com", "the right one")->status, 200);
    EXPECT_EQ(login("victim@example.com", "one more guess")->status, 401);
    EXPECT_EQ(login("victim@example.com", "the right one")->status, 200);
}

TEST_F(BackendAbuse, EachFurtherFailureDoublesTheWaitUpToTheCap)
{
    options.loginFreeFailuresPerAddress = 1000; // this test is about one account
    startServer();
    for (int attempt = 0; attempt < options.loginFreeFailuresPerAccount; ++attempt)
        login("nobody@example.com", "guess");
    std::vector<long long> waits;
    for (int round = 0; round < 14; ++round) {
        const auto throttled = login("nobody@example.com", "guess");
        ASSERT_EQ(throttled->status, 429);
        waits.push_back(retryAfter(throttled));
        advanceClock(std::chrono::seconds(waits.back()));
        // The wait is over: this guess is heard (and fails), and the next one waits longer.
        EXPECT_EQ(login("nobody@example.com", "guess")->status, 401);
    }
    for (std::size_t i = 1; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], std::min(waits[i - 1] * 2, static_cast<long long>(options.loginBackoffMax.count())));
    EXPECT_EQ(waits.back(), options.loginBackoffMax.count());

    // After an hour without failures the address starts afresh.
    advanceClock(options.loginFailureMemory);
    EXPECT_EQ(login("nobody@example.com", "guess")->status, 401);
}

TEST_F(BackendAbuse, GuessingAcrossManyAccountsFromOneAddressIsThrottledToo)
{
    startServer();
    for (int account = 0; account < options.loginFreeFailuresPerAddress; ++account)
        EXPECT_EQ(login("user" + std::to_string(account) + "@example.com", "guess")->status, 401);
    const auto throttled = login("fresh@example.com", "guess");
    EXPECT_EQ(throttled->status, 429);
    EXPECT_GE(retryAfter(throttled), 1);
}

TEST_F(BackendAbuse, TheCodeGuessBudgetBelongsToTheAccountAcrossResends)
{
    startServer();
    struct Flow
    {
        const char *email;
        const char *sendPath; // mails the first code
        const char *resendPath;
        const char *checkPath;
        json extra;
    };
    const Flow flows[] = {
        {"verify@example.com", "/auth/register", "/auth/resend-verification", "/auth/verify-email", json::object()},
        {"reset@example.com", "/auth/forgot-password", "/auth/forgot-password", "/auth/reset-password",
         {{"newPassword", "a new password"}}},
    };
    registerAndSignIn("reset@example.com");
    for (const Flow &flow : flows) {
        SCOPED_TRACE(flow.checkPath);
        post(flow.sendPath, {{"email", flow.email}, {"password", "correct horse"}});
        const auto guess = [&](const std::string &code) {
            json request = flow.extra;
            request["email"] = flow.email;
            request["code"] = code;
            return post(flow.checkPath, request);
        };
        const auto code = *server->lastCodeFor(flow.email);
        const std::string wrong = code == "000000" ? "111111" : "000000";
        for (int attempt = 1; attempt < options.codeMaxAttempts; ++attempt)
            EXPECT_EQ(guess(wrong)->status, 400);
        const auto spent = guess(wrong);
        EXPECT_EQ(spent->status, 429);
        EXPECT_EQ(body(spent)["error"], "too_many_attempts");
        EXPECT_GE(retryAfter(spent), 1);

        // A resend brings a new code but no new guesses: even the right one is refused unchecked.
        advanceClock(options.codeResendInterval);
        ASSERT_EQ(post(flow.resendPath, {{"email", flow.email}})->status, 200);
        const auto resent = *server->lastCodeFor(flow.email);
        const auto refused = guess(resent);
        EXPECT_EQ(refused->status, 429);
        EXPECT_LE(retryAfter(refused), options.codeGuessWindow.count());

        // When the window is over the budget is back, and a fresh code works.
        advanceClock(options.codeGuessWindow);
        ASSERT_EQ(post(flow.resendPath, {{"email", flow.email}})->status, 200);
        EXPECT_EQ(guess(*server->lastCodeFor(flow.email))->status, 200);
    }
}

TEST_F(BackendAbuse, ResendsAreRateLimitedWithoutTellingWhichAddressesExist)
{
    startServer();
    post("/auth/register", {{"email", "waiting@example.com"}, {"password", "correct horse"}});
    const auto firstCode = server->lastCodeFor("waiting@example.com");

    // Moments after registering, another code is refused.
    const auto tooSoon = post("/auth/resend-verification", {{"email", "waiting@example.com"}});
    ASSERT_TRUE(tooSoon);
    EXPECT_EQ(tooSoon->status, 429);
    EXPECT_EQ(body(tooSoon)["error"], "too_many_requests");
    EXPECT_GE(retryAfter(tooSoon), 1);
    EXPECT_LE(retryAfter(tooSoon), options.codeResendInterval.count());
    // A log-in with the right password on the unverified account mails nothing new either.
    EXPECT_EQ(login("waiting@example.com", "correct horse")->status, 403);
    EXPECT_EQ(server->lastCodeFor("waiting@example.com"), firstCode);

    // An address with an account and one without get the same answers in the same order.
    post("/auth/register", {{"email", "second@example.com"}, {"password", "correct horse"}});
    advanceClock(options.codeResendInterval);
    for (const char *path : {"/auth/resend-verification", "/auth/forgot-password"}) {
        const auto first = post(path, {{"email", "second@example.com"}});
        const auto again = post(path, {{"email", "second@example.com"}});
        const auto ghostFirst = post(path, {{"email", "ghost@example.com"}});
        const auto ghostAgain = post(path, {{"email", "ghost@example.com"}});
        EXPECT_EQ(first->status, 200) << path;
        EXPECT_EQ(again->status, 429) << path;
        EXPECT_EQ(first->body, ghostFirst->body) << path;
        EXPECT_EQ(again->body, ghostAgain->body) << path;
        EXPECT_EQ(retryAfter(again), retryAfter(ghostAgain)) << path;
    }

    advanceClock(options.codeResendInterval);
    EXPECT_EQ(post("/auth/resend-verification", {{"email", "waiting@example.com"}})->status, 200);
    EXPECT_EQ(body(post("/auth/verify-email", {{"email", "waiting@example.com"},
                                               {"code", *server->lastCodeFor("waiting@example.com")}}))["user"]["email"],
              "waiting@example.com");
}

TEST_F(BackendAbuse, AnAddressOfTheLongestLegalLengthGetsItsMail)
{
    startServer();
    const auto longest = addressOfLength(254);
    ASSERT_EQ(longest.size(), 254u);
    const auto registered = post("/auth/register", {{"email", longest}, {"password", "correct horse"}});
    ASSERT_EQ(registered->status, 201);

    const auto name = Outbox::fileNameFor(longest);
    EXPECT_LT(name.size(), 255u);
    const auto code = codeFromOutbox(longest);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(post("/auth/verify-email", {{"email", longest}, {"code", code}})->status, 200);

    // The mail is the student's alone, and a long address sharing the first 64 characters gets a
    // file of its own.
    struct stat info{};
    ASSERT_EQ(::stat((outbox / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto sibling = std::string(longest).replace(100, 1, "b");
    EXPECT_NE(Outbox::fileNameFor(sibling), name);
}

TEST(BackendRecorder, IsOffByDefaultBoundedAndNeverKeepsAPassword)
{
    Options options;
    options.passwordIterations = 1000;
    options.logRequests = false;
    EXPECT_FALSE(options.recordRequests);
    const auto send = [](BackendServer &server, const json &body) {
        httplib::Client client("127.0.0.1", server.port());
        waitOnlyForHangs(client);
        return client.Post("/v1/auth/login", body.dump(), "application/json");
    };

    BackendServer silent(options);
    ASSERT_GT(silent.start(), 0);
    send(silent, {{"email", "a@example.com"}, {"password", "hunter2 secret"}});
    EXPECT_TRUE(silent.requests().empty());

    options.recordRequests = true;
    options.recordLimit = 3;
    BackendServer recording(options);
    ASSERT_GT(recording.start(), 0);
    const json bodies[] = {
        {{"email", "a@example.com"}, {"password", "hunter2 secret"}},
        {{"email", "b@example.com"}, {"code", "123456"}, {"newPassword", "hunter2 secret"}},
        {{"outer", {{"currentPassword", "hunter2 secret"}}}, {"list", {{{"PASSWORD", "hunter2 secret"}}}}},
        {{"email", "c@example.com"}, {"note", "nothing to hide"}},
    };
    for (const auto &body : bodies)
        send(recording, body);
    httplib::Client client("127.0.0.1", recording.port());
    waitOnlyForHangs(client);
    client.Post("/v1/auth/login", "password=hunter2 secret", "application/x-www-form-urlencoded");

    const auto kept = recording.requests();
    ASSERT_EQ(kept.size(), 3u) << "only the newest are kept";
    EXPECT_EQ(json::parse(kept[0].body)["outer"]["currentPassword"], "[redacted]");
    EXPECT_EQ(json::parse(kept[0].body)["list"][0]["PASSWORD"], "[redacted]");
    // A body without a password is kept byte for byte.
    EXPECT_EQ(kept[1].body, bodies[3].dump());
    for (const auto &request : kept)
        EXPECT_EQ(request.body.find("hunter2"), std::string::npos) << request.body;

    recording.clearRequests();
    send(recording, bodies[1]);
    ASSERT_EQ(recording.requests().size(), 1u);
    EXPECT_EQ(json::parse(recording.requests()[0].body)["newPassword"], "[redacted]");
    EXPECT_EQ(json::parse(recording.requests()[0].body)["code"], "123456");
}
