// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeGoogle.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>

std::optional<std::string> FakeGoogle::Request::field(const std::string &name) const
{
    const auto it = form.find(name);
    if (it == form.end())
        return std::nullopt;
    return it->second;
}

FakeGoogle::FakeGoogle() : m_server(std::make_unique<httplib::Server>())
{
    m_server->Post("/token", [this](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.contentType = in.get_header_value("Content-Type");
        request.body = in.body;
        httplib::Params params;
        httplib::detail::parse_query_text(in.body, params);
        for (const auto &[name, value] : params)
            request.form.emplace(name, value);
        const Reply reply = answer(request);
        out.status = reply.status;
        out.set_content(reply.body, "application/json");
    });
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGoogle::~FakeGoogle()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeGoogle::tokenUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/token";
}

std::string FakeGoogle::authUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/o/oauth2/v2/auth";
}

void FakeGoogle::expectClient(std::string clientId, std::string clientSecret)
{
    std::lock_guard lock(m_mutex);
    m_clientId = std::move(clientId);
    m_clientSecret = std::move(clientSecret);
}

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

void FakeGoogle::queueReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::move(reply));
}

std::vector<FakeGoogle::Request> FakeGoogle::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

FakeGoogle::Reply FakeGoogle::answer(const Request &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (!m_queued.empty()) {
        Reply reply = m_queued.front();
        m_queued.erase(m_queued.begin());
        return reply;
    }
    const auto refuse = [](const std::string &error, const std::string &description) {
        return Reply{400, nlohmann::json{{"error", error}, {"error_description", description}}.dump()};
    };
    if (request.field("grant_type") != "authorization_code")
        return refuse("unsupported_grant_type", "Invalid grant_type");
    if (request.field("client_id") != m_clientId)
        return refuse("invalid_client", "The OAuth client was not found.");
    if (!m_clientSecret.empty() && request.field("client_secret") != m_clientSecret)
        return refuse("invalid_client", "Unauthorized");
    if (request.field("code") != m_code)
        return refuse("invalid_grant", "Malformed auth code.");
    if (!m_codeVerifier.empty() && request.field("code_verifier") != m_codeVerifier)
        return refuse("invalid_grant", "Invalid code verifier.");
    if (!request.field("redirect_uri"))
        return refuse("invalid_request", "Missing required parameter: redirect_uri");
    return Reply{200, nlohmann::json{{"access_token", "ya29.fake-access"},
                                     {"expires_in", 3599},
                                     {"token_type", "Bearer"},
                                     {"scope", "openid email profile"},
                                     {"id_token", m_idToken}}
                          .dump()};
}
