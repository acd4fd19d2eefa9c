// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's web sign-in, walked hop by hop with a plain HTTP client: the school sends the
// browser to the identity provider on another loopback host, which posts a one-time ticket back;
// the school then sets an HttpOnly session cookie that the API accepts with a matching CSRF token.
#include "DemoSchoolTestSupport.h"
#include "support/HttpClientWaits.h"

#include <algorithm>
#include <regex>

namespace demoschool::testing {
namespace {

// The exact body every refused API call in this file must return. It is compared as a string, so
// key order and spacing count.
const std::string authorizationRequired =
    R"({"errors":[{"message":"user authorization required"}],"status":"unauthenticated"})";

// Returns capture group 1 of the first match, or an empty string when nothing matches. Callers
// then assert on emptiness rather than on a failed search.
std::string firstMatch(const std::string &text, const std::string &pattern)
{
    std::smatch match;
    const std::regex expression(pattern);
    return std::regex_search(text, match, expression) ? match[1].str() : std::string();
}

// Adds a client for the identity provider, which listens on its own loopback address apart from
// the school's client.
class DemoSchoolSignInTest : public DemoSchoolTest {
protected:
    void SetUp() override
    {
        // Base setup runs first because it starts the server whose identityProviderUrl is read
        // next. The ASSERT ends SetUp before idp is built if the provider did not start.
        DemoSchoolTest::SetUp();
        ASSERT_FALSE(server->identityProviderUrl().empty()) << "the identity provider did not start";
        idp = std::make_unique<httplib::Client>(server->identityProviderUrl());
        waitOnlyForHangs(*idp);
    }

    // Submits the login form; returns the provider's answer.
    httplib::Result submitLogin(const std::string &username, const std::string &password)
    {
        // httplib sends Params form-encoded, as a browser submits the login form.
        return idp->Post("/idp/login", httplib::Params{{"username", username}, {"password", password}});
    }

