// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

// A stand-in for Google on 127.0.0.1 that speaks Google's wire format, for tests (in-process) and
// the demo (tools/google-standin). One Google user with their calendars.
//
// OAuth 2.0 for installed applications:
//   GET  /o/oauth2/v2/auth      the consent page (client_id, loopback redirect_uri, response_type
//                               code, scope, S256 code_challenge, state); "Allow" redirects to the
//                               redirect_uri with code and state, "Deny" with error=access_denied.
//                               setConsent(Approve/Deny) answers at once with that redirect.
//                               A scope Google does not know redirects with error=invalid_scope
//                               and Google's description ("… {valid=[…], invalid=[…]}").
//   POST /token                 authorization_code (PKCE checked) and refresh_token grants; refusals
//                               as {"error", "error_description"} (400 invalid_grant, 401
//                               invalid_client).
//   POST /revoke                the token in the form body (or the query); ends the whole grant.
//   GET  /oauth2/v2/userinfo    {"id", "email", "verified_email"}.
// Calendar API v3 under /calendar/v3 (bearer token, Google's error body
// {"error": {"errors": [{"domain", "reason", "message"}], "code", "message"}}):
//   users/me/calendarList (minAccessRole, maxResults, pageToken), calendars (POST),
//   calendars/{id}/events GET (timeMin, timeMax, singleEvents, orderBy, maxResults, pageToken,
//   privateExtendedProperty) and POST, calendars/{id}/events/{eventId} GET, PUT, PATCH, DELETE,
//   calendars/{id} GET and DELETE. An insert may choose its event's id (base32hex: "a"–"v" and
//   digits, 5 to 1024 of them); an id the calendar holds already, deleted events included,
//   answers 409 "duplicate".
//   Recurring events (RRULE FREQ=DAILY/WEEKLY with COUNT, UNTIL, INTERVAL; EXDATE) are expanded
//   with singleEvents=true; timed events are listed in the calendar zone's offset. Event bodies
//   are validated as Google does (http(s) source.url, IANA timeZone, end after start, integer
//   reminder minutes). Deleted events answer 410 "deleted"; unknown ones 404 "notFound".
// A per-user quota (600 requests a minute by default, sliding window) answers 403
// "rateLimitExceeded" in the "usageLimits" domain. Latency and one-off faults can be injected,
// among them a connection closed after the request was carried out and before its answer (as a
// phone hotspot or a proxy does); every request is logged.
class FakeGoogle
{
public:
    struct Request
    {
        std::string method;
        std::string path;   // decoded
        std::string rawPath; // as sent, before percent-decoding
        std::string query;
        std::multimap<std::string, std::string> params; // decoded query items
        std::string contentType;
        std::string authorization;
        std::string body;
        std::multimap<std::string, std::string> form; // decoded form fields
        int status = 0;                                // what the fake answered

        std::optional<std::string> field(const std::string &name) const;
        std::optional<std::string> param(const std::string &name) const;
    };

    struct Reply
    {
        Reply(int status = 200, std::string body = {}, std::map<std::string, std::string> headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers))
        {
        }
        int status;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    // Google's JSON error body: {"error": {"errors": [{domain, reason, message}], "code", "message"}}.
    static Reply apiError(int status, const std::string &domain, const std::string &reason, const std::string &message);
    // The Calendar API's answers to the failures its error guide lists.
    static Reply backendError(int status = 503);       // 500 or 503, "backendError"
    static Reply rateLimitExceeded(int status = 429);  // 403 or 429, "usageLimits" domain
    static Reply quotaExceeded();                      // 403, "usageLimits" domain
    static Reply forbidden(const std::string &message = "Forbidden"); // 403 without a rate reason
    static Reply insufficientPermissions();            // 403: the grant lacks the calendar scope
    // What Google's front ends answer when a service behind them is down: an HTML page.
    static Reply unavailablePage(int status = 503);
    // The token endpoint's refusal: {"error", "error_description"}.
    static Reply oauthError(int status, const std::string &error, const std::string &description);

    // One injected answer for the next `times` requests whose method matches (empty: any) and
    // whose decoded path starts with `pathPrefix`, after letting `skip` of them through. With
    // `dropConnection` the request is carried out as usual and its connection closed before any
    // answer (`reply` unused).
    struct Fault
    {
        std::string method;
        std::string pathPrefix;
        Reply reply;
        int skip = 0;
        int times = 1;
        bool dropConnection = false;
    };

    enum class Consent { Ask, Approve, Deny };

    struct Options
    {
        int port = 0; // 0: a free port
        std::string clientId = "test-client.apps.googleusercontent.com";
        std::string clientSecret;
        std::string email = "student@example.com";
    };

