// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeGoogle.h"

#include "FakeGoogleTime.h"
#include "common/StandInServer.h"
#include "support/HttpClientWaits.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using nlohmann::json;

namespace {

// Replaces the four characters that could end an attribute value or open a tag with entities, so
// an error code or email address placed in the generated HTML stays text; single quotes pass
// through unchanged.
std::string escapeHtml(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps only letters, digits and "-", "_", ".", "~" and writes every other byte as "%" plus two
// upper-case hex digits, one escape per byte, so a multi-byte UTF-8 character becomes several
// escapes.
std::string percentEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // High nibble first, then low: for "{" (0x7B) c >> 4 is 7 and c & 15 is 11, giving
            // "%7B".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A 302 with no body and only a Location header; dispatch skips set_content for an empty body, so
// the client gets nothing but the redirect.
FakeGoogle::Reply redirectTo(const std::string &location)
{
    FakeGoogle::Reply reply{302, {}, {}};
    reply.headers["Location"] = location;
    return reply;
}

} // namespace

// OAuth endpoints answer with flat "error" and "error_description" keys, unlike the API endpoints,
// whose errors apiError nests under "error" with a code and a list.
FakeGoogle::Reply FakeGoogle::oauthError(int status, const std::string &error, const std::string &description)
{
    return {status, json{{"error", error}, {"error_description", description}}.dump(), {}};
}

// Looks up a field of a url-encoded body parsed by record; nullopt tells an absent field from an
// empty one, which the redirect_uri check in answerToken depends on.
std::optional<std::string> FakeGoogle::Request::field(const std::string &name) const
{
    const auto it = form.find(name);
    if (it == form.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeGoogle::Request::param(const std::string &name) const
{
    const auto it = params.find(name);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

// Delegates with default-constructed Options, so the port is chosen by the system unless Options
// says otherwise.
FakeGoogle::FakeGoogle() : FakeGoogle(Options{}) {}

FakeGoogle::FakeGoogle(Options options) : m_options(std::move(options)), m_server(std::make_unique<httplib::Server>())
{
    // Route handlers, not a pre-routing one: only they see the request body.
    const auto handler = [this](const httplib::Request &in, httplib::Response &out) { dispatch(in, out); };
    // Catch-all patterns for every method hand each request to dispatch, which does its own
    // routing in route; anything route does not know ends as the HTML 404.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    // Limits each connection to one request, so the server closes the connection after every
    // reply.
    m_server->set_keep_alive_max_count(1);
    // A requested port that cannot be bound leaves m_port at -1; with no port requested, any free
    // loopback port is taken.
    if (m_options.port > 0)
        m_port = m_server->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
    else
        m_port = m_server->bind_to_any_port("127.0.0.1");
    // After a failed bind no serving thread starts, so m_thread stays unjoinable and the
    // destructor only stops the server.
    if (m_port <= 0)
        return;
    m_thread = standin::startServing(*m_server);
}

FakeGoogle::~FakeGoogle()
{
    // Stopping first makes the serving loop return, so the join below can finish.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Plays the user's browser on a new thread that the caller must join or detach: it fetches the
// given address, follows loopback redirects by hand, and on a consent page also follows the link
// with id "allow".
std::thread FakeGoogle::allowInBrowser(std::string pathAndQuery) const
{
    return std::thread([target = std::move(pathAndQuery), port = m_port] {
        // Redirects are followed by hand: httplib's own following sends a redirect that carries
        // Google's "{valid=[…]}" unescaped, which is then no longer an address.
        const auto get = [](int atPort, std::string path) {
            // At most five redirects are followed; a failed request, a non-3xx reply, a missing
            // Location or the sixth reply is returned as it stands.
            for (int hops = 0;; ++hops) {
                httplib::Client client("127.0.0.1", atPort);
                waitOnlyForHangs(client);
                auto reply = client.Get(path);
                if (hops == 5 || !reply || reply->status < 300 || reply->status > 399 || !reply->has_header("Location"))
                    return reply;
                // httplib hands the header over with its escapes decoded: what may not stand in an
                // address is escaped again (an escaped "&" or "=" cannot be told apart any more).
                std::string location;
                // Re-escapes only spaces, quotes, angle and square brackets, braces, "|", "\",
                // "^", "`" and non-ASCII bytes: "{valid=[openid]}" becomes
                // "%7Bvalid=%5Bopenid%5D%7D", while "=" and "&" stay so the query keeps its
                // structure.
                for (const char c : reply->get_header_value("Location")) {
                    static const std::string unsafe = " \"<>[]{}|\\^`";
                    if (unsafe.find(c) != std::string::npos || static_cast<unsigned char>(c) >= 0x80)
                        location += percentEncode(std::string(1, c));
                    else
                        location += c;
                }
                static const std::string local = "http://127.0.0.1:";
                if (!location.starts_with(local))
                    return reply;
                const std::size_t slash = location.find('/', local.size());
                atPort = std::stoi(location.substr(local.size(), slash - local.size()));
                path = slash == std::string::npos ? "/" : location.substr(slash);
            }
        };
        auto page = get(port, target);
        // The consent page is recognised by a 200 reply containing the allow anchor; the href
        // after that anchor is the decide link with allow=1 that answerAuthorization builds.
        if (page && page->status == 200 && page->body.find("id=\"allow\"") != std::string::npos) {
            // Adding 6 skips the six characters of href=" to reach the link itself.
            const auto at = page->body.find("href=\"", page->body.find("id=\"allow\"")) + 6;
            get(port, page->body.substr(at, page->body.find('"', at) - at));
        }
    });
}

std::string FakeGoogle::baseUrl() const
{
    // Built from m_port, so after a failed bind the address carries -1 as its port.
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string FakeGoogle::tokenUrl() const
{
    return baseUrl() + "/token";
}

std::string FakeGoogle::authUrl() const
{
    return baseUrl() + "/o/oauth2/v2/auth";
}

std::string FakeGoogle::revokeUrl() const
{
    return baseUrl() + "/revoke";
}

// Both the authorization page and the token endpoint compare against these; an empty secret makes
// answerToken skip the secret check.
void FakeGoogle::expectClient(std::string clientId, std::string clientSecret)
{
    std::lock_guard lock(m_mutex);
    m_options.clientId = std::move(clientId);
    m_options.clientSecret = std::move(clientSecret);
}

// Sets the fixed code that answerToken accepts when a code was not issued through the consent
// flow; an empty verifier skips the verifier comparison there.
void FakeGoogle::expectCode(std::string code, std::string codeVerifier)
{
    std::lock_guard lock(m_mutex);
    m_code = std::move(code);
    m_codeVerifier = std::move(codeVerifier);
}

void FakeGoogle::setIdToken(std::string idToken)
{
    std::lock_guard lock(m_mutex);
    m_idToken = std::move(idToken);
}

// Queued replies answer /token requests first, one per request in order, before any field is
// checked; no other endpoint takes them.
void FakeGoogle::queueReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::move(reply));
}

// Ask makes answerAuthorization show the consent page; any other value answers the consent at
// once, as allowed only for Approve.
void FakeGoogle::setConsent(Consent consent)
{
    std::lock_guard lock(m_mutex);
    m_consent = consent;
}

void FakeGoogle::setUserEmail(std::string email)
{
    std::lock_guard lock(m_mutex);
    m_options.email = std::move(email);
}

// Applies to access tokens issued afterwards and to the expires_in they report; expiry times
// already stored are not changed.
void FakeGoogle::setAccessTokenLifetime(std::chrono::seconds lifetime)
{
    std::lock_guard lock(m_mutex);
    m_tokenLifetime = lifetime;
}

// The delay is slept at the start of every request, outside the lock, so a slow request does not
// hold up the others.
void FakeGoogle::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_latency = latency;
}

// Configures the sliding window that throttle applies to userinfo and calendar requests: at most
// `requests` accepted within any span of `window`.
void FakeGoogle::setQuota(int requests, std::chrono::milliseconds window)
{
    std::lock_guard lock(m_mutex);
    m_quota = requests;
    m_quotaWindow = window;
    m_recent.clear(); // a new window starts now
}

// Faults are kept in insertion order; fault and takeDrop each act on the first entry of their kind
// that matches a request.
void FakeGoogle::injectFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

std::string FakeGoogle::newId(const std::string &prefix)
{
    // Ids of letters and digits, like Google's event ids; distinct across fakes in one process.
    static std::atomic<uint64_t> process{0};
    // An id is the prefix, this fake's own counter, "x", then a counter shared by all fakes in the
    // process, which starts at 1 and never repeats.
    return prefix + std::to_string(++m_serial) + "x" + std::to_string(++process);
}

// Caller must hold m_mutex; the stored expiry, now plus the current lifetime, is what authorize
// compares with the clock.
std::string FakeGoogle::issueAccessToken()
{
    const std::string token = newId("ya29.a0");
    m_accessTokens[token] = std::chrono::system_clock::now() + m_tokenLifetime;
    return token;
}

// Lets a test start from a signed-in state without the browser flow; the refresh token is accepted
// by answerToken's refresh grant until a revoke clears it.
std::pair<std::string, std::string> FakeGoogle::issueTokens()
{
    std::lock_guard lock(m_mutex);
    const std::string refresh = newId("1//0g");
    m_refreshTokens.insert(refresh);
    return {issueAccessToken(), refresh};
}

// Moves every stored expiry one second into the past, so authorize's strictly-later test fails and
// the next API call gets a 401; refresh tokens keep working.
void FakeGoogle::expireAccessTokens()
{
    std::lock_guard lock(m_mutex);
    for (auto &[token, expiry] : m_accessTokens)
        expiry = std::chrono::system_clock::now() - std::chrono::seconds(1);
}

bool FakeGoogle::isRevoked(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    // Only tokens that were stored when a successful revoke came in are ever listed here.
    return m_revoked.contains(token);
}

std::vector<FakeGoogle::Request> FakeGoogle::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeGoogle::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Matches the method exactly and the decoded path by prefix; dropped requests are recorded too,
// with status 0.
int FakeGoogle::count(const std::string &method, const std::string &pathPrefix) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request &r) {
        return r.method == method && r.path.starts_with(pathPrefix);
    }));
}

