// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/OAuthTokens.h"

#include "demo-school/QueryText.h"
#include "demo-school/RailsJson.h"
#include "demo-school/WebSessions.h"

namespace demoschool {

OAuthTokens::State OAuthTokens::state(const std::string &accessToken) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_expiry.find(accessToken);
    if (found == m_expiry.end())
        return State::unknown;
    return m_clock.seconds() < found->second ? State::valid : State::expired;
}

std::string OAuthTokens::issue(std::chrono::seconds lifetime)
{
    // Canvas tokens look like "<shard>~<random>".
    std::string token = "1~" + WebSessions::randomToken();
    std::lock_guard lock(m_mutex);
    m_expiry[token] = m_clock.seconds() + double(lifetime.count());
    return token;
}

void OAuthTokens::expireAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &[token, expiry] : m_expiry)
        expiry = 0;
}

namespace {

Reply oauthError(int status, const std::string &error, const std::string &description)
{
    nlohmann::ordered_json body;
    body["error"] = error;
    body["error_description"] = description;
    return Reply::error(status, railsDump(body));
}

} // namespace

Reply tokenRoute(const TokenRouteContext &c)
{
    const QueryItems form = parseQuery(c.request.body);
    const auto value = [&](std::string_view name) {
        const auto values = queryValues(form, name);
        return values.empty() ? std::string() : values.front();
    };
    if (value("client_id").empty() || value("client_secret").empty())
        return oauthError(401, "invalid_client", "unknown client");
    if (value("grant_type") != "refresh_token")
        return oauthError(400, "unsupported_grant_type", "The grant type is not supported");
    const std::string refresh = value("refresh_token");
    if (c.refreshRefused || refresh.empty() || refresh != c.options.refreshToken)
        return oauthError(400, "invalid_grant", "refresh_token not found");

    nlohmann::ordered_json body;
    body["access_token"] = c.tokens.issue(c.options.accessTokenLifetime);
    body["token_type"] = "Bearer";
    body["user"] = {{"id", c.studentId},
                    {"name", c.studentName},
                    {"global_id", std::to_string(10000000000000 + c.studentId)},
                    {"effective_locale", "en"}};
    body["expires_in"] = c.options.accessTokenLifetime.count();
    Reply reply = Reply::json(body);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

} // namespace demoschool