    // The whole flow; returns the session cookie's value and the dashboard's CSRF token.
    std::pair<std::string, std::string> signIn()
    {
        // EXPECT rather than ASSERT because a gtest ASSERT cannot appear in a function returning a
        // value. On failure the pair comes back with empty strings, which callers assert against.
        const auto answer = submitLogin("student", "student");
        EXPECT_TRUE(answer && answer->status == 200);
        // The ticket is scraped from the hidden field of the answer page, the form a browser would
        // post on to the school.
        const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
        EXPECT_FALSE(ticket.empty());
        const auto callback = client->Post("/login/callback", httplib::Params{{"ticket", ticket}});
        EXPECT_TRUE(callback && callback->status == 302);
        // The regex stops the value at the first ';', dropping attributes such as HttpOnly.
        const std::string cookie = callback->get_header_value("Set-Cookie");
        const std::string session = firstMatch(cookie, "_demo_canvas_session=([^;]+)");
        const auto page = client->Get("/", {{"Cookie", "_demo_canvas_session=" + session}});
        EXPECT_TRUE(page && page->status == 200);
        // The CSRF token is read from a meta tag on the dashboard, which was loaded with the
        // session cookie alone.
        return {session, firstMatch(page->body, R"re(<meta name="csrf-token" content="([^"]+)")re")};
    }

    httplib::Result profile(const httplib::Headers &headers) { return client->Get("/api/v1/users/self/profile", headers); }

    // Client for the identity provider's host. The school's own requests go through the base
    // fixture's client.
    std::unique_ptr<httplib::Client> idp;
};

TEST_F(DemoSchoolSignInTest, LoginGoesThroughTheIdentityProviderAndEndsSignedIn)
{
    const auto login = client->Get("/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 302);
    // Without return_to the redirect carries no query at all.
    EXPECT_EQ(login->get_header_value("Location"), server->identityProviderUrl() + "/idp/login");
    EXPECT_NE(server->identityProviderUrl().find("127.0.0.2"), std::string::npos);

    const auto form = idp->Get("/idp/login");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    EXPECT_NE(form->body.find("name=\"username\""), std::string::npos);
    EXPECT_NE(form->body.find("name=\"password\""), std::string::npos);

    const auto answer = submitLogin("student", "student");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The answer posts the ticket back to the school, not elsewhere.
    EXPECT_NE(answer->body.find("method=\"post\" action=\"" + server->baseUrl() + "/login/callback\""), std::string::npos);
    // The provider sets its own idp_session cookie, separate from the school's session cookie.
    EXPECT_NE(answer->get_header_value("Set-Cookie").find("idp_session="), std::string::npos);
    const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
    ASSERT_FALSE(ticket.empty());

    const auto callback = client->Post("/login/callback", httplib::Params{{"ticket", ticket}});
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 302);
    // Without a RelayState the callback sends the browser to the dashboard root.
    EXPECT_EQ(callback->get_header_value("Location"), server->baseUrl() + "/");
    const std::string setCookie = callback->get_header_value("Set-Cookie");
    // rfind with position 0 checks that the header starts with the session cookie's name.
    EXPECT_EQ(setCookie.rfind("_demo_canvas_session=", 0), 0u) << setCookie;
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    const std::string session = firstMatch(setCookie, "_demo_canvas_session=([^;]+)");
    ASSERT_FALSE(session.empty());

    const auto page = client->Get("/", {{"Cookie", "_demo_canvas_session=" + session}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(firstMatch(page->body, R"re(<meta name="csrf-token" content="([^"]+)")re").empty());
    // The dashboard, reached with the cookie alone, shows the sample user's name.
    EXPECT_NE(page->body.find(server->sample().userName), std::string::npos);

    // Without a session the dashboard sends the browser to sign in.
    const auto anonymous = client->Get("/");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 302);
    EXPECT_EQ(anonymous->get_header_value("Location"), server->baseUrl() + "/login");
}

TEST_F(DemoSchoolSignInTest, WrongCredentialsAndSpentOrUnknownTicketsGetNoSession)
{
    // Three pairs: wrong password, unknown user, both empty. Each gets the form again at status
    // 200 with the error text and no ticket field.
    for (const auto &[user, password] : {std::pair{"student", "wrong"}, {"someone", "student"}, {"", ""}}) {
        SCOPED_TRACE(std::string(user) + "/" + password);
        const auto answer = submitLogin(user, password);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->body.find("Invalid username or password."), std::string::npos);
        EXPECT_EQ(answer->body.find("name=\"ticket\""), std::string::npos);
    }

    const auto answer = submitLogin("student", "student");
    const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
    const auto first = client->Post("/login/callback", httplib::Params{{"ticket", ticket}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 302);
    // Redeemed once above, the ticket and one never issued both get 401 and no cookie, so a ticket
    // signs in only once.
    for (const std::string &reused : {ticket, std::string("ST-made-up")}) {
        const auto again = client->Post("/login/callback", httplib::Params{{"ticket", reused}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 401);
        EXPECT_TRUE(again->get_header_value("Set-Cookie").empty());
    }
}

TEST_F(DemoSchoolSignInTest, ApiAcceptsTheSessionOnlyWithAMatchingCsrfToken)
{
    // Signing in twice gives a second session and token, which the mismatch case below needs.
    const auto [session, csrf] = signIn();
    ASSERT_FALSE(session.empty());
    ASSERT_FALSE(csrf.empty());
    const auto [otherSession, otherCsrf] = signIn();
    EXPECT_NE(session, otherSession) << "sessions are random per sign-in";
    EXPECT_NE(csrf, otherCsrf);

    // other=1 comes before the session cookie, so the server must find its cookie within a list,
    // not just take the first pair.
    const std::string cookie = "other=1; _demo_canvas_session=" + session;
    struct Case {
        const char *name;
        httplib::Headers headers;
        int status;
    };
    // Accepted tokens are the dashboard's CSRF token or the session value itself. A cookie alone,
    // a token alone, another session's token or an unknown session all get 401.
    const std::vector<Case> cases = {
        {"cookie and its csrf token", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}, 200},
        {"cookie and its own value as token", {{"Cookie", cookie}, {"X-CSRF-Token", session}}, 200},
        {"cookie alone", {{"Cookie", cookie}}, 401},
        {"cookie with another session's token", {{"Cookie", cookie}, {"X-CSRF-Token", otherCsrf}}, 401},
        {"token without the cookie", {{"X-CSRF-Token", csrf}}, 401},
        {"made-up session", {{"Cookie", "_demo_canvas_session=abc"}, {"X-CSRF-Token", "abc"}}, 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = profile(c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // Success must name the sample user. Every refusal gets the same body whatever its cause.
        if (c.status == 200)
            EXPECT_EQ(parseBody(result).at("id"), server->sample().userId);
        else
            EXPECT_EQ(result->body, authorizationRequired);
    }

    // An ended session is refused like any other.
    server->endAllWebSessions();
    // endAllWebSessions drops the session on the server, so the pair accepted above is now
    // refused.
    const auto ended = profile({{"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 401);
    EXPECT_EQ(ended->body, authorizationRequired);
}

TEST_F(DemoSchoolSignInTest, FileDownloadsTakeTheSessionCookieAlone)
{
    const auto [session, csrf] = signIn();
    // Dereferenced unchecked, so the sample must hold at least one file not locked for the user.
    const SampleFile &file = *std::find_if(server->sample().files.begin(), server->sample().files.end(),
                                           [](const SampleFile &f) { return !f.lockedForUser; });
    const std::string download = "/files/" + std::to_string(file.id) + "/download?download_frd=1";
    struct Case {
        const char *name;
        httplib::Headers headers;
        int status;
    };
    // Unlike the API, the download accepts the cookie without any X-CSRF-Token header.
    const std::vector<Case> cases = {
        {"signed-in browser", {{"Cookie", "other=1; _demo_canvas_session=" + session}}, 200},
        {"no cookie", {}, 401},
        {"made-up session", {{"Cookie", "_demo_canvas_session=abc"}}, 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = client->Get(download, c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status == 200)
            EXPECT_EQ(result->body, file.bytes);
    }
    server->endAllWebSessions();
    // Once the sessions are ended the same cookie gets 401.
    const auto ended = client->Get(download, {{"Cookie", "_demo_canvas_session=" + session}});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 401);
}

TEST_F(DemoSchoolSignInTest, ThePageThatAskedRidesThroughTheProviderAsRelayState)
{
    // The page holds '?', '&' and '+', so the round trip checks that each survives encoding.
    const std::string page = "/courses/101/assignments/7?show_full=1&x=a+b";
    const auto login = client->Get("/login?return_to=" + httplib::detail::encode_query_param(page));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 302);
    // No cookie on the way out: the provider's cross-site post back would not carry it.
    EXPECT_TRUE(login->get_header_value("Set-Cookie").empty());
    // decode_url with false leaves '+' as '+', which keeps "a+b" equal to the page's own text.
    const std::string location = httplib::detail::decode_url(login->get_header_value("Location"), false);
    ASSERT_EQ(location.rfind(server->identityProviderUrl() + "/idp/login?RelayState=", 0), 0u) << location;
    // The provider URL has no '=', so the first one ends "RelayState" and the rest is the whole
    // page, its own '=' signs included.
    EXPECT_EQ(location.substr(location.find('=') + 1), page);

    // The provider's form keeps it, also after a wrong password, and posts it back with the ticket.
    const std::string hiddenField = "<input type=\"hidden\" name=\"RelayState\" value=\"" +
                                    std::string("/courses/101/assignments/7?show_full=1&amp;x=a+b") + "\">";
    // The hidden field writes '&' as &amp; and leaves '+' as is.
    const auto form = idp->Get("/idp/login?RelayState=" + httplib::detail::encode_query_param(page));
    ASSERT_TRUE(form);
    EXPECT_NE(form->body.find(hiddenField), std::string::npos) << form->body;
    const auto wrong = idp->Post("/idp/login", httplib::Params{{"username", "student"}, {"password", "x"}, {"RelayState", page}});
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->body.find("Invalid username or password."), std::string::npos);
    // A wrong password keeps RelayState in the refreshed form.
    EXPECT_NE(wrong->body.find(hiddenField), std::string::npos);
    const auto answer = idp->Post("/idp/login", httplib::Params{{"username", "student"}, {"password", "student"}, {"RelayState", page}});
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find(hiddenField), std::string::npos) << answer->body;
    const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");

    // The browser posts both back, without any school cookie, and lands on the page that asked.
    const auto callback = client->Post("/login/callback", httplib::Params{{"ticket", ticket}, {"RelayState", page}});
    // The callback posts the ticket and RelayState with no school cookie and redirects to the base
    // URL followed by the page.
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 302);
    EXPECT_EQ(callback->get_header_value("Location"), server->baseUrl() + page);
    EXPECT_NE(callback->get_header_value("Set-Cookie").find("_demo_canvas_session="), std::string::npos);
}

TEST_F(DemoSchoolSignInTest, ARelayStateOffTheSchoolReturnsToTheDashboard)
{
    // The provider echoes what it is given (escaped); the school alone decides where to go.
    const auto form = idp->Get("/idp/login?RelayState=" + httplib::detail::encode_query_param("/\"><script>x</script>"));
    // The provider must escape the echoed value, so the literal script tag never appears in its
    // page.
    ASSERT_TRUE(form);
    EXPECT_EQ(form->body.find("<script>x"), std::string::npos);

    // Each target either leaves this server, holds a backslash or control character, is empty, or
    // does not start with a single slash. All must end on the dashboard.
    const std::string outside[] = {"//evil.example", "https://evil.example/", "/\\evil", "/\t/evil.example",
                                   "/\r\nSet-Cookie: x=1", "evil.example", "", "/login/../x\x7f"};
    for (const std::string &target : outside) {
        SCOPED_TRACE(target);
        // Asked for on the way out: the provider gets no RelayState.
        const auto login = client->Get("/login?return_to=" + httplib::detail::encode_query_param(target));
        ASSERT_TRUE(login);
        // An unacceptable return_to is dropped, so the redirect carries no RelayState query.
        EXPECT_EQ(login->get_header_value("Location"), server->identityProviderUrl() + "/idp/login");
        // Forged into the post back: the ticket still signs in, to the dashboard.
        const auto answer = submitLogin("student", "student");
        const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
        // A fresh ticket with a forged RelayState still signs in; only the destination falls back
        // to the dashboard.
        const auto callback = client->Post("/login/callback", httplib::Params{{"ticket", ticket}, {"RelayState", target}});
        ASSERT_TRUE(callback);
        EXPECT_EQ(callback->status, 302);
        EXPECT_EQ(callback->get_header_value("Location"), server->baseUrl() + "/");
    }

    // Two return addresses are none.
    const auto answer = submitLogin("student", "student");
    const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
    // Two RelayState values in one post: the callback follows neither and goes to the dashboard.
    httplib::Params twice{{"ticket", ticket}, {"RelayState", "/courses/101"}, {"RelayState", "/courses/102"}};
    const auto callback = client->Post("/login/callback", twice);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->get_header_value("Location"), server->baseUrl() + "/");
}

TEST_F(DemoSchoolSignInTest, LogoutEndsTheSession)
{
    const auto [session, csrf] = signIn();
    const httplib::Headers headers{{"Cookie", "_demo_canvas_session=" + session}, {"X-CSRF-Token", csrf}};
    // A GET to /logout with the session and token answers 302. The same headers then get 401 from
    // the API.
    const auto out = client->Get("/logout", headers);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 302);
    const auto after = profile(headers);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
}

// A plain test without the fixture: its own server with custom credentials, which must replace the
// default pair.
TEST(DemoSchoolSignInOptions, UsernameAndPasswordAreSettings)
{
    Options options;
    // fixedToday from the support header, so the sample data matches the fixture's.
    options.today = fixedToday;
    options.username = "jordan";
    options.password = "correct horse";
    DemoSchoolServer server(options);
    // start() must return a positive value before the provider URL is used.
    ASSERT_GT(server.start(), 0);
    httplib::Client idp(server.identityProviderUrl());
    waitOnlyForHangs(idp);
    // Once other credentials are set, the default student/student pair is refused.
    const auto old = idp.Post("/idp/login", httplib::Params{{"username", "student"}, {"password", "student"}});
    ASSERT_TRUE(old);
    EXPECT_NE(old->body.find("Invalid username or password."), std::string::npos);
    const auto good = idp.Post("/idp/login", httplib::Params{{"username", "jordan"}, {"password", "correct horse"}});
    ASSERT_TRUE(good);
    EXPECT_NE(good->body.find("name=\"ticket\""), std::string::npos);
}

} // namespace
} // namespace demoschool::testing