// Builds the request the tests inspect: path is httplib's decoded path, rawPath is the
// still-encoded path of the target, which route needs to split calendar ids correctly.
FakeGoogle::Request FakeGoogle::record(const httplib::Request &in) const
{
    Request request;
    request.method = in.method;
    request.path = in.path;
    // Without a target the decoded path stands in, and no query string is recorded.
    request.rawPath = in.target.empty() ? in.path : in.target.substr(0, in.target.find('?'));
    const auto question = in.target.find('?');
    if (question != std::string::npos)
        request.query = in.target.substr(question + 1);
    for (const auto &[name, value] : in.params)
        request.params.emplace(name, value);
    request.contentType = in.get_header_value("Content-Type");
    request.authorization = in.get_header_value("Authorization");
    request.body = in.body;
    // Only url-encoded bodies are parsed into form fields; a JSON body leaves form empty, so field
    // returns nullopt for every name.
    if (request.contentType.starts_with("application/x-www-form-urlencoded")) {
        httplib::Params params;
        httplib::detail::parse_query_text(in.body, params);
        for (const auto &[name, value] : params)
            request.form.emplace(name, value);
    }
    return request;
}

void FakeGoogle::dispatch(const httplib::Request &in, httplib::Response &out)
{
    Request request = record(in);
    std::chrono::milliseconds latency{0};
    {
        std::lock_guard lock(m_mutex);
        latency = m_latency;
    }
    if (latency.count() > 0)
        std::this_thread::sleep_for(latency);
    Reply reply;
    bool drop = false;
    {
        // Dropping, routing and recording happen under one lock, so faults, quota and tokens
        // change in request order and the log stays consistent.
        std::lock_guard lock(m_mutex);
        drop = takeDrop(request);
        // Routing runs even for a dropped request, so its effects (a token issued, a code spent, a
        // quota slot used) still happen; only the reply is lost.
        reply = route(request);
        // Status 0 in the log marks a request whose connection was cut.
        request.status = drop ? 0 : reply.status;
        m_requests.push_back(request);
    }
    if (drop) {
        // The response object is left untouched; shutting the socket ensures the client reads no
        // reply.
        closeConnection(in.remote_port);
        return;
    }
    out.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        out.set_header(name, value);
    if (!reply.body.empty()) {
        // The content type is chosen by sniffing: a body starting with "<!DOCTYPE" goes out as
        // HTML, any other non-empty body as JSON.
        const bool html = reply.body.starts_with("<!DOCTYPE");
        out.set_content(reply.body, html ? "text/html; charset=utf-8" : "application/json; charset=UTF-8");
    }
}

