// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// An in-process stand-in for Google's OAuth 2.0 token endpoint on a free 127.0.0.1 port:
//   POST /token   (application/x-www-form-urlencoded: grant_type=authorization_code, code,
//                  code_verifier, client_id, redirect_uri, optional client_secret)
// answers {"access_token", "expires_in", "token_type", "scope", "id_token"} when the client id
// and the PKCE verifier match what the test set, else Google's error shape
// {"error": "invalid_grant", "error_description": ...} with status 400.
class FakeGoogle
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::string contentType;
        std::string body;
        std::multimap<std::string, std::string> form; // decoded form fields

        std::optional<std::string> field(const std::string &name) const;
    };

    struct Reply
    {
        int status = 200;
        std::string body;
    };

    FakeGoogle();
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle &) = delete;
    FakeGoogle &operator=(const FakeGoogle &) = delete;

    int port() const { return m_port; }
    std::string tokenUrl() const; // "http://127.0.0.1:<port>/token"
    std::string authUrl() const;  // "http://127.0.0.1:<port>/o/oauth2/v2/auth" (not served)

    // What the token request must carry. An empty verifier accepts any.
    void expectClient(std::string clientId, std::string clientSecret);
    void expectCode(std::string code, std::string codeVerifier);
    void setIdToken(std::string idToken);
    // The next token request gets this reply instead (then normal answers resume).
    void queueReply(Reply reply);

    std::vector<Request> requests() const;

private:
    Reply answer(const Request &request);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<Reply> m_queued;
    std::string m_clientId = "test-client.apps.googleusercontent.com";
    std::string m_clientSecret;
    std::string m_code = "test-code";
    std::string m_codeVerifier;
    std::string m_idToken = "header.eyJzdWIiOiIxMjMifQ.signature";
};
