// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The public school directory: fictional schools plus this server itself, searched by name.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace demoschool {

// Schools whose name contains `text` (ASCII case-insensitive), in directory order; fewer than three
// characters find nothing, as the real directory does. `ownDomain` is this server's "host:port".
nlohmann::ordered_json searchSchools(const std::string &text, const std::string &ownDomain);

inline constexpr const char *ownSchoolName = "Vemparisto Demo School";

} // namespace demoschool
