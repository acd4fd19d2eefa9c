// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account endpoints of the backend stand-in, spoken to over real HTTP.
#include "BackendTestSupport.h"

#include "backend/Crypto.h"
#include "support/HttpClientWaits.h"

using namespace backend;
using namespace backend::testing;

namespace {

class BackendAccount : public BackendFixture
{
protected:
    void SetUp() override { startServer(); }
};

// Changes one character inside the signature, keeping it valid base64url.
std::string withTamperedSignature(std::string token)
{
    // The token must have at least five characters. 'A' and 'B' are both base64url characters, so
    // the token still parses and only the signature check can refuse it. An inner character is
    // changed because the final one can carry unused bits, where a change might not alter the
    // decoded signature.
    auto &c = token[token.size() - 5];
    c = c == 'A' ? 'B' : 'A';
    return token;
}

// The token must contain two dots and a decodable payload. For "h.p.s", first = 1 and second = 3,
// so the payload is "p". The result is "h." + the new payload + ".s", which keeps the old header
// and signature around a changed "sub".
std::string withTamperedPayload(const std::string &token, const std::string &newSub)
{
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    auto payload = json::parse(*crypto::base64UrlDecode(token.substr(first + 1, second - first - 1)));
    payload["sub"] = newSub;
    return token.substr(0, first + 1) + crypto::base64UrlEncode(payload.dump()) + token.substr(second);
}

} // namespace

// Walks the full path from registration to an authorised call: register, refused login, verify
// with the mailed code, decode the token, log in and call /ai/usage.
TEST_F(BackendAccount, RegisterVerifyLoginAndAuthorisedCall)
{
    const auto registered = post("/auth/register", {{"email", "Student@Example.edu"}, {"password", "correct horse"},
                                                    {"name", "Sam"}});
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 201);
    // The client switches to the code screen when the reply names an "email".
    EXPECT_EQ(body(registered)["email"], "student@example.edu");

    // The code read from the mail file and the one the server recorded must agree, so later tests
    // can use either.
    const auto code = codeFromOutbox("student@example.edu");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(server->lastCodeFor("student@example.edu"), code);

    // Not verified yet: a correct password is refused with the code the client acts on.
    const auto early = post("/auth/login", {{"email", "student@example.edu"}, {"password", "correct horse"}});
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 403);
    EXPECT_EQ(body(early)["error"], "email_not_verified");
    EXPECT_TRUE(body(early)["message"].is_string());

    // The refused login mailed a fresh code; the first one no longer works.
    const auto freshCode = codeFromOutbox("student@example.edu");
    // The refused login may mail the same code again. Only when the mailed code changed is the old
    // one checked to be dead.
    if (freshCode != code) {
        const auto stale = post("/auth/verify-email", {{"email", "student@example.edu"}, {"code", code}});
        EXPECT_EQ(stale->status, 400);
    }

    const auto verified = post("/auth/verify-email", {{"email", "student@example.edu"}, {"code", freshCode}});
    ASSERT_TRUE(verified);
    ASSERT_EQ(verified->status, 200);
    const auto reply = body(verified);
    EXPECT_TRUE(reply["token"].is_string());
    EXPECT_TRUE(reply["refreshToken"].is_string());
    EXPECT_EQ(reply["user"]["email"], "student@example.edu");
    EXPECT_EQ(reply["user"]["name"], "Sam");
    EXPECT_EQ(reply["user"]["tier"], "free");
    EXPECT_TRUE(reply["user"]["id"].is_string());
    EXPECT_FALSE(reply.contains("error"));

    // The token's payload carries what the client reads: a numeric "exp" in the future.
    const auto token = reply["token"].get<std::string>();
    const auto first = token.find('.');
    // Takes the text between the first and second dot, the same slicing that withTamperedPayload
    // uses.
    const auto payload =
        json::parse(*crypto::base64UrlDecode(token.substr(first + 1, token.find('.', first + 1) - first - 1)));
    // exp must come after iat, so the token is not already expired when issued.
    EXPECT_GT(payload["exp"].get<long long>(), payload["iat"].get<long long>());
    EXPECT_EQ(payload["sub"], reply["user"]["id"]);

    const auto login = post("/auth/login", {{"email", "student@example.edu"}, {"password", "correct horse"}});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    const auto usage = get("/ai/usage", body(login)["token"]);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->status, 200);
}

