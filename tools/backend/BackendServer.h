// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The product backend stand-in: accounts, AI answers, the usage meter and analytics events,
// JSON over HTTP under "/v1". Tests start it in-process on a free loopback port; the
// vemparisto-backend program runs it for the demo.
#include "backend/Options.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace backend {

class BackendServer
{
public:
    explicit BackendServer(Options options = {});
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    // Binds and starts serving on a background thread. Port 0 picks a free port. Returns the
    // port, or -1 when it cannot bind.
    int start(const std::string &host = "127.0.0.1", int port = 0);
    void stop();
    int port() const;
    // "http://<host>:<port>/v1"
    std::string baseUrl() const;

    // Makes the next requests to `path` (the full path, for example "/v1/ai/chat") misbehave.
    void injectFault(const std::string &path, Fault fault);
    void clearFaults();

    // The requests the routes saw, oldest first, when Options::recordRequests is on (empty
    // otherwise): at most Options::recordLimit of the newest, every password member redacted.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // The last verification or reset code mailed to an address (as the client typed it or normalised).
    std::optional<std::string> lastCodeFor(const std::string &email) const;
    std::vector<StoredEvent> events() const;
    // Today's counters and this month's premium use for an account; zeros when there is none.
    UsageFigures usageFor(const std::string &email) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace backend
