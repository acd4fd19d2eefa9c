// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas-style page windows over a list, with the "Link" header that announces the other pages.
#pragma once

#include "demo-school/QueryText.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace demoschool {

struct LinkTweaks {
    std::optional<std::string> nextOrigin;   // rel="next" on another origin (always present then)
    bool selfReferencingNext = false;        // rel="next" repeats the current page
};

struct PageWindow {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::string linkHeader;
};

inline constexpr int defaultPerPage = 10;
inline constexpr int maxPerPage = 100;

// Honours "per_page" (default 10, at most 100) and "page" (from 1); pages past the end are empty.
// Link addresses keep the other query items in their order, then "page" and "per_page".
PageWindow paginate(const std::vector<nlohmann::ordered_json> &all, const QueryItems &query,
                    const std::string &origin, const std::string &rawPath, const LinkTweaks &tweaks = {});

// Canvas's bookmark paging (its user course list, submissions of many students): "page" is
// "first" or "bookmark:" and an opaque mark of the last record sent, and the Link header has
// current, next and first but no last, since the end is not known in advance. A mark that cannot
// be read starts again at the first page.
PageWindow paginateByBookmark(const std::vector<nlohmann::ordered_json> &all, const QueryItems &query,
                              const std::string &origin, const std::string &rawPath, const LinkTweaks &tweaks = {});

} // namespace demoschool