TEST_F(BackendAccount, RegistrationInputIsChecked)
{
    struct Case
    {
        json request;
        int status;
        const char *error;
    };
    // The cases are: no '@'; a domain without a dot ("a@b"); a seven-character password; no
    // password; and an email given as a number, which is a type error and so "invalid_request".
    const Case cases[] = {
        {{{"email", "no-at-sign.example"}, {"password", "long enough"}}, 400, "invalid_email"},
        {{{"email", "a@b"}, {"password", "long enough"}}, 400, "invalid_email"},
        {{{"email", "short@example.com"}, {"password", "1234567"}}, 400, "weak_password"},
        {{{"email", "missing@example.com"}}, 400, "invalid_request"},
        {{{"email", 5}, {"password", "long enough"}}, 400, "invalid_request"},
    };
    for (const auto &c : cases) {
        const auto result = post("/auth/register", c.request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << c.request.dump();
        EXPECT_EQ(body(result)["error"], c.error) << c.request.dump();
        EXPECT_TRUE(body(result)["message"].is_string());
    }
    // Eight characters that take more than eight bytes are long enough.
    const auto accented = post("/auth/register", {{"email", "accent@example.com"}, {"password", "éééééééé"}});
    // Each é takes two bytes in UTF-8, so this password is 16 bytes and 8 characters long.
    EXPECT_EQ(accented->status, 201);

    // Sent through the raw client so the body can be malformed JSON, which the JSON helper could
    // not produce.
    const auto notJson = client->Post("/v1/auth/register", "{not json", "application/json");
    EXPECT_EQ(notJson->status, 400);
    EXPECT_EQ(body(notJson)["error"], "invalid_request");

    // One address, one account, whatever its letter case.
    registerAndSignIn("taken@example.com");
    // Checked after the address is lowercased, so the uppercase form collides with the existing
    // account and gets 409.
    const auto again = post("/auth/register", {{"email", "TAKEN@example.com"}, {"password", "another one"}});
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(body(again)["error"], "email_taken");
}

// The two answers must match byte for byte, so a login attempt cannot reveal whether an address
// has an account.
TEST_F(BackendAccount, WrongPasswordAndUnknownAddressGetTheSameAnswer)
{
    registerAndSignIn("owner@example.com", "the right one");
    const auto wrong = post("/auth/login", {{"email", "owner@example.com"}, {"password", "the wrong one"}});
    const auto unknown = post("/auth/login", {{"email", "nobody@example.com"}, {"password", "the right one"}});
    ASSERT_TRUE(wrong && unknown);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(unknown->status, 401);
    EXPECT_EQ(wrong->body, unknown->body);
    EXPECT_EQ(body(wrong)["error"], "invalid_credentials");
}

TEST_F(BackendAccount, VerificationCodesExpireAndWorkOnce)
{
    post("/auth/register", {{"email", "guess@example.com"}, {"password", "correct horse"}});
    const auto first = *server->lastCodeFor("guess@example.com");
    // Picks a wrong code that can never equal the real one.
    const std::string wrongCode = first == "000000" ? "111111" : "000000";
    const auto wrong = post("/auth/verify-email", {{"email", "guess@example.com"}, {"code", wrongCode}});
    EXPECT_EQ(wrong->status, 400);
    EXPECT_EQ(body(wrong)["error"], "invalid_code");

    // A code works until it expires.
    advanceClock(options.codeLifetime + std::chrono::seconds(1));
    // One second past codeLifetime, the right code is refused.
    EXPECT_EQ(post("/auth/verify-email", {{"email", "guess@example.com"}, {"code", first}})->status, 400);

    // A resend after expiry issues a new code that works.
    EXPECT_EQ(post("/auth/resend-verification", {{"email", "guess@example.com"}})->status, 200);
    const auto fresh = *server->lastCodeFor("guess@example.com");
    EXPECT_EQ(post("/auth/verify-email", {{"email", "guess@example.com"}, {"code", fresh}})->status, 200);
    // A verified address gets no more codes and can't be verified twice.
    const auto twice = post("/auth/verify-email", {{"email", "guess@example.com"}, {"code", fresh}});
    // Once verified, the address answers "already_verified" even to the code that was just used.
    EXPECT_EQ(body(twice)["error"], "already_verified");
}

TEST_F(BackendAccount, ExpiredAndTamperedTokensAreRefused)
{
    const auto session = registerAndSignIn("tokens@example.com");
    EXPECT_EQ(get("/ai/usage", session.token)->status, 200);

    registerAndSignIn("other@example.com");

    // The bad tokens are: a changed signature, a payload naming another subject, something that is
    // not a token, and an empty string.
    for (const auto &bad : {withTamperedSignature(session.token), withTamperedPayload(session.token, "someone-else"),
                            std::string("not.a.token"), std::string()}) {
        const auto result = get("/ai/usage", bad);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401) << bad;
        EXPECT_EQ(body(result)["error"], "unauthorized");
    }

    // An "alg":"none" token with the real payload is not accepted either.
    const auto dot = session.token.find('.');
    const auto noneToken = crypto::base64UrlEncode(R"({"alg":"none","typ":"JWT"})")
        + session.token.substr(dot, session.token.rfind('.') - dot) + ".";
    EXPECT_EQ(get("/ai/usage", noneToken)->status, 401);

    // Advancing by exactly accessTokenLifetime is enough to refuse the token, so the boundary
    // itself counts as expired.
    advanceClock(options.accessTokenLifetime);
    EXPECT_EQ(get("/ai/usage", session.token)->status, 401);
}

