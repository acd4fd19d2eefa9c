// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/FileHost.h"

#include "demo-school/SideServer.h"

#include <cctype>
#include <map>
#include <mutex>
#include <random>

namespace demoschool {

namespace {

struct Handed {
    std::int64_t fileId = 0;
    std::string filename;
    std::string bytes;
    std::string contentType;
    double expires = 0;
};

std::string randomToken()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string token;
    for (int i = 0; i < 43; ++i)
        token.push_back(alphabet[random() % 64]);
    return token;
}

std::string escapedName(const std::string &name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(char(c));
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

struct FileHost::Impl {
    explicit Impl(const DemoClock &c) : clock(c) {}

    const DemoClock &clock;
    SideServer server;
    mutable std::mutex mutex;
    std::map<std::string, Handed> handed;   // by token
    std::vector<Fetch> fetches;
};

FileHost::FileHost(const DemoClock &clock) : d(std::make_unique<Impl>(clock))
{
    d->server.http().Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Connection", "close");
        const std::string token = req.has_param("token") ? req.get_param_value("token") : std::string();
        std::lock_guard lock(d->mutex);
        const auto found = d->handed.find(token);
        if (found == d->handed.end() || found->second.expires < d->clock.seconds()
            || req.path.rfind("/files/" + std::to_string(found->second.fileId) + "/", 0) != 0) {
            d->fetches.push_back({found == d->handed.end() ? 0 : found->second.fileId, 401});
            res.status = 401;
            res.set_content(R"({"message":"Invalid or expired token"})", "application/json");
            return;
        }
        d->fetches.push_back({found->second.fileId, 200});
        res.set_header("Content-Disposition", "attachment; filename=\"" + found->second.filename + "\"");
        res.set_content(found->second.bytes, found->second.contentType);
    });
}

FileHost::~FileHost()
{
    stop();
}

int FileHost::start(const std::string &host)
{
    return d->server.start(host);
}

void FileHost::stop()
{
    d->server.stop();
}

std::string FileHost::origin() const
{
    return d->server.origin();
}

std::string FileHost::hand(std::int64_t fileId, const std::string &filename, std::string bytes,
                           const std::string &contentType, double lifetime)
{
    const std::string token = randomToken();
    std::lock_guard lock(d->mutex);
    const double now = d->clock.seconds();
    // Tokens that ran out hold their bytes no longer.
    std::erase_if(d->handed, [now](const auto &entry) { return entry.second.expires < now; });
    d->handed[token] = Handed{fileId, filename, std::move(bytes), contentType, now + lifetime};
    return origin() + "/files/" + std::to_string(fileId) + "/" + escapedName(filename) + "?download=1&token=" + token;
}

std::vector<FileHost::Fetch> FileHost::fetches() const
{
    std::lock_guard lock(d->mutex);
    return d->fetches;
}

void FileHost::clearFetches()
{
    std::lock_guard lock(d->mutex);
    d->fetches.clear();
}

} // namespace demoschool
