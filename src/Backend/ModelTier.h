// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

// The caller's choice of model tier. Its text form travels inside the routing hints
// (`RoutingMetadata::modelTier`); tiers compare and hash by that text.
enum class ModelTier {
    reasoning,
    efficient,
    appDefault,
};

inline constexpr std::array<ModelTier, 3> allModelTiers = {
    ModelTier::reasoning,
    ModelTier::efficient,
    ModelTier::appDefault,
};

namespace ModelTiers {

QString textForm(ModelTier tier);
// Exactly "reasoning", "efficient" or "appDefault" (case-sensitive); nothing for any other text.
std::optional<ModelTier> fromText(QStringView text);

} // namespace ModelTiers

inline size_t qHash(ModelTier tier, size_t seed = 0) noexcept
{
    return qHash(ModelTiers::textForm(tier), seed);
}

template <>
struct std::hash<ModelTier>
{
    size_t operator()(ModelTier tier) const noexcept { return qHash(tier); }
};
