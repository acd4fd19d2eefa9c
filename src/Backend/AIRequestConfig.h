// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIProviderOverride.h"
#include "Backend/ModelTier.h"
#include "Backend/RoutingMetadata.h"

#include <QString>
#include <cstdint>
#include <optional>

// How one AI request is to be made. Every caller fills in every field; there are no presets.
// Of these the client acts on `responseCacheTTL`, `maxRetries`, `timeout`, `backendConfig` and
// `routing`; the rest describe the caller's wishes and are carried without being read or sent.
struct AIRequestConfig
{
    std::int64_t maxTokens;
    double temperature;
    bool usePromptCaching;
    double responseCacheTTL;            // seconds; 0 or less keeps this request out of the local cache
    bool jsonMode;
    std::int64_t maxRetries;            // HTTP attempts in all (not retries after the first)
    double timeout;                     // seconds, per attempt
    AIProviderOverride provider;
    ModelTier modelTier;
    std::optional<QString> staticSystemPrefix;
    QString backendConfig;              // "chat", "studyGuide", "indexCard", "practiceExam"
    std::optional<RoutingMetadata> routing;

    friend bool operator==(const AIRequestConfig &, const AIRequestConfig &) = default;
};