    FakeGoogle();
    explicit FakeGoogle(Options options);
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle &) = delete;
    FakeGoogle &operator=(const FakeGoogle &) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    std::string tokenUrl() const; // baseUrl() + "/token"
    std::string authUrl() const;  // baseUrl() + "/o/oauth2/v2/auth"
    std::string revokeUrl() const; // baseUrl() + "/revoke"

    // The student's browser on another thread: opens the consent page at `pathAndQuery`, presses
    // "Allow" and follows the redirect (to the loopback listener, which answers on the caller's
    // event loop). Join the thread before the fake goes.
    std::thread allowInBrowser(std::string pathAndQuery) const;

    // What the token request must carry. An empty verifier accepts any.
    void expectClient(std::string clientId, std::string clientSecret);
    // A code known without a consent page (the account sign-in's tests).
    void expectCode(std::string code, std::string codeVerifier);
    void setIdToken(std::string idToken);
    // The next token request gets this reply instead (then normal answers resume).
    void queueReply(Reply reply);

    void setConsent(Consent consent);
    void setUserEmail(std::string email);
    void setAccessTokenLifetime(std::chrono::seconds lifetime);
    void setLatency(std::chrono::milliseconds latency);
    // Requests allowed per sliding window; the window starts empty.
    void setQuota(int requests, std::chrono::milliseconds window);
    void injectFault(Fault fault);
    // The grant as a finished sign-in leaves it: {"access_token", "refresh_token"}.
    std::pair<std::string, std::string> issueTokens();
    // Every access token issued so far stops working (the refresh tokens still do).
    void expireAccessTokens();
    bool isRevoked(const std::string &token) const;

    // The user's calendars. `id` defaults to a made-up group calendar's; a primary calendar's id is
    // its owner's address.
    std::string addCalendar(const std::string &summary, const std::string &timeZone = "UTC",
                            const std::string &accessRole = "owner", const std::string &description = {},
                            const std::string &id = {});
    void removeCalendar(const std::string &calendarId);
    std::vector<std::string> calendarIds() const;
    std::optional<nlohmann::json> calendar(const std::string &calendarId) const;
    // Stores an event as given (an id is made when it has none) and returns its id.
    std::string addEvent(const std::string &calendarId, nlohmann::json event);
    // Marks the event deleted, as the student deleting it in Google Calendar would.
    void deleteEvent(const std::string &calendarId, const std::string &eventId);
    // The calendar's events as stored (deleted ones only when asked).
    std::vector<nlohmann::json> events(const std::string &calendarId, bool includeDeleted = false) const;
    // Two sample calendars for the demo: a multi-day all-day event and a weekly one.
    void addSampleCalendars();

    std::vector<Request> requests() const;
    void clearRequests();
    // How many logged requests had this method and a decoded path starting with the prefix.
    int count(const std::string &method, const std::string &pathPrefix) const;

private:
    struct Calendar
    {
        nlohmann::json resource; // id, summary, description, timeZone, accessRole
        std::vector<nlohmann::json> events;
    };
    struct Grant
    {
        std::string clientId;
        std::string redirectUri;
        std::string challenge;
        std::string scope;
        bool offline = false;
    };

    void dispatch(const httplib::Request &in, httplib::Response &out);
    Request record(const httplib::Request &in) const;
    Reply route(Request &request);
    Reply answerToken(const Request &request);
    Reply answerAuthorization(const Request &request);
    Reply answerConsent(const Request &request);
    Reply answerRevoke(const Request &request);
    Reply answerCalendar(const Request &request, const std::vector<std::string> &segments);
    Reply listCalendars(const Request &request);
    Reply insertCalendar(const Request &request);
    Reply listEvents(const Request &request, Calendar &calendar);
    Reply writeEvent(const Request &request, Calendar &calendar, const std::string *eventId);
    Reply deleteEventReply(Calendar &calendar, const std::string &eventId);
    std::optional<Reply> authorize(const Request &request);
    std::optional<Reply> throttle();
    std::optional<Reply> fault(const Request &request);
    // Whether a drop fault takes this request.
    bool takeDrop(const Request &request);
    // Closes the server's end of the connection the client's port names, without an answer.
    void closeConnection(int peerPort) const;
    std::optional<std::string> validateEvent(const nlohmann::json &event) const;
    nlohmann::json present(const Calendar &calendar, const nlohmann::json &event) const;
    std::vector<nlohmann::json> expand(const Calendar &calendar, const nlohmann::json &event) const;
    std::string newId(const std::string &prefix);
    Calendar *findCalendar(const std::string &id);
    std::string issueAccessToken();

    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<Reply> m_queued;
    std::vector<Fault> m_faults;
    std::string m_code = "test-code";
    std::string m_codeVerifier;
    std::string m_idToken = "header.eyJzdWIiOiIxMjMifQ.signature";
    Consent m_consent = Consent::Ask;
    std::chrono::seconds m_tokenLifetime{3599};
    std::chrono::milliseconds m_latency{0};
    int m_quota = 600;
    std::chrono::milliseconds m_quotaWindow{std::chrono::minutes(1)};
    std::deque<std::chrono::steady_clock::time_point> m_recent;
    uint64_t m_serial = 0;
    std::map<std::string, Grant> m_consentSessions; // session id → what the page was asked
    std::map<std::string, Grant> m_codes;           // issued, unused codes
    std::map<std::string, std::chrono::system_clock::time_point> m_accessTokens; // → expiry
    std::set<std::string> m_refreshTokens;
    std::set<std::string> m_revoked;
    std::vector<Calendar> m_calendars;
};
