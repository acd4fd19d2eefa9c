// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Query-string and percent-encoding helpers (the raw request target keeps the order of query items,
// which the server's own parameter map does not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demoschool {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

std::string percentDecode(std::string_view text, bool plusIsSpace);
// Encodes everything but RFC 3986 unreserved characters (so "[", "]" and "," never appear raw).
std::string percentEncode(std::string_view text);
QueryItems parseQuery(std::string_view rawQuery);
std::string buildQuery(const QueryItems &items);

// Values of every item with this name, in order.
std::vector<std::string> queryValues(const QueryItems &items, std::string_view name);
bool queryHas(const QueryItems &items, std::string_view name, std::string_view value);

// A record id from a path segment: decimal digits only, no sign, nothing after them.
std::optional<std::int64_t> pathId(std::string_view text);
// A finite number above 0 in decimal or exponent notation, nothing after it (a budget setting).
std::optional<double> positiveNumber(std::string_view text);

} // namespace demoschool
