// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/ModelTier.h"

namespace ModelTiers {

QString textForm(ModelTier tier)
{
    switch (tier) {
    case ModelTier::reasoning:
        return QStringLiteral("reasoning");
    case ModelTier::efficient:
        return QStringLiteral("efficient");
    case ModelTier::appDefault:
        return QStringLiteral("appDefault");
    }
    // Reached only by a value outside the three enumerators, which then reads as "appDefault".
    return QStringLiteral("appDefault");
}

std::optional<ModelTier> fromText(QStringView text)
{
    // Linear scan over the three tiers comparing with textForm, so "Reasoning" or " efficient"
    // matches nothing.
    for (const ModelTier tier : allModelTiers) {
        if (text == textForm(tier))
            return tier;
    }
    return std::nullopt;
}

} // namespace ModelTiers
