// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/BackendServer.h"

#include "backend/Crypto.h"
#include "backend/ServiceContext.h"
#include "backend/ServiceLog.h"
#include "common/StandInServer.h"

#include <atomic>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace backend {

namespace fs = std::filesystem;

namespace {

// The signing secret: the configured one, else one kept in the data folder (made on first start,
// owner-only), else a fresh one for this run.
std::string resolveSecret(const Options &options)
{
    // A configured secret always wins. Without a data folder, nothing is stored, so each run makes
    // a new one.
    if (!options.jwtSecret.empty())
        return options.jwtSecret;
    if (options.dataDir.empty())
        return crypto::randomToken(32);
    const auto path = fs::path(options.dataDir) / "jwt-secret";
    {
        std::ifstream in(path, std::ios::binary);
        std::string stored;
        // A stored line shorter than 32 characters is ignored and overwritten with a new secret.
        if (in && std::getline(in, stored) && stored.size() >= 32)
            return stored;
    }
    fs::create_directories(options.dataDir);
    const auto secret = crypto::randomToken(32);
    const auto temporary = fs::path(path).concat(".tmp");
    {
        // The umask is process-wide, so it is narrowed only around the open. The file is then
        // created without group or other permissions, and the previous mask is restored at once.
        const auto previous = ::umask(077);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        ::umask(previous);
        out << secret << '\n';
        if (!out)
            throw std::runtime_error("cannot write the signing secret to the data folder");
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The file is written under a temporary name and then renamed, so a reader finds either no
    // secret file or a complete one.
    fs::rename(temporary, path);
    return secret;
}

// Casting to unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
std::string lowerCase(std::string text)
{
    for (auto &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every member whose name holds "password" (any letter case, at any depth) keeps its place with
// the value "[redacted]". True when something was redacted.
bool redactPasswords(nlohmann::json &value)
{
    bool redacted = false;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A matching member is replaced whole, so its children are not visited. For example,
            // {"user":{"newPassword":"x"}} becomes {"user":{"newPassword":"[redacted]"}}.
            if (lowerCase(it.key()).find("password") != std::string::npos) {
                it.value() = "[redacted]";
                redacted = true;
            } else {
                // The recursive call comes first so it always runs; with `redacted ||` first,
                // short-circuiting would skip the rest once anything had matched.
                redacted = redactPasswords(it.value()) || redacted;
            }
        }
    } else if (value.is_array()) {
        for (auto &element : value)
            redacted = redactPasswords(element) || redacted;
    }
    return redacted;
}

// The body as the recorder keeps it: byte for byte unless it holds a password. A body that is
// not JSON is dropped when it mentions a password at all.
std::string withoutPasswords(const std::string &body)
{
    // Parsing with exceptions off yields a discarded value instead of throwing on a malformed
    // body.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return lowerCase(body).find("password") == std::string::npos ? body : "[redacted]";
    // The body is re-serialised only when something was redacted, so untouched bodies keep their
    // exact bytes.
    return redactPasswords(parsed) ? parsed.dump() : body;
}

} // namespace

struct BackendServer::Impl
{
    // The secret is resolved before the context is built and can throw, for instance when the data
    // folder cannot be written.
    explicit Impl(Options options)
        : context(options, resolveSecret(options))
    {
    }

    ServiceContext context;
    httplib::Server server;
    std::thread thread;
    std::string host;
    int port = -1;

    // The mutex guards stopping, faults and recorded. It is mutable so the const accessors can
    // lock it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Fault> faults;
    std::deque<RecordedRequest> recorded;

    void record(const httplib::Request &req)
    {
        // A self-hosted server keeps nothing: the recorder is for tests, which turn it on.
        if (!context.options.recordRequests || context.options.recordLimit == 0)
            return;
        // Header names are lower-cased, so tests can look them up in one spelling whatever case
        // the client sent.
        RecordedRequest entry{req.method, req.path, {}, withoutPasswords(req.body)};
        for (const auto &[name, value] : req.headers)
            entry.headers.emplace(lowerCase(name), value);
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(entry));
        // Once the limit is passed, the oldest entries go first.
        while (recorded.size() > context.options.recordLimit)
            recorded.pop_front();
    }

