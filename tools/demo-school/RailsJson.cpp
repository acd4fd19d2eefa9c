// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/RailsJson.h"

namespace demoschool {

std::string railsDump(const nlohmann::ordered_json &value)
{
    return railsEscape(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string railsEscape(std::string jsonText)
{
    // Outside strings JSON text never holds these characters, so every one of them sits inside a
    // string and can be escaped in place.
    std::string out;
    out.reserve(jsonText.size() + jsonText.size() / 16);
    for (size_t i = 0; i < jsonText.size(); ++i) {
        const char c = jsonText[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < jsonText.size() && jsonText[i + 1] == '\x80'
                   && (jsonText[i + 2] == '\xA8' || jsonText[i + 2] == '\xA9')) {
            out += jsonText[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace demoschool
