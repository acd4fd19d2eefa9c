// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/Pagination.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace demoschool {

namespace {

std::optional<long long> positiveNumber(const QueryItems &query, std::string_view name)
{
    const auto values = queryValues(query, name);
    if (values.empty())
        return std::nullopt;
    const std::string &text = values.back();
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

std::string base64Url(const std::string &bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(value >> bits) & 0x3F];
        }
    }
    if (bits > 0)
        out += alphabet[(value << (6 - bits)) & 0x3F];
    return out;
}

std::optional<std::string> fromBase64Url(const std::string &text)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '-' || c == '+')
            digit = 62;
        else if (c == '_' || c == '/')
            digit = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        value = (value << 6) | unsigned(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

// A bookmark holds the position after the last record sent, as Canvas's hold the sort key of the
// last record: JSON, then base64url without padding ("bookmark:WzEwXQ" is [10]).
std::string bookmarkFor(long long position)
{
    return "bookmark:" + base64Url("[" + std::to_string(position) + "]");
}

long long positionOf(const std::string &page)
{
    if (page.rfind("bookmark:", 0) != 0)
        return 0;
    const auto decoded = fromBase64Url(page.substr(9));
    if (!decoded)
        return 0;
    const auto json = nlohmann::json::parse(*decoded, nullptr, false);
    if (!json.is_array() || json.size() != 1 || !json[0].is_number_integer() || json[0].get<long long>() < 0)
        return 0;
    return json[0].get<long long>();
}

} // namespace

PageWindow paginate(const std::vector<nlohmann::ordered_json> &all, const QueryItems &query,
                    const std::string &origin, const std::string &rawPath, const LinkTweaks &tweaks)
{
    const long long perPage = std::min<long long>(positiveNumber(query, "per_page").value_or(defaultPerPage), maxPerPage);
    const long long page = std::min<long long>(positiveNumber(query, "page").value_or(1), 1'000'000'000);
    const long long total = static_cast<long long>(all.size());
    const long long lastPage = std::max<long long>(1, (total + perPage - 1) / perPage);

    PageWindow window;
    const long long first = (page - 1) * perPage;
    for (long long i = first; i < std::min(total, first + perPage); ++i)
        window.items.push_back(all[static_cast<size_t>(i)]);

    QueryItems kept;
    for (const auto &item : query)
        if (item.first != "page" && item.first != "per_page")
            kept.push_back(item);
    auto pageUrl = [&](const std::string &base, long long number) {
        QueryItems items = kept;
        items.emplace_back("page", std::to_string(number));
        items.emplace_back("per_page", std::to_string(perPage));
        return base + rawPath + "?" + buildQuery(items);
    };

    std::vector<std::pair<std::string, std::string>> links;
    links.emplace_back(pageUrl(origin, page), "current");
    if (tweaks.selfReferencingNext)
        links.emplace_back(pageUrl(origin, page), "next");
    else if (tweaks.nextOrigin)
        links.emplace_back(pageUrl(*tweaks.nextOrigin, page + 1), "next");
    else if (page < lastPage)
        links.emplace_back(pageUrl(origin, page + 1), "next");
    if (page > 1)
        links.emplace_back(pageUrl(origin, std::min(page - 1, lastPage)), "prev");
    links.emplace_back(pageUrl(origin, 1), "first");
    links.emplace_back(pageUrl(origin, lastPage), "last");

    for (const auto &[url, rel] : links) {
        if (!window.linkHeader.empty())
            window.linkHeader.push_back(',');
        window.linkHeader += "<" + url + ">; rel=\"" + rel + "\"";
    }
    return window;
}

PageWindow paginateByBookmark(const std::vector<nlohmann::ordered_json> &all, const QueryItems &query,
                              const std::string &origin, const std::string &rawPath, const LinkTweaks &tweaks)
{
    const long long perPage = std::min<long long>(positiveNumber(query, "per_page").value_or(defaultPerPage), maxPerPage);
    const auto pages = queryValues(query, "page");
    const std::string page = pages.empty() ? std::string("first") : pages.back();
    const long long total = static_cast<long long>(all.size());
    const long long first = std::min(positionOf(page), total);
    const long long end = std::min(total, first + perPage);

    PageWindow window;
    for (long long i = first; i < end; ++i)
        window.items.push_back(all[static_cast<size_t>(i)]);

    QueryItems kept;
    for (const auto &item : query)
        if (item.first != "page" && item.first != "per_page")
            kept.push_back(item);
    auto pageUrl = [&](const std::string &base, const std::string &mark) {
        QueryItems items = kept;
        items.emplace_back("page", mark);
        items.emplace_back("per_page", std::to_string(perPage));
        // Canvas writes the bookmark's colon as it is.
        std::string query = buildQuery(items);
        const size_t colon = query.find("page=bookmark%3A");
        if (colon != std::string::npos)
            query.replace(colon, 16, "page=bookmark:");
        return base + rawPath + "?" + query;
    };

    std::vector<std::pair<std::string, std::string>> links;
    links.emplace_back(pageUrl(origin, page), "current");
    if (tweaks.selfReferencingNext)
        links.emplace_back(pageUrl(origin, page), "next");
    else if (tweaks.nextOrigin)
        links.emplace_back(pageUrl(*tweaks.nextOrigin, bookmarkFor(end)), "next");
    else if (end < total)
        links.emplace_back(pageUrl(origin, bookmarkFor(end)), "next");
    links.emplace_back(pageUrl(origin, "first"), "first");

    for (const auto &[url, rel] : links) {
        if (!window.linkHeader.empty())
            window.linkHeader.push_back(',');
        window.linkHeader += "<" + url + ">; rel=\"" + rel + "\"";
    }
    return window;
}

} // namespace demoschool
