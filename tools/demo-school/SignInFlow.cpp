// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/SignInFlow.h"

#include "demo-school/CanvasErrorBodies.h"
#include "demo-school/QueryText.h"

namespace demoschool {

namespace {

std::string escapeHtml(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Reply html(int status, std::string body)
{
    Reply reply = Reply::error(status, std::move(body));
    reply.contentType = "text/html; charset=utf-8";
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

Reply redirect(const std::string &location)
{
    Reply reply = html(302, "<html><body>You are being <a href=\"" + escapeHtml(location) + "\">redirected</a>.</body></html>");
    reply.headers.emplace_back("Location", location);
    return reply;
}

constexpr const char *relayStateName = "RelayState";

// A path on this school to return to after sign-in; never another site ("//host", "/\\host").
std::optional<std::string> localReturnPath(const std::optional<std::string> &path)
{
    if (!path || path->empty() || path->front() != '/' || path->starts_with("//") || path->starts_with("/\\"))
        return std::nullopt;
    for (const char c : *path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    return path;
}

std::optional<WebSession> currentSession(const SignInContext &c)
{
    const auto cookies = c.request.header("Cookie");
    if (!cookies)
        return std::nullopt;
    const auto id = cookieValue(*cookies, sessionCookieName);
    return id ? c.sessions.find(*id) : std::nullopt;
}

// The address to return to travels through the provider's form and back with the ticket, as a
// real identity provider carries RelayState: a cookie set on the way out would not come back on
// the provider's cross-site post (SameSite=Lax). The provider passes it on untouched; the school
// checks it on return.
std::string relayStateField(const std::string &relayState)
{
    return relayState.empty() ? std::string()
                              : "<input type=\"hidden\" name=\"" + std::string(relayStateName) + "\" value=\"" +
                                    escapeHtml(relayState) + "\">";
}

std::string onlyValue(const QueryItems &items, std::string_view name)
{
    const auto values = queryValues(items, name);
    return values.size() == 1 ? values.front() : std::string();
}

Reply loginForm(const SignInContext &c, const std::string &message, const std::string &relayState)
{
    std::string body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Demo Identity Provider</title></head><body>"
        "<h1>Sign in to Vemparisto Demo School</h1>";
    if (!message.empty())
        body += "<p id=\"error\" role=\"alert\">" + escapeHtml(message) + "</p>";
    body += "<form id=\"login\" method=\"post\" action=\"" + c.identityProviderOrigin + "/idp/login\">"
            "<label>Username <input id=\"username\" name=\"username\" autocomplete=\"username\"></label>"
            "<label>Password <input id=\"password\" name=\"password\" type=\"password\"></label>"
            + relayStateField(relayState) +
            "<button id=\"submit\" type=\"submit\">Sign In</button></form></body></html>";
    return html(200, body);
}

// What a real identity provider answers after a good login: a page that posts the ticket to the
// school at once (the "POST binding").
Reply postTicketBack(const SignInContext &c, const std::string &ticket, const std::string &relayState)
{
    const std::string action = c.schoolOrigin + "/login/callback";
    return html(200, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signing in…</title></head>"
                     "<body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
                         escapeHtml(action) + "\"><input type=\"hidden\" name=\"ticket\" value=\"" + escapeHtml(ticket) +
                         "\">" + relayStateField(relayState) + "<noscript><button type=\"submit\">Continue</button></noscript></form></body></html>");
}

Reply dashboard(const SignInContext &c, const WebSession &session)
{
    return html(200, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dashboard</title>"
                     "<meta name=\"csrf-token\" content=\"" + escapeHtml(session.csrfToken) + "\"></head>"
                     "<body><h1>Dashboard</h1><p id=\"welcome\">Welcome, " + escapeHtml(c.studentName) +
                         "</p><a href=\"/logout\">Log out</a></body></html>");
}

} // namespace

std::optional<Reply> signInRoute(const SignInContext &c)
{
    const auto &s = c.segments;
    const std::string &method = c.request.method;
    const bool get = method == "GET" || method == "HEAD";

    if (s.empty() && get) {
        if (const auto session = currentSession(c))
            return dashboard(c, *session);
        return redirect(c.schoolOrigin + "/login");
    }
    if (s.size() == 1 && s[0] == "login" && get) {
        const auto returnTo = localReturnPath(c.request.param("return_to"));
        if (currentSession(c))
            return redirect(c.schoolOrigin + returnTo.value_or("/"));
        if (c.identityProviderOrigin.empty())
            return html(503, "<html><body>Sign-in is not available.</body></html>");
        std::string provider = c.identityProviderOrigin + "/idp/login";
        if (returnTo)
            provider += "?" + std::string(relayStateName) + "=" + percentEncode(*returnTo);
        return redirect(provider);
    }
    if (s.size() == 2 && s[0] == "login" && s[1] == "callback" && method == "POST") {
        const QueryItems form = parseQuery(c.request.body);
        const auto tickets = queryValues(form, "ticket");
        const auto session = tickets.size() == 1 ? c.sessions.redeem(tickets.front()) : std::nullopt;
        if (!session)
            return html(401, "<html><body>This sign-in link is no longer valid. <a href=\"/login\">Sign in again</a>.</body></html>");
        // Back to the page that asked for the sign-in, if one did; the post can be forged, so only
        // a path on this school counts.
        const auto returnTo = localReturnPath(onlyValue(form, relayStateName));
        Reply reply = redirect(c.schoolOrigin + returnTo.value_or("/"));
        reply.headers.emplace_back("Set-Cookie", std::string(sessionCookieName) + "=" + session->id +
                                                     "; path=/; HttpOnly; SameSite=Lax");
        return reply;
    }
    if (s.size() == 1 && s[0] == "logout" && get) {
        if (const auto cookies = c.request.header("Cookie"))
            if (const auto id = cookieValue(*cookies, sessionCookieName))
                c.sessions.end(*id);
        Reply reply = redirect(c.schoolOrigin + "/login");
        reply.headers.emplace_back("Set-Cookie", std::string(sessionCookieName) +
                                                     "=; path=/; HttpOnly; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
        return reply;
    }
    return std::nullopt;
}

Reply identityProviderRoute(const SignInContext &c)
{
    const auto &s = c.segments;
    if (!(s.size() == 2 && s[0] == "idp" && s[1] == "login"))
        return html(404, "<html><body>Not found.</body></html>");
    if (c.request.method == "GET" || c.request.method == "HEAD")
        return loginForm(c, "", c.request.param(relayStateName).value_or(""));
    if (c.request.method != "POST")
        return html(405, "<html><body>Method not allowed.</body></html>");

    const QueryItems form = parseQuery(c.request.body);
    const std::string relayState = onlyValue(form, relayStateName);
    const auto usernames = queryValues(form, "username");
    const auto passwords = queryValues(form, "password");
    const bool matches = usernames.size() == 1 && passwords.size() == 1 && usernames.front() == c.options.username &&
                         passwords.front() == c.options.password;
    if (!matches)
        return loginForm(c, "Invalid username or password.", relayState);
    Reply reply = postTicketBack(c, c.sessions.issueTicket(), relayState);
    // The provider's own session; a different host, so never one of the school's cookies.
    reply.headers.emplace_back("Set-Cookie", "idp_session=" + WebSessions::randomToken() + "; path=/; HttpOnly");
    return reply;
}

} // namespace demoschool
