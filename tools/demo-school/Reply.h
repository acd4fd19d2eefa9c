// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a route answers before the server adds pagination, faults and the origin.
#pragma once

#include "demo-school/RailsJson.h"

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
    bool bookmarked = false;                                   // `list` pages by bookmark, not number

    static Reply json(const nlohmann::ordered_json &value) { return error(200, railsDump(value)); }
    static Reply listOf(std::vector<nlohmann::ordered_json> records)
    {
        Reply reply;
        reply.list = std::move(records);
        return reply;
    }
    static Reply bookmarkedListOf(std::vector<nlohmann::ordered_json> records)
    {
        Reply reply = listOf(std::move(records));
        reply.bookmarked = true;
        return reply;
    }
    // A whole list in one answer, without paging (Canvas's favourites).
    static Reply wholeListOf(const std::vector<nlohmann::ordered_json> &records)
    {
        return json(nlohmann::ordered_json(records));
    }
    static Reply error(int status, std::string body)
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static Reply text(int status, std::string body)
    {
        Reply reply = error(status, std::move(body));
        reply.contentType = "text/plain; charset=utf-8";
        return reply;
    }
};

} // namespace demoschool
