// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a route answers before the server adds pagination, faults and the origin.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace demoschool {

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::vector<nlohmann::ordered_json>> list;   // a paginated list endpoint's records

    static Reply json(const nlohmann::ordered_json &value) { return error(200, value.dump()); }
    static Reply listOf(std::vector<nlohmann::ordered_json> records)
    {
        Reply reply;
        reply.list = std::move(records);
        return reply;
    }
    static Reply error(int status, std::string body)
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
};

} // namespace demoschool
