// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Shared fixture for the demo school's own tests: a server on a free loopback port and a raw client.
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "support/HttpClientWaits.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace demoschool::testing {

inline constexpr const char *fixedToday = "2025-03-10";

class DemoSchoolTest : public ::testing::Test {
protected:
    void startServer(Options options = {})
    {
        if (options.today.empty())
            options.today = fixedToday;
        server = std::make_unique<DemoSchoolServer>(std::move(options));
        ASSERT_GT(server->start(), 0);
        client = std::make_unique<httplib::Client>(server->baseUrl());
        waitOnlyForHangs(*client);
    }

    void SetUp() override { startServer(); }

    httplib::Result get(const std::string &target, bool withToken = true)
    {
        httplib::Headers headers;
        if (withToken)
            headers.emplace("Authorization", "Bearer " + server->options().acceptedToken);
        return client->Get(target, headers);
    }

    std::unique_ptr<DemoSchoolServer> server;
    std::unique_ptr<httplib::Client> client;
};

// rel -> address, from a Link header of Canvas's form.
inline std::map<std::string, std::string> parseLinks(const std::string &header)
{
    std::map<std::string, std::string> links;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        const std::string part = header.substr(start, end - start);
        const size_t open = part.find('<');
        const size_t close = part.find('>');
        const size_t rel = part.find("rel=\"");
        if (open != std::string::npos && close != std::string::npos && rel != std::string::npos) {
            const size_t relEnd = part.find('"', rel + 5);
            links[part.substr(rel + 5, relEnd - rel - 5)] = part.substr(open + 1, close - open - 1);
        }
        start = end + 1;
    }
    return links;
}

// The path and query of an absolute address on `origin`; empty when it is on another origin.
inline std::string targetOn(const std::string &origin, const std::string &url)
{
    return url.rfind(origin + "/", 0) == 0 ? url.substr(origin.size()) : std::string();
}

inline nlohmann::json parseBody(const httplib::Result &result)
{
    return nlohmann::json::parse(result->body, nullptr, /*allow_exceptions=*/false);
}

} // namespace demoschool::testing
