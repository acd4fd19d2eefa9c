// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/RoutingMetadata.h"

nlohmann::json RoutingMetadata::asDictionary() const
{
    // intent is converted to a UTF-8 std::string for the JSON value, and modelTier is left out.
    return nlohmann::json{
        {"intent", intent.toStdString()},
        {"contextTokens", contextTokens},
        {"messageCount", messageCount},
        {"jsonMode", jsonMode},
        {"userMessageLength", userMessageLength},
        {"isTrivial", isTrivial},
    };
}
