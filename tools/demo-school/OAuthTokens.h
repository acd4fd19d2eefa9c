// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas's token mode: "POST /login/oauth2/token" with grant_type=refresh_token hands out access
// tokens that live for an hour (Options::accessTokenLifetime); the API then answers a token past
// its lifetime with 401 "Expired access token." The refresh token itself never changes, as on
// Canvas. Thread-safe.
#pragma once

#include "demo-school/DemoClock.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/Reply.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace demoschool {

class OAuthTokens {
public:
    explicit OAuthTokens(const DemoClock &clock) : m_clock(clock) {}

    enum class State { unknown, valid, expired };
    State state(const std::string &accessToken) const;

    // A new access token good for `lifetime`.
    std::string issue(std::chrono::seconds lifetime);
    // Every token handed out so far has run out.
    void expireAll();

private:
    const DemoClock &m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, double> m_expiry;   // token -> clock seconds when it runs out
};

struct TokenRouteContext {
    const Options &options;
    const RecordedRequest &request;
    OAuthTokens &tokens;
    std::int64_t studentId = 0;
    std::string studentName;
    bool refreshRefused = false;   // a test made the school forget the refresh token
};

// "POST /login/oauth2/token": Canvas's JSON token reply, or its OAuth error body.
Reply tokenRoute(const TokenRouteContext &context);

} // namespace demoschool