    // True when the fault answered the request itself.
    bool applyFault(const std::string &path, httplib::Response &res)
    {
        Fault fault;
        {
            std::unique_lock lock(mutex);
            const auto it = faults.find(path);
            if (it == faults.end())
                return false;
            fault = it->second;
            // Only a positive count is decremented. For times=2, the second request brings it to 0
            // and erases it. Other stored counts leave the fault in place until cleared.
            if (it->second.times > 0 && --it->second.times == 0)
                faults.erase(it);
            if (fault.delay.count() > 0)
                wake.wait_for(lock, fault.delay, [this] { return stopping; });
        }
        if (fault.dropConnection) {
            // Promise a body, send half of it and give up: httplib then closes the connection, so
            // the client sees the answer stop mid-body, as when a server or proxy dies.
            constexpr std::size_t promised = 1024;
            res.set_content_provider(promised, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink &sink) {
                                         std::string half = R"({"content":")";
                                         half.resize(promised / 2, 'x');
                                         sink.write(half.data(), half.size());
                                         return false;
                                     });
            return true;
        }
        // A fault with only a delay falls through here, so the real route answers after the wait.
        if (fault.status == 0 && !fault.nonJson)
            return false;
        res.status = fault.status != 0 ? fault.status : 200;
        if (!fault.body.empty())
            res.set_content(fault.body, fault.nonJson ? "text/html" : "application/json");
        else if (fault.nonJson)
            res.set_content("<html><body><h1>Service Unavailable</h1></body></html>", "text/html");
        else
            res.set_content(R"({"error":"injected_fault","message":"Injected failure."})", "application/json");
        return true;
    }

    void addRoute(const std::string &method, const std::string &path, Route route)
    {
        // Each request is recorded before any fault applies, so faulted requests appear in
        // requests() too.
        auto wrapped = [this, path, route = std::move(route)](const httplib::Request &req, httplib::Response &res) {
            record(req);
            if (applyFault(path, res))
                return;
            route(req, res);
        };
        // A method other than these three registers nothing.
        if (method == "GET")
            server.Get(path, wrapped);
        else if (method == "POST")
            server.Post(path, wrapped);
        else if (method == "DELETE")
            server.Delete(path, wrapped);
    }

    void setUp()
    {
        const RouteAdder add = [this](const std::string &method, const std::string &path, Route route) {
            addRoute(method, path, std::move(route));
        };
        addAccountRoutes(add, context);
        addAIRoutes(add, context);
        addEventRoutes(add, context);

        server.set_payload_max_length(32 * 1024 * 1024);
        // Idle keep-alive connections close after one second.
        server.set_keep_alive_timeout(1);
        server.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request &, httplib::Response &res) {
            // A body a route already set is left as it is; only empty error responses get the JSON
            // error shape.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 404)
                sendError(res, 404, "not_found", "Not found.");
            else
                sendError(res, res.status, "request_failed", "Request failed.");
            return httplib::Server::HandlerResponse::Handled;
        }));
        server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr error) {
            std::string what = "unknown error";
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception &e) {
                what = e.what();
            } catch (...) {
            }
            log::line("❌ [Backend] " + req.method + " " + req.path + " failed: " + what);
            sendError(res, 500, "internal_error", "Something went wrong on the server.");
        });
        if (context.options.logRequests)
            server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
                log::line("🌐 [Backend] " + req.method + " " + req.path + " → " + std::to_string(res.status));
            });
    }
};

BackendServer::BackendServer(Options options)
    : d(std::make_unique<Impl>(std::move(options)))
{
    // The routes capture the Impl's this pointer, so they are added only once the Impl is fully
    // built.
    d->setUp();
}

BackendServer::~BackendServer() { stop(); }

int BackendServer::start(const std::string &host, int port)
{
    // A second start while serving returns the current port without binding again.
    if (d->thread.joinable())
        return d->port;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = false;
    }
    // bind_to_any_port returns the port it chose, and bind_to_port returns only success, so the
    // requested port is stored just when binding succeeds.
    const bool bound = port == 0 ? (d->port = d->server.bind_to_any_port(host)) > 0
                                 : d->server.bind_to_port(host, port) && (d->port = port) > 0;
    if (!bound) {
        d->port = -1;
        return -1;
    }
    d->host = host;
    d->thread = standin::startServing(d->server);
    return d->port;
}

void BackendServer::stop()
{
    {
        std::lock_guard lock(d->mutex);
        // stopping is set under the lock before the notify, so a delayed fault that checks it
        // cannot miss the wake-up.
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server.stop();
    // The joinable check lets the destructor call stop again after an explicit stop.
    if (d->thread.joinable())
        d->thread.join();
}

int BackendServer::port() const { return d->port; }

std::string BackendServer::baseUrl() const
{
    const auto host = d->host.find(':') != std::string::npos ? "[" + d->host + "]" : d->host;
    return "http://" + host + ":" + std::to_string(d->port) + "/v1";
}

void BackendServer::injectFault(const std::string &path, Fault fault)
{
    std::lock_guard lock(d->mutex);
    // A count of zero removes any fault stored for the path instead of storing one that would
    // never fire.
    if (fault.times == 0)
        d->faults.erase(path);
    else
        d->faults[path] = fault;
}

void BackendServer::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

std::vector<RecordedRequest> BackendServer::requests() const
{
    std::lock_guard lock(d->mutex);
    // A copy is returned, so callers read it without holding the lock.
    return {d->recorded.begin(), d->recorded.end()};
}

void BackendServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
}

std::optional<std::string> BackendServer::lastCodeFor(const std::string &email) const
{
    // The address is normalised first, so either the typed or the normalised form finds the code.
    return d->context.outbox.lastCodeFor(normalizeEmail(email));
}

std::vector<StoredEvent> BackendServer::events() const { return d->context.usage.events(); }

UsageFigures BackendServer::usageFor(const std::string &email) const
{
    // The lookup uses the normalised address. Chat and study_tool are counted for today, and
    // premium for the current month.
    const auto user = d->context.accounts.findByEmail(normalizeEmail(email));
    if (!user)
        return {};
    auto &usage = d->context.usage;
    return {usage.count(user->id, d->context.today(), "chat"), usage.count(user->id, d->context.today(), "study_tool"),
            usage.count(user->id, d->context.thisMonth(), "premium")};
}

} // namespace backend
