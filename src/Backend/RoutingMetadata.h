// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

// Routing hints the backend uses to pick a model for a request. Built by the caller from what it
// knows about the request (intent, size, expected format).
struct RoutingMetadata
{
    QString intent;
    QString modelTier;          // text form of the chosen `ModelTier`; stays on this side
    std::int64_t contextTokens;
    std::int64_t messageCount;
    bool jsonMode;
    std::int64_t userMessageLength;
    bool isTrivial;

    // The wire form: exactly "intent", "contextTokens", "messageCount", "jsonMode",
    // "userMessageLength" and "isTrivial" (the tier is not sent). Zeros and false are sent too.
    nlohmann::json asDictionary() const;

    friend bool operator==(const RoutingMetadata &, const RoutingMetadata &) = default;
};
