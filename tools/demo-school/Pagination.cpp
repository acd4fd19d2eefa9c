// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/Pagination.h"

#include <algorithm>
#include <charconv>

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

} // namespace demoschool
