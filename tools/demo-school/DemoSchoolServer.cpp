// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/DemoSchoolServer.h"

#include "demo-school/ApiRoutes.h"
#include "demo-school/CanvasErrorBodies.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/Pagination.h"
#include "demo-school/SampleSchool.h"
#include "demo-school/SignInFlow.h"
#include "demo-school/WebSessions.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace demoschool {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// httplib adds these to the request's headers itself; they were never sent by the client.
bool isServerAddedHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A Host header is used to build absolute addresses, so only plain host[:port] text is taken.
bool isPlainHost(const std::string &host)
{
    return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const
{
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return std::nullopt;
}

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
    ContentOverlay overlay{school, CalendarDate::parse(options.today).value_or(CalendarDate::todayUtc())};
    httplib::Server idpServer;
    std::thread idpThread;
    int idpPort = 0;

    std::atomic<bool> listenerDone{false};
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    explicit Impl(Options o)
        : options(std::move(o)),
          school(CalendarDate::parse(options.today).value_or(CalendarDate::todayUtc())),
          redirectOrigin(options.downloadRedirectOrigin)
    {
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
        return r;
    }

    std::string identityProviderUrl() const
    {
        return idpPort > 0 ? "http://" + options.identityProviderHost + ":" + std::to_string(idpPort) : std::string();
    }

    static void replyWith(httplib::Response &res, const Reply &reply)
    {
        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        res.set_content(reply.body, reply.contentType);
    }

    void handleIdentityProvider(const httplib::Request &req, httplib::Response &res)
    {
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

    // Takes one use of the fault registered for this path, if any.
    std::optional<Fault> takeFault(const std::string &rawPath)
    {
        std::lock_guard lock(mutex);
        auto it = faults.find(rawPath);
        if (it == faults.end())
            it = faults.find(percentDecode(rawPath, false));
        if (it == faults.end())
            return std::nullopt;
        Fault fault = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        return fault;
    }

    // Waits out an injected delay, but gives up at once when the server stops.
    void waitFor(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(stopMutex);
        stopSignal.wait_for(lock, delay, [this] { return stopping; });
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        const RecordedRequest request = record(req);
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
        }
        const auto fault = takeFault(request.path);
        const auto hostHeader = request.header("Host");
        const std::string domain = hostHeader && isPlainHost(*hostHeader) ? *hostHeader : ownDomain();
        const std::string origin = "http://" + domain;

        if (fault && fault->delay.count() > 0)
            waitFor(fault->delay);
        // Every answer closes its connection, so stopping never waits for an idle keep-alive client.
        res.set_header("Connection", "close");
        if (fault && fault->status != 0) {
            const bool bodyless = fault->status == 204 || fault->status == 304;
            res.status = fault->status;
            if (!bodyless)
                res.set_content(fault->body.empty() ? errorbody::forStatus(fault->status) : fault->body,
                                "application/json; charset=utf-8");
            if (fault->rawLinkHeader)
                res.set_header("Link", *fault->rawLinkHeader);
            return;
        }

        std::string redirectOrigin;
        {
            std::lock_guard lock(mutex);
            redirectOrigin = this->redirectOrigin.empty() ? origin : this->redirectOrigin;
        }
        const std::vector<std::string> segments = pathSegments(request.path);
        const SignInContext signIn{options, request, segments, sessions, origin, identityProviderUrl(),
                                   school.summary().userName};
        std::optional<Reply> signInReply = signInRoute(signIn);
        if (signInReply) {
            replyWith(res, *signInReply);
            return;
        }
        const RouteContext context{school, options, request, segments, domain, redirectOrigin, &sessions, &overlay};
        Reply reply = route(context);

        std::string linkHeader;
        if (reply.list) {
            LinkTweaks tweaks;
            if (fault) {
                tweaks.nextOrigin = fault->nextLinkHost;
                tweaks.selfReferencingNext = fault->selfReferencingNext;
            }
            PageWindow window = paginate(*reply.list, request.params, origin, request.path, tweaks);
            reply.body = window.items.dump();
            linkHeader = std::move(window.linkHeader);
        }
        if (fault && fault->rawLinkHeader)
            linkHeader = *fault->rawLinkHeader;
        if (fault && fault->badJson && reply.status >= 200 && reply.status < 300)
            reply.body = "while(1);" + reply.body;   // Canvas's anti-hijacking prefix: not JSON
        replaceAll(reply.body, originPlaceholder, origin);

        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        if (!linkHeader.empty())
            res.set_header("Link", linkHeader);
        res.set_content(reply.body, reply.contentType);
    }
};

DemoSchoolServer::DemoSchoolServer(Options options) : d(std::make_unique<Impl>(std::move(options)))
{
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Patch(".*", handler);
    d->server.Delete(".*", handler);
    d->server.Options(".*", handler);
    d->server.set_keep_alive_timeout(1);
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
    if (d->thread.joinable())
        return d->port;
    const int bound = port == 0 ? d->server.bind_to_any_port(host) : (d->server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return -1;
    d->host = host;
    d->port = bound;
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = false;
    }
    d->listenerDone = false;
    d->thread = std::thread([this] {
        d->server.listen_after_bind();
        d->listenerDone = true;
    });
    // httplib's stop() does nothing until the accept loop runs, so a stop right after start
    // would leave the loop running forever: wait for it.
    while (!d->server.is_running() && !d->listenerDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    d->overlay.startOutsideSite(host);

    // The identity provider: another loopback host; without it the school still serves its API.
    if (!d->options.identityProviderHost.empty()) {
        const int idpBound = d->idpServer.bind_to_any_port(d->options.identityProviderHost);
        if (idpBound > 0) {
            d->idpPort = idpBound;
            d->idpThread = std::thread([this] { d->idpServer.listen_after_bind(); });
            for (int waited = 0; !d->idpServer.is_running() && waited < 2000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return bound;
}

void DemoSchoolServer::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopSignal.notify_all();
    d->server.stop();
    d->thread.join();
    d->overlay.stopOutsideSite();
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
    return d->port > 0 ? d->ownDomain() : std::string();
}

void DemoSchoolServer::injectFault(const std::string &path, Fault fault)
{
    std::lock_guard lock(d->mutex);
    if (fault.times == 0)
        d->faults.erase(path);
    else
        d->faults[path] = std::move(fault);
}

void DemoSchoolServer::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

std::vector<RecordedRequest> DemoSchoolServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

void DemoSchoolServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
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
    return file ? baseUrl() + SampleSchool::downloadPath(*file) : std::string();
}

std::string DemoSchoolServer::fileRedirectUrl(std::int64_t fileId) const
{
    const SampleFile *file = d->school.sampleFile(fileId);
    return file ? baseUrl() + "/courses/" + std::to_string(file->courseId) + "/files/" + std::to_string(fileId) +
                      "/download?wrap=1"
                : std::string();
}

} // namespace demoschool
