// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitution.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Each JSON text is paired with whether it must decode. Unknown keys such as extra are ignored,
// and distance and authentication_provider may be absent or null. An integer distance is accepted.
// A missing or null name or domain, a wrong JSON type in any field, or an array in place of an
// object must fail.
TEST(InstitutionRecordTest, DecodesStrictly)
{
    struct Case
    {
        const char *json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"name":"A","domain":"a.instructure.com","distance":1.5,"authentication_provider":"saml","extra":1})", true},
        {R"({"name":"A","domain":"a.instructure.com"})", true},
        {R"({"name":"A","domain":"a.instructure.com","distance":null,"authentication_provider":null})", true},
        {R"({"name":"A","domain":"a.instructure.com","distance":3})", true},
        {R"({"domain":"a.instructure.com"})", false},
        {R"({"name":"A"})", false},
        {R"({"name":"A","domain":null})", false},
        {R"({"name":5,"domain":"a"})", false},
        {R"({"name":"A","domain":"a","distance":"1.5"})", false},
        {R"({"name":"A","domain":"a","authentication_provider":false})", false},
        {R"(["A","a"])", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(CanvasInstitution::fromJson(json::parse(c.json)).has_value(), c.decodes);
    }
    // cases[3] has the integer distance 3. It must decode to 3.0, and its absent
    // authentication_provider must decode to an empty optional.
    const auto whole = CanvasInstitution::fromJson(json::parse(cases[3].json));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->distance, 3.0);
    EXPECT_FALSE(whole->authenticationProvider.has_value());
}

// A record with neither distance nor provider encodes to exactly name and domain, with no null
// placeholders. A fully filled record, with a non-ASCII name, must decode back to an equal value.
TEST(InstitutionRecordTest, EncodingLeavesAbsentFieldsOutAndRoundTrips)
{
    const CanvasInstitution bare{QStringLiteral("A"), QStringLiteral("a.test"), std::nullopt, std::nullopt};
    EXPECT_EQ(bare.toJson(), json::parse(R"({"name":"A","domain":"a.test"})"));

    const CanvasInstitution full{QStringLiteral("Ünì"), QStringLiteral("u.test"), 0.25, QStringLiteral("cas")};
    const auto decoded = CanvasInstitution::fromJson(full.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, full);
}

// identity() compares the domain alone, so two names on one domain share it. operator== and qHash
// take every field, so a distance of 0.0 still differs from no distance.
TEST(InstitutionRecordTest, IdentityIsTheDomainWhileEqualityTakesEveryField)
{
    const CanvasInstitution a{QStringLiteral("North Campus"), QStringLiteral("n.test"), std::nullopt, std::nullopt};
    const CanvasInstitution b{QStringLiteral("North College"), QStringLiteral("n.test"), std::nullopt, std::nullopt};
    EXPECT_EQ(a.identity(), b.identity());
    EXPECT_NE(a, b);

    CanvasInstitution withDistance = a;
    withDistance.distance = 0.0;
    EXPECT_NE(a, withDistance); // absent and present differ
    CanvasInstitution same = a;
    EXPECT_EQ(a, same);
    EXPECT_EQ(qHash(a), qHash(same));

    // The set keeps a and b apart despite their shared identity, while same collapses into a,
    // leaving two members.
    QSet<CanvasInstitution> set{a, b, same};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
