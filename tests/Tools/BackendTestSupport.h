// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A backend stand-in on a free loopback port with fast password hashing, an outbox in a
// temporary folder and a clock the test can move forward.
#include "backend/BackendServer.h"
#include "backend/Outbox.h"
#include "support/HttpClientWaits.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace backend::testing {

using nlohmann::json;

// A new, empty folder of this process's own under the system's temporary folder.
inline std::filesystem::path makeTemporaryFolder()
{
    // mkdtemp overwrites the XXXXXX in place, so the mutable buffer of `pattern` becomes the
    // created path.
    auto pattern = (std::filesystem::temp_directory_path() / "vemparisto-backend-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

struct Session
{
    std::string token;
    std::string refreshToken;
};

class BackendFixture : public ::testing::Test
{
protected:
    // Tests adjust `options` in their constructor or SetUp before calling startServer().
    BackendFixture()
    {
        // The outbox sits one level inside the fresh folder, and the destructor removes that
        // parent folder as a whole.
        outbox = makeTemporaryFolder() / "outbox";
        options.outboxDir = outbox.string();
        // A low iteration count keeps registration and sign-in quick in tests.
        options.passwordIterations = 1000;
        options.logRequests = false;
        // The lambda holds its own copy of the shared pointer, so it reads the same counter that
        // advanceClock changes. In-class initialisers run before this body, so clockOffset already
        // exists here. For example, after advanceClock(61s) the clock returns now plus 61 seconds.
        options.clock = [offset = clockOffset] {
            return std::chrono::system_clock::now() + std::chrono::seconds(offset->load());
        };
    }
    ~BackendFixture() override
    {
        // The server is destroyed before its outbox folder is deleted.
        server.reset();
        // The error_code overload reports failure instead of throwing, so cleanup in the
        // destructor cannot throw.
        std::error_code ignored;
        std::filesystem::remove_all(outbox.parent_path(), ignored);
    }

    void startServer()
    {
        server = std::make_unique<BackendServer>(options);
        // A failing ASSERT returns only from this helper, leaving `client` null while the calling
        // test goes on.
        ASSERT_GT(server->start(), 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        waitOnlyForHangs(*client);
    }

    void advanceClock(std::chrono::seconds by) { *clockOffset += by.count(); }

    // Every path gets the /v1 prefix, so "/auth/login" is sent as "/v1/auth/login".
    httplib::Result post(const std::string &path, const json &body, const std::string &token = {})
    {
        httplib::Headers headers;
        // The header is sent only when a token is given, whereas get always sends a Bearer header.
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        return client->Post(("/v1" + path).c_str(), headers, body.dump(), "application/json");
    }
    httplib::Result get(const std::string &path, const std::string &token)
    {
        return client->Get(("/v1" + path).c_str(), {{"Authorization", "Bearer " + token}});
    }
    httplib::Result del(const std::string &path, const std::string &token)
    {
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        return client->Delete(("/v1" + path).c_str(), headers);
    }

    static json body(const httplib::Result &result)
    {
        // Parsing with exceptions off returns a discarded value for text that is not JSON, and a
        // failed request gives null.
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    // The code in the outbox file the mail stand-in wrote for `email`.
    std::string codeFromOutbox(const std::string &email) const
    {
        std::ifstream in(outbox / Outbox::fileNameFor(email));
        std::stringstream text;
        text << in.rdbuf();
        const auto content = text.str();
        // The code is the six characters after the 13-character marker. A missing file or marker
        // gives an empty string.
        const auto at = content.find("Your code is ");
        return at == std::string::npos ? std::string() : content.substr(at + 13, 6);
    }

    Session registerAndSignIn(const std::string &email, const std::string &password = "correct horse")
    {
        const auto registered = post("/auth/register", {{"email", email}, {"password", password}});
        EXPECT_TRUE(registered && registered->status == 201);
        // The code comes straight from the server, not from the outbox file.
        const auto verified = post("/auth/verify-email", {{"email", email}, {"code", *server->lastCodeFor(email)}});
        EXPECT_TRUE(verified && verified->status == 200);
        const auto reply = body(verified);
        // Missing keys give empty strings.
        return {reply.value("token", ""), reply.value("refreshToken", "")};
    }

    Options options;
    // The counter is atomic so that the test and the clock function can both use it without a
    // lock.
    std::shared_ptr<std::atomic<long long>> clockOffset = std::make_shared<std::atomic<long long>>(0);
    std::filesystem::path outbox;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<httplib::Client> client;
};

} // namespace backend::testing
