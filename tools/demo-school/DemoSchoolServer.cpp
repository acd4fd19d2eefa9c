// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/DemoSchoolServer.h"

#include "demo-school/ApiRoutes.h"
#include "demo-school/CanvasErrorBodies.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/Credentials.h"
#include "demo-school/DemoClock.h"
#include "demo-school/OAuthTokens.h"
#include "demo-school/Pagination.h"
#include "demo-school/QueryText.h"
#include "demo-school/RailsJson.h"
#include "demo-school/FileHost.h"
#include "demo-school/RequestBudget.h"
#include "demo-school/SampleSchool.h"
#include "demo-school/CoursePages.h"
#include "demo-school/SignInFlow.h"
#include "demo-school/WebSessions.h"

#include "common/StandInServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace demoschool {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The lengths are compared first, so std::equal never reads past b; the bytes go through
    // unsigned char before tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// httplib adds these to the request's headers itself; they were never sent by the client.
bool isServerAddedHeader(const std::string &name)
{
    // record() drops these, so the recorded headers and credential checks see only what the client
    // sent.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A Host header is used to build absolute addresses, so only plain host[:port] text is taken.
bool isPlainHost(const std::string &host)
{
    // Only letters, digits, '.', '-', ':' and brackets for IPv6 literals are allowed, in under 256
    // characters; anything else, such as a slash or a space, makes handle() use ownDomain()
    // instead.
    return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// A number as Ruby's Float#to_s writes it in Canvas's throttle headers ("600.0", "12.5").
std::string rubyFloat(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    std::string text = buffer;
    // The value is printed with three decimals, and trailing zeros are dropped but one digit is
    // kept after the point: 600 becomes "600.000", then "600.0"; 12.5 becomes "12.500", then
    // "12.5"; 0.0004 becomes "0.000", then "0.0".
    while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();
    // A tiny negative remainder prints as "-0.000", which trims to "-0.0" and is then shown as
    // "0.0".
    return text == "-0.0" ? "0.0" : text;
}

// Canvas's throttle answer: plain text, the budget that is left, no request cost.
Reply throttledReply(double remaining)
{
    Reply reply = Reply::text(403, errorbody::rateLimitExceeded);
    reply.headers.emplace_back("X-Rate-Limit-Remaining", rubyFloat(remaining));
    return reply;
}

// API requests spend the request budget; the public school directory does not.
bool spendsBudget(const std::vector<std::string> &segments)
{
    // For example, /api/v1/courses/5 spends budget, /api/v1/accounts/search does not, and /login
    // or /courses/5 pages never do.
    return segments.size() >= 2 && segments[0] == "api" && segments[1] == "v1"
        && !(segments.size() >= 4 && segments[2] == "accounts" && segments[3] == "search");
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    // Header names match without regard to case, and the first header with the name wins.
    for (const auto &[key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const
{
    // Unlike headers, parameter names match exactly, and the first occurrence wins.
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return std::nullopt;
}

// Member order matters here: overlay reads school and options, and tokens, budget and fileHost
// take clock (fileHost also takes fileFaults), all of which are declared and so built before them.
struct DemoSchoolServer::Impl {
    Options options;
    SampleSchool school;
    httplib::Server server;
    std::thread thread;
    std::string host;
    int port = 0;

    mutable std::mutex mutex;   // guards faults, recorded, redirectOrigin
    std::string redirectOrigin;
    std::map<std::string, Fault> faults;
    std::vector<RecordedRequest> recorded;

    WebSessions sessions;
    // This uses the same date rule as school in the constructor, so the overlay and the sample
    // records agree on "today".
    ContentOverlay overlay{school, CalendarDate::parse(options.today).value_or(CalendarDate::todayUtc())};
    bool sessionsInFile = false;
    DemoClock clock;
    OAuthTokens tokens{clock};
    RequestBudget budget{clock, {}};
    std::atomic<bool> refreshRefused{false};
    std::atomic<int> throttled{0};
    FileFaults fileFaults;
    FileHost fileHost{clock, fileFaults};
    std::atomic<bool> fileHostOn{false};
    httplib::Server idpServer;
    std::thread idpThread;
    int idpPort = 0;

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    // The throttle, the file-host switch and the session file are applied before start(), so the
    // first request already sees them.
    explicit Impl(Options o)
        : options(std::move(o)),
          school(CalendarDate::parse(options.today).value_or(CalendarDate::todayUtc())),
          redirectOrigin(options.downloadRedirectOrigin)
    {
        budget.setSettings(options.throttle);
        fileHostOn = options.fileHost;
        if (!options.sessionsFile.empty())
            sessionsInFile = sessions.keepInFile(options.sessionsFile);
    }

    std::string baseUrl() const
    {
        const bool ipv6 = host.find(':') != std::string::npos;
        return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }

    std::string ownDomain() const
    {
        const bool ipv6 = host.find(':') != std::string::npos;
        return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }

    static RecordedRequest record(const httplib::Request &req)
    {
        RecordedRequest r;
        r.method = req.method;
        // The raw target keeps the query and its original encoding; the path is the fallback when
        // the target is empty. Only the first '?' splits the two.
        const std::string &target = req.target.empty() ? req.path : req.target;
        const size_t question = target.find('?');
        r.path = target.substr(0, question);
        if (question != std::string::npos)
            r.query = target.substr(question + 1);
        r.params = parseQuery(r.query);
        for (const auto &[name, value] : req.headers)
            if (!isServerAddedHeader(name))
                r.headers.emplace_back(name, value);
        r.body = req.body;
        r.receivedAt = std::chrono::steady_clock::now();
        return r;
    }

    std::string identityProviderUrl() const
    {
        // The result is empty while the identity provider is not running, because idpPort is reset
        // to 0 in stop().
        return idpPort > 0 ? "http://" + options.identityProviderHost + ":" + std::to_string(idpPort) : std::string();
    }

    // The fault's headers are set after the reply's own, so they reach the client alongside or
    // over them.
    static void replyWith(httplib::Response &res, const Reply &reply, const std::optional<Fault> &fault = std::nullopt)
    {
        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        if (fault)
            for (const auto &[name, value] : fault->headers)
                res.set_header(name, value);
        res.set_content(reply.body, reply.contentType);
    }

    void handleIdentityProvider(const httplib::Request &req, httplib::Response &res)
    {
        // Identity-provider requests go into the same recorded list as school requests, so
        // requests() shows the whole sign-in exchange.
        const RecordedRequest request = record(req);
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
        }
        res.set_header("Connection", "close");
        const std::vector<std::string> segments = pathSegments(request.path);
        const SignInContext signIn{options, request, segments, sessions, baseUrl(), identityProviderUrl(),
                                   school.summary().userName};
        replyWith(res, identityProviderRoute(signIn));
    }

    // "POST /demo/request-budget?bucket=100&refill=2[&cost=1]": the throttle changes while clients
    // run (what each has spent stays spent). Only for this machine: it is the demo's own knob.
    Reply budgetControl(const RecordedRequest &request, const std::string &peer)
    {
        // The peer must be IPv4 loopback, IPv6 loopback or IPv4-mapped loopback; every other peer
        // gets the 403 before any parameter is read.
        const bool loopback = peer.rfind("127.", 0) == 0 || peer == "::1" || peer.rfind("::ffff:127.", 0) == 0;
        if (!loopback)
            return Reply::error(403, errorbody::forStatus(403));
        // Query parameters come first and then the form body, so a body value is applied after a
        // query value of the same name.
        std::vector<std::pair<std::string, std::string>> items = request.params;
        const auto form = parseQuery(request.body);
        items.insert(items.end(), form.begin(), form.end());
        ThrottleSettings settings = budget.settings();
        for (const auto &[name, value] : items) {
            const auto number = positiveNumber(value);
            // One bad name or a non-positive value rejects the whole request, and because adjust()
            // only runs after the loop, nothing is changed.
            if (!number || (name != "bucket" && name != "refill" && name != "cost"))
                return Reply::error(400, R"({"errors":[{"message":"bucket, refill and cost want numbers above 0"}]})");
            if (name == "bucket")
                settings = ThrottleSettings::bucket(*number, settings.requestCost, settings.outflowPerSecond);
            else if (name == "refill")
                settings.outflowPerSecond = *number;
            else
                settings.requestCost = *number;
            // Any accepted item turns throttling on; a request with no items only reports the
            // current settings.
            settings.enabled = true;
        }
        budget.adjust(settings);
        return Reply::json({{"bucket", settings.highWater},
                            {"refill", settings.outflowPerSecond},
                            {"cost", settings.requestCost},
                            {"enabled", settings.enabled}});
    }

    // What Canvas answers, to a student it let in, about files a test has it refuse: their records
    // and bytes are refused with Canvas's bodies, and the course's file list leaves them out.
    void refuseFiles(const std::vector<std::string> &segments, Reply &reply) const
    {
        // Only successful answers are rewritten, so a refusal never hides an earlier error.
        if (reply.status != 200)
            return;
        const size_t n = segments.size();
        const bool api = n >= 3 && segments[0] == "api" && segments[1] == "v1";
        if (api && n == 5 && segments[2] == "courses" && segments[4] == "files" && reply.list) {
            // Refused files are dropped from the course file list; an entry without an integer
            // "id" is kept.
            std::erase_if(*reply.list, [&](const Json &file) {
                return file.contains("id") && file["id"].is_number_integer()
                       && fileFaults.refusal(file["id"].get<std::int64_t>());
            });
            return;
        }
        std::optional<std::int64_t> fileId;
        // Three paths name one file: /api/v1/files/:id, /api/v1/courses/:cid/files/:id and
        // /files/:id/download.
        if (api && n == 4 && segments[2] == "files")
            fileId = pathId(segments[3]);
        else if (api && n == 6 && segments[2] == "courses" && segments[4] == "files")
            fileId = pathId(segments[5]);
        else if (n == 3 && segments[0] == "files" && segments[2] == "download")
            fileId = pathId(segments[1]);
        const auto refusal = fileId ? fileFaults.refusal(*fileId) : std::nullopt;
        if (!refusal)
            return;
        // An unpublished file answers 401 "not authorized", and any other refusal answers 404.
        reply = *refusal == FileRefusal::unpublished ? Reply::error(401, errorbody::notAuthorized)
                                                     : Reply::error(404, errorbody::notFound);
    }

    // Takes one use of the fault registered for this path, if any.
    std::optional<Fault> takeFault(const std::string &rawPath)
    {
        std::lock_guard lock(mutex);
        // The path is looked up exactly as sent first, then percent-decoded, so a fault registered
        // under either spelling applies.
        auto it = faults.find(rawPath);
        if (it == faults.end())
            it = faults.find(percentDecode(rawPath, false));
        if (it == faults.end())
            return std::nullopt;
        Fault fault = it->second;
        // A positive count is used up one request at a time and the entry is erased at zero; a
        // negative count is never decremented, so that fault stays until cleared.
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        return fault;
    }

    // Waits out an injected delay, but gives up at once when the server stops.
    void waitFor(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(stopMutex);
        // The predicate ends the wait as soon as stop() sets stopping and notifies, and it also
        // covers a stop that came before the wait began.
        stopSignal.wait_for(lock, delay, [this] { return stopping; });
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        // The request is recorded before any fault, throttle or credential check, so refused and
        // delayed requests also appear in requests().
        const RecordedRequest request = record(req);
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
        }
        // The fault is taken once per request, at the start, so a counted fault is used up even if
        // the answer is later a throttle.
        const auto fault = takeFault(request.path);
        const auto hostHeader = request.header("Host");
        const std::string domain = hostHeader && isPlainHost(*hostHeader) ? *hostHeader : ownDomain();
        const std::string origin = "http://" + domain;

        if (fault && fault->delay.count() > 0)
            waitFor(fault->delay);
        // Every answer closes its connection, so stopping never waits for an idle keep-alive client.
        res.set_header("Connection", "close");
        if (fault && fault->throttle) {
            ++throttled;
            // An injected throttle answers with 0 remaining and does not touch the real budget.
            replyWith(res, throttledReply(0.0), fault);
            return;
        }
        const std::vector<std::string> segments = pathSegments(request.path);
        // The budget knob is handled before the budget is checked, so it still works when the
        // budget is exhausted.
        if (request.method == "POST" && request.path == "/demo/request-budget") {
            replyWith(res, budgetControl(request, req.remote_addr));
            return;
        }

        // The request budget, as Canvas's throttle keeps it: per token, spent by every API request
        // it lets in, whatever the answer.
        std::optional<std::string> budgetClient;
        const ThrottleSettings throttle = budget.settings();
        // Only accepted API requests are charged; a request with missing or bad credentials costs
        // nothing and gets its 401 from the route.
        if (throttle.enabled && spendsBudget(segments)
            && checkCredentials(request, options, &sessions, &tokens) == Credentials::accepted) {
            budgetClient = budgetOwner(request);
            // begin() only admits the request; the cost is charged by finish() in spend, after the
            // answer is built, whatever its status.
            const RequestBudget::Admission admission = budget.begin(*budgetClient);
            if (!admission.allowed) {
                ++throttled;
                replyWith(res, throttledReply(admission.remaining), fault);
                return;
            }
        }
        const auto spend = [&](std::vector<std::pair<std::string, std::string>> &headers) {
            if (!budgetClient)
                return;
            const double remaining = budget.finish(*budgetClient, throttle.requestCost);
            headers.emplace_back("X-Request-Cost", rubyFloat(throttle.requestCost));
            headers.emplace_back("X-Rate-Limit-Remaining", rubyFloat(remaining));
        };

        if (fault && fault->status != 0) {
            // 204 and 304 carry no body; any other status gets the fault's body or a default error
            // body for that status.
            const bool bodyless = fault->status == 204 || fault->status == 304;
            res.status = fault->status;
            if (!bodyless) {
                const std::string body = fault->body.empty() ? errorbody::forStatus(fault->status) : fault->body;
                // The content type follows whether the body parses as JSON; parsing without
                // exceptions marks a failure as discarded instead of throwing.
                const bool isJson = !nlohmann::json::parse(body, nullptr, false).is_discarded();
                res.set_content(body, isJson ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
            }
            if (fault->rawLinkHeader)
                res.set_header("Link", *fault->rawLinkHeader);
            std::vector<std::pair<std::string, std::string>> headers;
            spend(headers);
            headers.insert(headers.end(), fault->headers.begin(), fault->headers.end());
            for (const auto &[name, value] : headers)
                res.set_header(name, value);
            return;
        }

        std::string redirectOrigin;
        {
            std::lock_guard lock(mutex);
            // An origin set with setDownloadRedirectOrigin overrides the origin of the request,
            // which is the default.
            redirectOrigin = this->redirectOrigin.empty() ? origin : this->redirectOrigin;
        }
        // The order of routes is token endpoint, sign-in pages, course pages, then the API route;
        // the first to claim the request answers it.
        if (request.method == "POST" && request.path == "/login/oauth2/token") {
            const TokenRouteContext tokenContext{options, request, tokens, school.studentId(),
                                                 school.summary().userName, refreshRefused.load()};
            replyWith(res, tokenRoute(tokenContext), fault);
            return;
        }
        const SignInContext signIn{options, request, segments, sessions, origin, identityProviderUrl(),
                                   school.summary().userName};
        std::optional<Reply> signInReply = signInRoute(signIn);
        if (signInReply) {
            replyWith(res, *signInReply, fault);
            return;
        }
        if (auto page = coursePageRoute(CoursePageContext{school, request, segments, sessions, origin, &overlay})) {
            // Page bodies come from the sample records, whose links name the school's origin.
            replaceAll(page->body, originPlaceholder, origin);
            replyWith(res, *page, fault);
            return;
        }

        const RouteContext context{school, options, request, segments, domain, redirectOrigin, &sessions, &overlay, &tokens};
        Reply reply = route(context);
        refuseFiles(segments, reply);
        // A download is a successful /files/:id/download; a route error (404, 401 and so on) is
        // left as it is.
        const bool download = reply.status == 200 && segments.size() == 3 && segments[0] == "files"
                              && segments[2] == "download";
        // Without the file store, the school's own download address answers as a test says.
        if (download && !fileHostOn) {
            const std::int64_t fileId = std::stoll(segments[1]);
            // A failure injected for this file replaces the bytes; otherwise a held file blocks
            // this handler thread until it is released.
            if (const auto status = fileFaults.failure(fileId)) {
                reply = Reply::error(*status, errorbody::forStatus(*status));
            } else {
                fileFaults.waitWhileHeld(fileId);
            }
        }
        // Canvas hands the bytes of a download to its file store: the answer is a redirect there.
        if (fileHostOn && download) {
            std::string filename = "download";
            for (const auto &[name, value] : reply.headers)
                if (name == "Content-Disposition" && value.find("filename=\"") != std::string::npos) {
                    // The name is the text after the 10 characters of `filename="` up to the next
                    // quote: `attachment; filename="notes.pdf"` gives "notes.pdf". Without that
                    // header the name stays "download".
                    const size_t start = value.find("filename=\"") + 10;
                    filename = value.substr(start, value.find('"', start) - start);
                }
            const std::int64_t fileId = std::stoll(segments[1]);
            // The bytes move into the file store; the client gets a 302 to the returned location
            // with a small HTML body, and that store then serves the file.
            const std::string location = fileHost.hand(fileId, filename, std::move(reply.body), reply.contentType);
            reply = Reply{};
            reply.status = 302;
            reply.contentType = "text/html; charset=utf-8";
            reply.body = "<html><body>You are being <a href=\"" + location + "\">redirected</a>.</body></html>";
            reply.headers.emplace_back("Location", location);
        }

        std::string linkHeader;
        // Only list replies are paged, by bookmark or by page number as the route chose; a fault
        // can change the host of the "next" link or make it point to itself.
        if (reply.list) {
            LinkTweaks tweaks;
            if (fault) {
                tweaks.nextOrigin = fault->nextLinkHost;
                tweaks.selfReferencingNext = fault->selfReferencingNext;
            }
            PageWindow window = reply.bookmarked
                                    ? paginateByBookmark(*reply.list, request.params, origin, request.path, tweaks)
                                    : paginate(*reply.list, request.params, origin, request.path, tweaks);
            reply.body = railsDump(window.items);
            linkHeader = std::move(window.linkHeader);
        }
        spend(reply.headers);
        // A raw Link header from a fault replaces the computed pagination links.
        if (fault && fault->rawLinkHeader)
            linkHeader = *fault->rawLinkHeader;
        // The prefix is added only to successful answers, so error bodies stay readable JSON.
        if (fault && fault->badJson && reply.status >= 200 && reply.status < 300)
            reply.body = "while(1);" + reply.body;   // Canvas's anti-hijacking prefix: not JSON
        // The placeholder is replaced after paging and serialising, so links written by the sample
        // records name the origin the client used.
        replaceAll(reply.body, originPlaceholder, origin);

        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        if (fault)
            for (const auto &[name, value] : fault->headers)
                res.set_header(name, value);
        if (!linkHeader.empty())
            res.set_header("Link", linkHeader);
        res.set_content(reply.body, reply.contentType);
    }
};

DemoSchoolServer::DemoSchoolServer(Options options) : d(std::make_unique<Impl>(std::move(options)))
{
    // One handler serves every method; the routes inside decide what each method and path means.
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Patch(".*", handler);
    d->server.Delete(".*", handler);
    d->server.Options(".*", handler);
    // The short keep-alive timeout and "Connection: close" together stop idle clients from
    // delaying stop().
    d->server.set_keep_alive_timeout(1);
    // httplib shares ports by default (SO_REUSEPORT): a second school on a busy port would then
    // quietly take half of its connections. A port in use must refuse, so the caller can fall back.
    const auto exclusivePort = [](socket_t sock) {
        int yes = 1;
        // Only SO_REUSEADDR is set, which replaces the library's default options, so a port
        // already in use makes the bind fail.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void *>(&yes), sizeof yes);
    };
    d->server.set_socket_options(exclusivePort);
    d->idpServer.set_socket_options(exclusivePort);
    const auto idpHandler = [this](const httplib::Request &req, httplib::Response &res) {
        d->handleIdentityProvider(req, res);
    };
    d->idpServer.Get(".*", idpHandler);
    d->idpServer.Post(".*", idpHandler);
    d->idpServer.set_keep_alive_timeout(1);
}

DemoSchoolServer::~DemoSchoolServer()
{
    stop();
}

int DemoSchoolServer::start(const std::string &host, int port)
{
    // A second start() while the server is running returns the current port and does not bind
    // again.
    if (d->thread.joinable())
        return d->port;
    // Port 0 asks for any free port; a failed bind of a chosen port returns -1.
    const int bound = port == 0 ? d->server.bind_to_any_port(host) : (d->server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return -1;
    d->host = host;
    d->port = bound;
    {
        std::lock_guard lock(d->stopMutex);
        // stopping is cleared so that waits after a restart are not cut short by the previous
        // stop.
        d->stopping = false;
    }
    d->thread = standin::startServing(d->server);

    d->overlay.startOutsideSite(host);
    d->fileFaults.open();
    d->fileHost.start(host);

    // The identity provider: another loopback host; without it the school still serves its API.
    // Its port only matters to the sign-in pages, which always name the current one, so a taken
    // port falls back to a free one.
    if (!d->options.identityProviderHost.empty()) {
        const int wanted = d->options.identityProviderPort;
        // The configured port is tried first, then any free port; if both fail, the school runs
        // without an identity provider.
        int idpBound = wanted > 0 && d->idpServer.bind_to_port(d->options.identityProviderHost, wanted) ? wanted : -1;
        if (idpBound <= 0)
            idpBound = d->idpServer.bind_to_any_port(d->options.identityProviderHost);
        if (idpBound > 0) {
            d->idpPort = idpBound;
            d->idpThread = standin::startServing(d->idpServer);
        }
    }
    return bound;
}

DemoSchoolServer::Started DemoSchoolServer::startOrFallBack(const std::string &host, int port)
{
    Started started;
    started.port = start(host, port);
    // The fallback runs only when a specific port was asked for; fellBack is true only if the
    // second try bound.
    if (started.port <= 0 && port != 0) {
        started.port = start(host, 0);
        started.fellBack = started.port > 0;
    }
    return started;
}

void DemoSchoolServer::stop()
{
    // stop() is a no-op when the server was never started or is already stopped, so the destructor
    // can always call it.
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    // Handlers waiting out an injected delay are woken before the server stops, so the join that
    // follows does not wait for their delays to end.
    d->stopSignal.notify_all();
    d->fileFaults.stop();
    d->server.stop();
    d->thread.join();
    d->overlay.stopOutsideSite();
    d->fileHost.stop();
    if (d->idpThread.joinable()) {
        d->idpServer.stop();
        d->idpThread.join();
        d->idpPort = 0;
    }
}

ContentOverlay &DemoSchoolServer::overlay()
{
    return d->overlay;
}

const ContentOverlay &DemoSchoolServer::overlay() const
{
    return d->overlay;
}

std::string DemoSchoolServer::identityProviderUrl() const
{
    return d->identityProviderUrl();
}

void DemoSchoolServer::endAllWebSessions()
{
    d->sessions.endAll();
}

bool DemoSchoolServer::keepsWebSessionsInFile() const
{
    return d->sessionsInFile;
}

std::string DemoSchoolServer::issueAccessToken()
{
    return d->tokens.issue(d->options.accessTokenLifetime);
}

void DemoSchoolServer::expireAccessTokens()
{
    d->tokens.expireAll();
}

void DemoSchoolServer::refuseRefreshToken(bool refuse)
{
    d->refreshRefused = refuse;
}

void DemoSchoolServer::setThrottle(ThrottleSettings settings)
{
    d->budget.setSettings(settings);
}

void DemoSchoolServer::adjustThrottle(ThrottleSettings settings)
{
    d->budget.adjust(settings);
}

void DemoSchoolServer::advanceClock(std::chrono::microseconds by)
{
    d->clock.advance(by);
}

void DemoSchoolServer::holdClock()
{
    d->clock.hold();
}

int DemoSchoolServer::throttledCount() const
{
    return d->throttled.load();
}

int DemoSchoolServer::port() const
{
    return d->port;
}

std::string DemoSchoolServer::baseUrl() const
{
    return d->baseUrl();
}

std::string DemoSchoolServer::ownDomain() const
{
    // The result is empty before start(), when no port is bound.
    return d->port > 0 ? d->ownDomain() : std::string();
}

void DemoSchoolServer::injectFault(const std::string &path, Fault fault)
{
    std::lock_guard lock(d->mutex);
    // A count of zero removes the fault for the path, and any other count replaces the fault that
    // was there.
    if (fault.times == 0)
        d->faults.erase(path);
    else
        d->faults[path] = std::move(fault);
}

void DemoSchoolServer::clearFaults()
{
    {
        std::lock_guard lock(d->mutex);
        d->faults.clear();
    }
    // File refusals, failures and holds are cleared along with the path faults.
    d->fileFaults.clear();
}

void DemoSchoolServer::failFileDownloads(std::int64_t fileId, int status)
{
    d->fileFaults.fail(fileId, status);
}

void DemoSchoolServer::refuseFile(std::int64_t fileId, FileRefusal refusal)
{
    d->fileFaults.refuse(fileId, refusal);
}

void DemoSchoolServer::holdFileDownloads(std::int64_t fileId)
{
    d->fileFaults.hold(fileId);
}

void DemoSchoolServer::releaseFileDownloads(std::int64_t fileId)
{
    d->fileFaults.release(fileId);
}

int DemoSchoolServer::heldFileDownloads() const
{
    return d->fileFaults.waiting();
}

std::vector<RecordedRequest> DemoSchoolServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

void DemoSchoolServer::clearRequests()
{
    {
        std::lock_guard lock(d->mutex);
        d->recorded.clear();
    }
    d->fileHost.clearFetches();
}

void DemoSchoolServer::setFileHost(bool on)
{
    d->fileHostOn = on;
}

std::string DemoSchoolServer::fileHostOrigin() const
{
    return d->fileHost.origin();
}

std::vector<DemoSchoolServer::FileFetch> DemoSchoolServer::fileHostFetches() const
{
    std::vector<FileFetch> fetches;
    for (const FileHost::Fetch &fetch : d->fileHost.fetches())
        fetches.push_back({fetch.fileId, fetch.status});
    return fetches;
}

std::map<std::int64_t, int> DemoSchoolServer::fileDownloadCounts() const
{
    std::map<std::int64_t, int> counts;
    // With the file store on, only its successful fetches count; without it, every recorded
    // download request counts, whatever its answer.
    if (d->fileHostOn) {
        for (const FileHost::Fetch &fetch : d->fileHost.fetches())
            if (fetch.status == 200)
                ++counts[fetch.fileId];
        return counts;
    }
    for (const RecordedRequest &request : requests()) {
        const std::vector<std::string> segments = pathSegments(request.path);
        if (segments.size() == 3 && segments[0] == "files" && segments[2] == "download")
            ++counts[std::stoll(segments[1])];
    }
    return counts;
}

const Options &DemoSchoolServer::options() const
{
    return d->options;
}

const SampleSummary &DemoSchoolServer::sample() const
{
    return d->school.summary();
}

void DemoSchoolServer::setDownloadRedirectOrigin(const std::string &origin)
{
    std::lock_guard lock(d->mutex);
    d->redirectOrigin = origin;
}

std::string DemoSchoolServer::fileDownloadUrl(std::int64_t fileId) const
{
    const SampleFile *file = d->school.sampleFile(fileId);
    // An unknown file id gives an empty string.
    return file ? baseUrl() + SampleSchool::downloadPath(*file) : std::string();
}

std::string DemoSchoolServer::fileRedirectUrl(std::int64_t fileId) const
{
    const SampleFile *file = d->school.sampleFile(fileId);
    // This is the course-scoped address with wrap=1, the form a course page links to, as opposed
    // to the plain download path.
    return file ? baseUrl() + "/courses/" + std::to_string(file->courseId) + "/files/" + std::to_string(fileId) +
                      "/download?wrap=1"
                : std::string();
}

} // namespace demoschool
