// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The request description's value types: tier texts and the routing hints' wire form.
#include "Backend/AIRequestConfig.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(AIRequestDescription, ModelTierTextsRoundTripAndNothingElseParses)
{
    for (const ModelTier tier : allModelTiers)
        EXPECT_EQ(ModelTiers::fromText(ModelTiers::textForm(tier)), tier);
    EXPECT_EQ(ModelTiers::textForm(ModelTier::appDefault), QStringLiteral("appDefault"));

    for (const QString &text : {QStringLiteral("Reasoning"), QStringLiteral("EFFICIENT"), QStringLiteral("appdefault"),
                               QStringLiteral(""), QStringLiteral(" reasoning")})
        EXPECT_EQ(ModelTiers::fromText(text), std::nullopt) << text.toStdString();

    const QSet<ModelTier> tiers{ModelTier::reasoning, ModelTier::efficient, ModelTier::reasoning};
    EXPECT_EQ(tiers.size(), 2);
}

TEST(AIRequestDescription, RoutingWireFormHasExactlySixMembersEvenWhenZero)
{
    const RoutingMetadata empty{QString(), QStringLiteral("efficient"), 0, 0, false, 0, false};
    const nlohmann::json wire = empty.asDictionary();
    EXPECT_EQ(wire, (nlohmann::json{{"intent", ""},
                                    {"contextTokens", 0},
                                    {"messageCount", 0},
                                    {"jsonMode", false},
                                    {"userMessageLength", 0},
                                    {"isTrivial", false}}));

    // Booleans stay booleans and large counts stay exact integers.
    const RoutingMetadata full{QStringLiteral("examInfo"), QStringLiteral("reasoning"), 9'000'000'000LL, 10, true, 42,
                               true};
    const nlohmann::json fullWire = full.asDictionary();
    EXPECT_TRUE(fullWire["jsonMode"].is_boolean());
    EXPECT_TRUE(fullWire["contextTokens"].is_number_integer());
    EXPECT_EQ(fullWire["contextTokens"].get<std::int64_t>(), 9'000'000'000LL);
    EXPECT_FALSE(fullWire.contains("modelTier"));
}