// Caller holds m_mutex. Walks the non-drop faults matching method (empty matches any) and path
// prefix; the first match lets `skip` requests through, then answers `times` requests with its
// reply before being removed.
std::optional<FakeGoogle::Reply> FakeGoogle::fault(const Request &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->dropConnection || (!it->method.empty() && it->method != request.method)
            || !request.path.starts_with(it->pathPrefix))
            continue;
        // A skip on the first matching fault lets the request through at once, so later faults are
        // not tried for it; e.g. skip 1, times 2: the first match passes, the next two get the
        // reply.
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        Reply reply = it->reply;
        // The reply is copied before erasing, because erase invalidates the iterator.
        if (--it->times <= 0)
            m_faults.erase(it);
        return reply;
    }
    return std::nullopt;
}

// The counterpart of fault for faults that cut the connection; fault ignores these entries and
// this ignores the others, so each kind keeps its own skip and times counts.
bool FakeGoogle::takeDrop(const Request &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->dropConnection || (!it->method.empty() && it->method != request.method)
            || !request.path.starts_with(it->pathPrefix))
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        if (--it->times <= 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

void FakeGoogle::closeConnection(int peerPort) const
{
    // The server's socket of this connection is the one bound to our port whose peer is the
    // client's port. A shutdown (not a close: the server still owns the descriptor) ends it with
    // no byte of an answer; the server's own write then fails quietly.
    std::error_code error;
    // Lists this process's open descriptors through Linux's /proc; a listing error ends the loop
    // with nothing shut.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        // Directory entries whose names are not numbers are skipped.
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Descriptors that are not IPv4 sockets fail here, and so does the listening socket, which
        // has no peer.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 || local.sin_family != AF_INET
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        // The first socket matching both ports is shut and the search ends.
        if (ntohs(local.sin_port) == m_port && ntohs(peer.sin_port) == peerPort) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

FakeGoogle::Reply FakeGoogle::route(Request &request)
{
    // Injected faults come first, so they replace even OAuth answers and bypass authorization and
    // throttling.
    if (auto injected = fault(request))
        return *injected;
    if (request.path == "/token" && request.method == "POST")
        return answerToken(request);
    if (request.path == "/o/oauth2/v2/auth" && request.method == "GET")
        return answerAuthorization(request);
    if (request.path == "/o/oauth2/v2/auth/decide" && request.method == "GET")
        return answerConsent(request);
    if (request.path == "/revoke" && request.method == "POST")
        return answerRevoke(request);
    if (request.path == "/oauth2/v2/userinfo" && request.method == "GET") {
        // Authorization is checked before throttling, so a refused token uses up no quota.
        if (auto refused = authorize(request))
            return *refused;
        if (auto throttled = throttle())
            return *throttled;
        return {200, json{{"id", "1234567890"}, {"email", m_options.email}, {"verified_email", true}}.dump(), {}};
    }
    // Matches on rawPath so an encoded id (a "/" written as "%2F" inside a calendar id) still
    // forms a single segment.
    if (request.rawPath.starts_with("/calendar/v3/")) {
        // Ids travel as single percent-encoded segments: split before decoding.
        std::vector<std::string> segments;
        std::string raw = request.rawPath.substr(std::string("/calendar/v3/").size());
        size_t start = 0;
        // Splits on raw slashes and decodes each piece without turning "+" into space:
        // "calendars/a%2Fb/events" gives "calendars", "a/b", "events"; a trailing slash yields a
        // final empty segment.
        while (start <= raw.size()) {
            const size_t slash = raw.find('/', start);
            const std::string piece = raw.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            segments.push_back(httplib::detail::decode_url(piece, false));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        if (auto refused = authorize(request))
            return *refused;
        if (auto throttled = throttle())
            return *throttled;
        return answerCalendar(request, segments);
    }
    // Unknown paths, and known paths with another method, get an HTML 404, which dispatch sends as
    // text/html.
    return {404, "<!DOCTYPE html><html><body>404. That’s an error.</body></html>", {}};
}

// The calendar API's error envelope: "error" holds an "errors" list with one domain/reason/message
// entry, plus code and message, dumped with two-space indentation.
FakeGoogle::Reply FakeGoogle::apiError(int status, const std::string &domain, const std::string &reason,
                                       const std::string &message)
{
    const json error{{"domain", domain}, {"reason", reason}, {"message", message}};
    return {status, json{{"error", {{"errors", json::array({error})}, {"code", status}, {"message", message}}}}.dump(2), {}};
}

FakeGoogle::Reply FakeGoogle::backendError(int status)
{
    return apiError(status, "global", "backendError", "Backend Error");
}

FakeGoogle::Reply FakeGoogle::rateLimitExceeded(int status)
{
    return apiError(status, "usageLimits", "rateLimitExceeded", "Rate Limit Exceeded");
}

FakeGoogle::Reply FakeGoogle::quotaExceeded()
{
    return apiError(403, "usageLimits", "quotaExceeded", "Calendar usage limits exceeded.");
}

FakeGoogle::Reply FakeGoogle::forbidden(const std::string &message)
{
    return apiError(403, "global", "forbidden", message);
}

// Differs from apiError by a top-level message other than the inner one and an added "status" of
// PERMISSION_DENIED.
FakeGoogle::Reply FakeGoogle::insufficientPermissions()
{
    const json error{{"domain", "global"}, {"reason", "insufficientPermissions"}, {"message", "Insufficient Permission"}};
    return {403,
            json{{"error",
                  {{"code", 403},
                   {"message", "Request had insufficient authentication scopes."},
                   {"errors", json::array({error})},
                   {"status", "PERMISSION_DENIED"}}}}
                .dump(2),
            {}};
}

// An HTML page rather than JSON, so dispatch labels it text/html and a client expecting a JSON
// error body gets none.
FakeGoogle::Reply FakeGoogle::unavailablePage(int status)
{
    return {status,
            "<!DOCTYPE html><html lang=en><meta charset=utf-8><title>Error " + std::to_string(status)
                + " (Server Error)!!1</title><p><b>" + std::to_string(status)
                + ".</b> <ins>That’s an error.</ins><p>The service you requested is not available at this time."
                  "<p>Service error -27. <ins>That’s all we know.</ins></html>",
            {}};
}

// Returns nullopt to allow; anything but "Bearer " plus a stored token with a future expiry,
// including missing, unknown, revoked or expired tokens, gets the same 401 with a WWW-Authenticate
// header.
std::optional<FakeGoogle::Reply> FakeGoogle::authorize(const Request &request)
{
    const std::string prefix = "Bearer ";
    if (request.authorization.starts_with(prefix)) {
        const auto it = m_accessTokens.find(request.authorization.substr(prefix.size()));
        if (it != m_accessTokens.end() && it->second > std::chrono::system_clock::now())
            return std::nullopt;
    }
    Reply reply = apiError(401, "global", "authError", "Invalid Credentials");
    reply.headers["WWW-Authenticate"] = "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"";
    return reply;
}

// m_recent holds start times of accepted requests, oldest first; refused requests are not added,
// so they do not extend the window.
std::optional<FakeGoogle::Reply> FakeGoogle::throttle()
{
    const auto now = std::chrono::steady_clock::now();
    // With quota 2 and window 1000 ms, requests at 0, 100 and 500 ms leave the third refused; one
    // at 1000 ms evicts the entry at 0 and is accepted.
    while (!m_recent.empty() && now - m_recent.front() >= m_quotaWindow)
        m_recent.pop_front();
    if (int(m_recent.size()) >= m_quota)
        return rateLimitExceeded(403);
    m_recent.push_back(now);
    return std::nullopt;
}

FakeGoogle::Reply FakeGoogle::answerToken(const Request &request)
{
    // A queued reply is taken before any field is checked, whatever the request carries.
    if (!m_queued.empty()) {
        Reply reply = m_queued.front();
        m_queued.erase(m_queued.begin());
        return reply;
    }
    const auto grantType = request.field("grant_type");
    // A missing client_id compares as unequal and is refused the same way as a wrong one.
    if (request.field("client_id") != m_options.clientId)
        return oauthError(401, "invalid_client", "The OAuth client was not found.");
    if (!m_options.clientSecret.empty() && request.field("client_secret") != m_options.clientSecret)
        return oauthError(401, "invalid_client", "Unauthorized");
    // The refresh grant issues only a new access token with a fixed scope; the refresh token
    // itself stays valid and no new one is returned.
    if (grantType == "refresh_token") {
        const auto refresh = request.field("refresh_token");
        if (!refresh || !m_refreshTokens.contains(*refresh))
            return oauthError(400, "invalid_grant", "Token has been expired or revoked.");
        return {200,
                json{{"access_token", issueAccessToken()},
                     {"expires_in", m_tokenLifetime.count()},
                     {"scope", "https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/userinfo.email"},
                     {"token_type", "Bearer"}}
                    .dump(),
                {}};
    }
    if (grantType != "authorization_code")
        return oauthError(400, "unsupported_grant_type", "Invalid grant_type: " + grantType.value_or(""));
    const auto code = request.field("code").value_or("");
    // Only the presence of redirect_uri is checked here; its value is compared with the grant's
    // below.
    if (!request.field("redirect_uri"))
        return oauthError(400, "invalid_request", "Missing required parameter: redirect_uri");
    const auto issued = m_codes.find(code);
    if (issued != m_codes.end()) {
        const Grant grant = issued->second;
        // The code is removed before the redirect and verifier checks, so a failed exchange still
        // spends it.
        m_codes.erase(issued); // codes are single-use
        if (request.field("redirect_uri") != grant.redirectUri)
            return oauthError(400, "redirect_uri_mismatch", "Bad Request");
        const auto verifier = request.field("code_verifier");
        // The verifier must hash, via SHA-256 and unpadded base64url, to the challenge recorded by
        // answerAuthorization.
        if (!verifier || fakegoogle::base64Url(fakegoogle::sha256(*verifier)) != grant.challenge)
            return oauthError(400, "invalid_grant", "Invalid code verifier.");
        json answer{{"access_token", issueAccessToken()},
                    {"expires_in", m_tokenLifetime.count()},
                    {"scope", grant.scope},
                    {"token_type", "Bearer"},
                    {"id_token", m_idToken}};
        // A refresh token is returned only when the authorization request asked for
        // access_type=offline.
        if (grant.offline) {
            const std::string refresh = newId("1//0g");
            m_refreshTokens.insert(refresh);
            answer["refresh_token"] = refresh;
        }
        return {200, answer.dump(), {}};
    }
    // Fallback for the fixed code set by expectCode; the access token returned is a fixed string
    // that is not stored in m_accessTokens, so authorize does not accept it.
    if (code != m_code)
        return oauthError(400, "invalid_grant", "Malformed auth code.");
    if (!m_codeVerifier.empty() && request.field("code_verifier") != m_codeVerifier)
        return oauthError(400, "invalid_grant", "Invalid code verifier.");
    return {200, json{{"access_token", "ya29.fake-access"},
                      {"expires_in", 3599},
                      {"token_type", "Bearer"},
                      {"scope", "openid email profile"},
                      {"id_token", m_idToken}}
                     .dump(),
            {}};
}

// Errors found before the redirect address is trusted show an HTML error page; only unknown scopes
// are reported by redirecting, and the redirect must be a loopback http address.
FakeGoogle::Reply FakeGoogle::answerAuthorization(const Request &request)
{
    const auto page = [](const std::string &body) {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in - Google Accounts</title>"
               "<style>body{font-family:sans-serif;max-width:28em;margin:4em auto}a{display:inline-block;"
               "margin:0.5em;padding:0.6em 1.2em;border-radius:4px;text-decoration:none}"
               "#allow{background:#1a73e8;color:white}#deny{border:1px solid #999;color:#333}</style></head><body>"
               + body + "</body></html>";
    };
    const auto refuse = [&](const std::string &error) {
        return Reply{400, page("<h1>Access blocked: Authorization Error</h1><p>Error 400: " + escapeHtml(error) + "</p>"), {}};
    };
    Grant grant;
    grant.clientId = request.param("client_id").value_or("");
    grant.redirectUri = request.param("redirect_uri").value_or("");
    grant.challenge = request.param("code_challenge").value_or("");
    grant.scope = request.param("scope").value_or("");
    // Offline access needs access_type to be exactly "offline".
    grant.offline = request.param("access_type") == "offline";
    if (grant.clientId != m_options.clientId)
        return refuse("invalid_client");
    if (!grant.redirectUri.starts_with("http://127.0.0.1:") && !grant.redirectUri.starts_with("http://localhost:"))
        return refuse("redirect_uri_mismatch");
    if (request.param("response_type") != "code" || grant.scope.empty())
        return refuse("invalid_request");
    if (request.param("code_challenge_method") != "S256" || grant.challenge.empty())
        return refuse("invalid_request");
    // A scope Google does not know goes back to the redirect address, with Google's lists of the
    // valid and the invalid ones in its description.
    static const std::set<std::string> knownScopes{"openid",
                                                   "email",
                                                   "profile",
                                                   "https://www.googleapis.com/auth/calendar",
                                                   "https://www.googleapis.com/auth/calendar.readonly",
                                                   "https://www.googleapis.com/auth/calendar.events",
                                                   "https://www.googleapis.com/auth/calendar.events.readonly",
                                                   "https://www.googleapis.com/auth/userinfo.email",
                                                   "https://www.googleapis.com/auth/userinfo.profile"};
    std::string valid, invalid;
    std::istringstream scopes(grant.scope);
    // Scopes are split on whitespace: "openid bogus email" gives valid "openid, email" and invalid
    // "bogus".
    for (std::string scope; scopes >> scope;) {
        std::string &list = knownScopes.contains(scope) ? valid : invalid;
        list += (list.empty() ? "" : ", ") + scope;
    }
    if (!invalid.empty()) {
        // The error parameters are appended with "&" when the redirect address already has a
        // query, otherwise with "?".
        const std::string separator = grant.redirectUri.find('?') == std::string::npos ? "?" : "&";
        return redirectTo(grant.redirectUri + separator + "error=invalid_scope&error_description="
                          + percentEncode("Some requested scopes were invalid. {valid=[" + valid + "], invalid=[" + invalid + "]}")
                          + "&state=" + percentEncode(request.param("state").value_or("")));
    }
    const std::string session = newId("s");
    m_consentSessions[session] = grant;
    // The state is handed back untouched, like Google does.
    const std::string state = request.param("state").value_or("");
    m_consentSessions[session].clientId = grant.clientId;
    // For Approve or Deny the page is skipped: a synthetic decide request for the new session goes
    // straight to answerConsent, so the reply is already the final redirect.
    if (m_consent != Consent::Ask) {
        Request decision = request;
        decision.params = {{"session", session}, {"state", state}, {"allow", m_consent == Consent::Approve ? "1" : "0"}};
        return answerConsent(decision);
    }
    // Both links carry the session and the escaped state; allowInBrowser follows the one with id
    // "allow".
    const std::string base = "/o/oauth2/v2/auth/decide?session=" + session + "&state=" + percentEncode(state);
    return {200,
            page("<h1>Vemparisto wants to access your Google Account</h1><p>" + escapeHtml(m_options.email)
                 + "</p><p>This will allow Vemparisto to see, edit, share and permanently delete all the calendars "
                   "you can access using Google Calendar, and to see your primary Google Account email address.</p>"
                 + "<a id=\"deny\" href=\"" + base + "&allow=0\">Cancel</a><a id=\"allow\" href=\"" + base
                 + "&allow=1\">Allow</a>"),
            {}};
}

FakeGoogle::Reply FakeGoogle::answerConsent(const Request &request)
{
    // Sessions are single-use: an unknown or already used session gets the expired page.
    const auto it = m_consentSessions.find(request.param("session").value_or(""));
    if (it == m_consentSessions.end())
        return {400, "<!DOCTYPE html><html><body>This sign-in has expired.</body></html>", {}};
    const Grant grant = it->second;
    m_consentSessions.erase(it);
    const std::string state = request.param("state").value_or("");
    const std::string separator = grant.redirectUri.find('?') == std::string::npos ? "?" : "&";
    // Any allow value other than "1" counts as a refusal and redirects with access_denied.
    if (request.param("allow") != "1")
        return redirectTo(grant.redirectUri + separator + "error=access_denied&state=" + percentEncode(state));
    const std::string code = newId("4/0A");
    // The new code keeps the grant, so answerToken can check the redirect address and verifier
    // against it later.
    m_codes[code] = grant;
    return redirectTo(grant.redirectUri + separator + "state=" + percentEncode(state) + "&code=" + percentEncode(code)
                      + "&scope=" + percentEncode(grant.scope));
}

FakeGoogle::Reply FakeGoogle::answerRevoke(const Request &request)
{
    // The token is read from the form body, or from the query when the body has none.
    const std::string token = request.field("token").value_or(request.param("token").value_or(""));
    const bool known = m_accessTokens.contains(token) || m_refreshTokens.contains(token);
    if (!known)
        return oauthError(400, "invalid_token", "Token expired or revoked");
    // Revoking either token ends the whole grant; the fake has one user, so every token goes.
    for (const auto &[access, expiry] : m_accessTokens)
        m_revoked.insert(access);
    for (const auto &refresh : m_refreshTokens)
        m_revoked.insert(refresh);
    // Clearing both sets makes authorize refuse every earlier access token and the refresh grant
    // fail.
    m_accessTokens.clear();
    m_refreshTokens.clear();
    return {200, "{}", {}};
}

// Caller holds m_mutex; a linear search by id that returns the first match.
FakeGoogle::Calendar *FakeGoogle::findCalendar(const std::string &id)
{
    for (auto &calendar : m_calendars) {
        if (calendar.resource["id"] == id)
            return &calendar;
    }
    return nullptr;
}

std::string FakeGoogle::addCalendar(const std::string &summary, const std::string &timeZone, const std::string &accessRole,
                                    const std::string &description, const std::string &chosenId)
{
    std::lock_guard lock(m_mutex);
    Calendar calendar;
    // A chosen id is used as given, even one already in use; lookups then find the first calendar
    // with it.
    const std::string id = chosenId.empty() ? newId("c") + "@group.calendar.google.com" : chosenId;
    calendar.resource = {{"kind", "calendar#calendarListEntry"}, {"id", id}, {"summary", summary},
                         {"timeZone", timeZone}, {"accessRole", accessRole}};
    // The description key is left out entirely when empty.
    if (!description.empty())
        calendar.resource["description"] = description;
    m_calendars.push_back(std::move(calendar));
    return id;
}

void FakeGoogle::removeCalendar(const std::string &calendarId)
{
    std::lock_guard lock(m_mutex);
    // Removes every calendar with that id, its events with it.
    std::erase_if(m_calendars, [&](const Calendar &c) { return c.resource["id"] == calendarId; });
}

std::vector<std::string> FakeGoogle::calendarIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto &calendar : m_calendars)
        ids.push_back(calendar.resource["id"]);
    return ids;
}

std::optional<json> FakeGoogle::calendar(const std::string &calendarId) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &calendar : m_calendars) {
        if (calendar.resource["id"] == calendarId)
            return calendar.resource;
    }
    return std::nullopt;
}

