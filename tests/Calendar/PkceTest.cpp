// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/Pkce.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(Pkce, ChallengeMatchesTheRfc7636Vector)
{
    EXPECT_EQ(Pkce::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, VerifiersAndStatesAreFreshUrlSafeAndUnpadded)
{
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString verifier = Pkce::makeCodeVerifier();
        const QString state = Pkce::makeState();
        EXPECT_TRUE(shape.match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_TRUE(shape.match(state).hasMatch()) << state.toStdString();
        EXPECT_TRUE(shape.match(Pkce::codeChallenge(verifier)).hasMatch());
        seen.insert(verifier);
        seen.insert(state);
    }
    EXPECT_EQ(seen.size(), 100) << "random values repeated";
}
