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
    Impl(const DemoClock &c, FileFaults &f) : clock(c), faults(f) {}

    const DemoClock &clock;
    FileFaults &faults;
    SideServer server;
    mutable std::mutex mutex;
    std::map<std::string, Handed> handed;   // by token
    std::vector<Fetch> fetches;
};

FileHost::FileHost(const DemoClock &clock, FileFaults &faults) : d(std::make_unique<Impl>(clock, faults))
{
    d->server.http().Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Connection", "close");
        const std::string token = req.has_param("token") ? req.get_param_value("token") : std::string();
        Handed file;
        std::optional<int> failure; // the answer recorded is the answer sent
        {
            std::lock_guard lock(d->mutex);
            const auto found = d->handed.find(token);
            if (found == d->handed.end() || found->second.expires < d->clock.seconds()
                || req.path.rfind("/files/" + std::to_string(found->second.fileId) + "/", 0) != 0) {
                d->fetches.push_back({found == d->handed.end() ? 0 : found->second.fileId, 401});
                res.status = 401;
                res.set_content(R"({"message":"Invalid or expired token"})", "application/json");
                return;
            }
            file = found->second;
            // Recorded as it comes in: a held download counts once, however it ends.
            failure = d->faults.failure(file.fileId);
            d->fetches.push_back({file.fileId, failure.value_or(200)});
        }
        if (const auto status = failure) {
            res.status = *status;
            res.set_content(*status >= 500 ? R"({"message":"Internal Server Error"})" : R"({"message":"Request failed"})",
                            "application/json");
            return;
        }
        d->faults.waitWhileHeld(file.fileId);
        res.set_header("Content-Disposition", "attachment; filename=\"" + file.filename + "\"");
        res.set_content(file.bytes, file.contentType);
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