std::string FakeGoogle::addEvent(const std::string &calendarId, json event)
{
    std::lock_guard lock(m_mutex);
    Calendar *calendar = findCalendar(calendarId);
    if (!calendar)
        return {};
    // A caller-given id is kept; the status is always set to confirmed, replacing any given one.
    if (!event.contains("id"))
        event["id"] = newId("e");
    event["status"] = "confirmed";
    calendar->events.push_back(event);
    return event["id"];
}

// A soft delete: each event with that id is marked cancelled and stays stored, visible through
// events with includeDeleted.
void FakeGoogle::deleteEvent(const std::string &calendarId, const std::string &eventId)
{
    std::lock_guard lock(m_mutex);
    if (Calendar *calendar = findCalendar(calendarId)) {
        for (auto &event : calendar->events) {
            if (event["id"] == eventId)
                event["status"] = "cancelled";
        }
    }
}

std::vector<json> FakeGoogle::events(const std::string &calendarId, bool includeDeleted) const
{
    std::lock_guard lock(m_mutex);
    std::vector<json> out;
    for (const auto &calendar : m_calendars) {
        if (calendar.resource["id"] != calendarId)
            continue;
        for (const auto &event : calendar.events) {
            // Events without a status count as live.
            if (includeDeleted || event.value("status", "") != "cancelled")
                out.push_back(event);
        }
    }
    return out;
}

