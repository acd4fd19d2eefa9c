// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <cstddef>
#include <functional>
#include <type_traits>

// The caller's choice of model provider. Carried with a request's configuration; the backend
// decides the provider, so the client never reads it.
enum class AIProviderOverride {
    claude,
    openai,
    appDefault,
};

inline size_t qHash(AIProviderOverride provider, size_t seed = 0) noexcept
{
    return qHash(static_cast<std::underlying_type_t<AIProviderOverride>>(provider), seed);
}
