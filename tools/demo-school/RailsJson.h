// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// JSON text as a Rails application writes it: UTF-8 left raw, but "<", ">" and "&" (and the line
// and paragraph separators) escaped inside strings as \u003c, \u003e, \u0026, \u2028, \u2029.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace demoschool {

std::string railsDump(const nlohmann::ordered_json &value);
// The same escaping applied to JSON text that is already written.
std::string railsEscape(std::string jsonText);

} // namespace demoschool