void FakeGoogle::addSampleCalendars()
{
    // Dates near today, so the demo's calendar tab shows them in the current month.
    const auto now = std::chrono::system_clock::now();
    // Whole days since the epoch by integer division of hours, so "today" is the current date in
    // UTC.
    const int64_t today = std::chrono::duration_cast<std::chrono::hours>(now.time_since_epoch()).count() / 24;
    const std::string personal = addCalendar("Personal", "America/Los_Angeles");
    addEvent(personal, {{"summary", "Family trip"},
                        {"location", "Lake Tahoe"},
                        {"start", {{"date", fakegoogle::formatDate(today + 3)}}},
                        {"end", {{"date", fakegoogle::formatDate(today + 6)}}}});
    const std::string club = addCalendar("Chess club", "Europe/Berlin");
    addEvent(club, {{"summary", "Chess practice"},
                    {"location", "Room 12"},
                    {"start", {{"dateTime", fakegoogle::formatDateTime((today - 14) * 86400 + 17 * 3600, 0)},
                               {"timeZone", "Europe/Berlin"}}},
                    {"end", {{"dateTime", fakegoogle::formatDateTime((today - 14) * 86400 + 19 * 3600, 0)},
                             {"timeZone", "Europe/Berlin"}}},
                    {"recurrence", json::array({"RRULE:FREQ=WEEKLY;COUNT=12"})}});
    // A read-only calendar with no events.
    addCalendar("Holidays in United States", "America/New_York", "reader");
}
