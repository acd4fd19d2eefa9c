// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/SchoolDirectory.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace demoschool {

namespace {

struct DirectoryEntry {
    const char *name;
    const char *domain;   // nullptr: this server
    std::optional<double> distance;
    const char *authenticationProvider;
};

const DirectoryEntry entries[] = {
    {ownSchoolName, nullptr, std::nullopt, nullptr},
    {"Northbridge State University", "northbridge.instructure.test", 4.2, nullptr},
    {"Lakeside Community College", "lakeside-cc.instructure.test", std::nullopt, "cas"},
    {"Riverside Academy", "riverside.instructure.test", 12.5, nullptr},
    {"University of Eastmoor", "eastmoor.instructure.test", std::nullopt, "saml"},
    {"St. Aldric's College", "staldrics.instructure.test", 30.0, nullptr},
    {"Hillcrest Technical Institute", "hillcrest-tech.instructure.test", std::nullopt, nullptr},
    {"Université de Belleville", "belleville.instructure.test", std::nullopt, "microsoft"},
    {"Demo Valley School District", "demo-valley.instructure.test", 7.0, nullptr},
    {"Northbridge State University Online", "northbridge-online.instructure.test", std::nullopt, nullptr},
};

std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

size_t characterCount(const std::string &utf8)
{
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(),
                                             [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

nlohmann::ordered_json searchSchools(const std::string &text, const std::string &ownDomain)
{
    auto results = nlohmann::ordered_json::array();
    if (characterCount(text) < 3)
        return results;
    const std::string needle = asciiLower(text);
    for (const DirectoryEntry &entry : entries) {
        if (asciiLower(entry.name).find(needle) == std::string::npos)
            continue;
        nlohmann::ordered_json school;
        school["name"] = entry.name;
        school["domain"] = entry.domain ? std::string(entry.domain) : ownDomain;
        school["distance"] = entry.distance ? nlohmann::ordered_json(*entry.distance) : nlohmann::ordered_json();
        school["authentication_provider"] =
            entry.authenticationProvider ? nlohmann::ordered_json(entry.authenticationProvider) : nlohmann::ordered_json();
        results.push_back(std::move(school));
    }
    return results;
}

} // namespace demoschool