// Each refresh gives a new refresh token. Presenting a used one refuses it and also kills
// everything rotated from it, while a separate sign-in keeps its own tokens.
TEST_F(BackendAccount, RefreshRotatesAndAReusedTokenEndsTheFamily)
{
    const auto session = registerAndSignIn("rotate@example.com");

    const auto first = post("/auth/refresh", {{"refreshToken", session.refreshToken}});
    ASSERT_EQ(first->status, 200);
    const auto rotated = body(first);
    EXPECT_NE(rotated["refreshToken"], session.refreshToken);
    EXPECT_EQ(rotated["user"]["email"], "rotate@example.com");
    EXPECT_EQ(get("/ai/usage", rotated["token"])->status, 200);

    // The old token again: refused, and the token it was swapped for dies with it.
    const auto reuse = post("/auth/refresh", {{"refreshToken", session.refreshToken}});
    EXPECT_EQ(reuse->status, 401);
    EXPECT_EQ(body(reuse)["error"], "refresh_token_reused");
    // The token issued in the first rotation is now dead too.
    EXPECT_EQ(post("/auth/refresh", {{"refreshToken", rotated["refreshToken"]}})->status, 401);

    // Another sign-in is a separate family and keeps working.
    const auto login = body(post("/auth/login", {{"email", "rotate@example.com"}, {"password", "correct horse"}}));
    EXPECT_EQ(post("/auth/refresh", {{"refreshToken", login["refreshToken"]}})->status, 200);

    // An unknown token gets 401, and a body without "refreshToken" gets 400.
    EXPECT_EQ(post("/auth/refresh", {{"refreshToken", "made-up"}})->status, 401);
    EXPECT_EQ(post("/auth/refresh", json::object())->status, 400);
}

TEST_F(BackendAccount, RefreshTokensExpire)
{
    const auto session = registerAndSignIn("old@example.com");
    // One second past refreshTokenLifetime, the token is no longer accepted.
    advanceClock(options.refreshTokenLifetime + std::chrono::seconds(1));
    const auto result = post("/auth/refresh", {{"refreshToken", session.refreshToken}});
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(body(result)["error"], "invalid_refresh_token");
}

TEST_F(BackendAccount, PasswordResetWithCode)
{
    const auto session = registerAndSignIn("forgot@example.com", "old password");

    // The answer doesn't tell which addresses have accounts.
    const auto unknown = post("/auth/forgot-password", {{"email", "nobody@example.com"}});
    // The same body for a known and an unknown address, and no code is recorded for the unknown
    // one.
    const auto known = post("/auth/forgot-password", {{"email", "forgot@example.com"}});
    EXPECT_EQ(unknown->status, 200);
    EXPECT_EQ(known->body, unknown->body);
    EXPECT_FALSE(server->lastCodeFor("nobody@example.com"));
    const auto code = codeFromOutbox("forgot@example.com");
    ASSERT_EQ(code.size(), 6u);

    const auto weak = post("/auth/reset-password", {{"email", "forgot@example.com"}, {"code", code},
                                                    {"newPassword", "short"}});
    EXPECT_EQ(body(weak)["error"], "weak_password");
    // Picks a code that is sure to differ from the real one.
    const auto wrongCode = post("/auth/reset-password", {{"email", "forgot@example.com"},
                                                         {"code", code == "123456" ? "654321" : "123456"},
                                                         {"newPassword", "new password"}});
    EXPECT_EQ(body(wrongCode)["error"], "invalid_code");

    // Only the right code with a strong enough password succeeds. The weak and wrong-code attempts
    // before it did not use up the code.
    const auto reset = post("/auth/reset-password", {{"email", "forgot@example.com"}, {"code", code},
                                                     {"newPassword", "new password"}});
    ASSERT_EQ(reset->status, 200);
    EXPECT_TRUE(body(reset)["message"].is_string());
    // The code is used up.
    EXPECT_EQ(post("/auth/reset-password", {{"email", "forgot@example.com"}, {"code", code},
                                            {"newPassword", "third password"}})->status,
              400);

    // The old password stops working. Access and refresh tokens issued before the reset are
    // refused too.
    EXPECT_EQ(post("/auth/login", {{"email", "forgot@example.com"}, {"password", "old password"}})->status, 401);
    EXPECT_EQ(post("/auth/login", {{"email", "forgot@example.com"}, {"password", "new password"}})->status, 200);
    // Sessions from before the reset are over.
    EXPECT_EQ(get("/ai/usage", session.token)->status, 401);
    EXPECT_EQ(post("/auth/refresh", {{"refreshToken", session.refreshToken}})->status, 401);
}

// Deleting an account needs a valid access token. Once deleted, the account's tokens fail and its
// address can be registered again.
TEST_F(BackendAccount, AccountDeletionNeedsAValidToken)
{
    const auto session = registerAndSignIn("leaving@example.com");
    EXPECT_EQ(del("/auth/account", "")->status, 401);
    EXPECT_EQ(del("/auth/account", withTamperedSignature(session.token))->status, 401);
    // The tampered request deleted nothing: the account still logs in.
    EXPECT_EQ(post("/auth/login", {{"email", "leaving@example.com"}, {"password", "correct horse"}})->status, 200);

    const auto deleted = del("/auth/account", session.token);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);
    EXPECT_EQ(post("/auth/login", {{"email", "leaving@example.com"}, {"password", "correct horse"}})->status, 401);
    EXPECT_EQ(get("/ai/usage", session.token)->status, 401);
    EXPECT_EQ(post("/auth/refresh", {{"refreshToken", session.refreshToken}})->status, 401);
    // The address is free again.
    EXPECT_EQ(post("/auth/register", {{"email", "leaving@example.com"}, {"password", "correct horse"}})->status, 201);
}

// Sign-in with an outside provider is refused with a message and no token.
TEST_F(BackendAccount, GoogleSignInIsRefusedWithTheErrorShape)
{
    const auto result = post("/auth/oauth", {{"provider", "google"}, {"idToken", "anything"}});
    ASSERT_TRUE(result);
    EXPECT_GE(result->status, 400);
    EXPECT_TRUE(body(result)["message"].is_string());
    EXPECT_FALSE(body(result).contains("token"));
}

// An unknown path still returns a JSON body with a message.
TEST_F(BackendAccount, UnknownPathsAnswerWithTheErrorShape)
{
    const auto result = client->Get("/v1/auth/nothing-here");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_TRUE(body(result)["message"].is_string());
}

// Runs three servers against one database. The first signs a token, a second with the same data
// folder accepts it, and a third with another folder refuses it.
TEST(BackendSigningSecret, IsKeptInTheDataFolderAndNotBuiltIn)
{
    const auto folder = makeTemporaryFolder();
    Options options;
    options.dataDir = folder.string();
    options.passwordIterations = 1000;
    options.logRequests = false;
    options.databasePath = (folder / "db.sqlite3").string();

    // Declared outside the scope so the token outlives the first server.
    std::string token;
    {
        BackendServer first(options);
        ASSERT_GT(first.start(), 0);
        httplib::Client client("127.0.0.1", first.port());
        waitOnlyForHangs(client);
        client.Post("/v1/auth/register", R"({"email":"keep@example.com","password":"correct horse"})",
                    "application/json");
        const auto verified = client.Post(
            "/v1/auth/verify-email",
            json{{"email", "keep@example.com"}, {"code", *first.lastCodeFor("keep@example.com")}}.dump(),
            "application/json");
        token = json::parse(verified->body)["token"];
    }
    // The secret file exists in the data folder after the first server is gone.
    const auto secretFile = folder / "jwt-secret";
    ASSERT_TRUE(std::filesystem::exists(secretFile));
    // Masking with perms::all drops everything but the permission bits, which must be owner read
    // and write only.
    EXPECT_EQ(std::filesystem::status(secretFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A restart keeps accepting tokens it signed before.
    {
        BackendServer second(options);
        ASSERT_GT(second.start(), 0);
        httplib::Client client("127.0.0.1", second.port());
        waitOnlyForHangs(client);
        EXPECT_EQ(client.Get("/v1/ai/usage", {{"Authorization", "Bearer " + token}})->status, 200);
    }
    // Another data folder means another secret.
    {
        // Same database, so the account still exists. The 401 can come only from the secret that
        // lives in the other folder.
        Options elsewhere = options;
        elsewhere.dataDir = (folder / "other").string();
        BackendServer third(elsewhere);
        ASSERT_GT(third.start(), 0);
        httplib::Client client("127.0.0.1", third.port());
        waitOnlyForHangs(client);
        EXPECT_EQ(client.Get("/v1/ai/usage", {{"Authorization", "Bearer " + token}})->status, 401);
    }
    // Removes the database and both secret folders made by this test.
    std::filesystem::remove_all(folder);
}
