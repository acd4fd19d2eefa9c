// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The stand-in's token and password primitives, where a slip would let a forged credential in.
#include "backend/Crypto.h"
#include "backend/Jwt.h"

#include <gtest/gtest.h>

using namespace backend;

// Base64url must round-trip arbitrary bytes and reject any text that is not its own unpadded
// alphabet.
TEST(BackendCrypto, Base64UrlRoundTripsAndRejectsForeignText)
{
    // Lengths zero to three cover every remainder modulo three. The last input is built with an
    // explicit length of 4 so that the embedded zero byte stays part of it.
    for (const std::string &bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                    std::string("\xff\xfe\x00\x01", 4)}) {
        const auto encoded = crypto::base64UrlEncode(bytes);
        // The output may hold only URL-safe characters, with no padding.
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(crypto::base64UrlDecode(encoded), bytes);
    }
    // A single character cannot carry a whole byte. '+' and '/' belong to the other alphabet, and
    // '=' is padding.
    for (const char *bad : {"a", "ab+c", "ab/c", "abc=", "Zh"}) // "Zh" has non-zero leftover bits
        EXPECT_FALSE(crypto::base64UrlDecode(bad)) << bad;
}

TEST(BackendCrypto, PasswordHashesAreSaltedAndChecked)
{
    const auto first = crypto::hashPassword("correct horse", 1000);
    const auto second = crypto::hashPassword("correct horse", 1000);
    EXPECT_NE(first, second); // fresh salt each time
    // The stored form begins with the scheme and the iteration count, so 1000 shows up in its
    // prefix.
    EXPECT_TRUE(first.starts_with("pbkdf2-sha256$1000$"));
    EXPECT_TRUE(crypto::verifyPassword("correct horse", first));
    EXPECT_FALSE(crypto::verifyPassword("correct horsE", first));
    EXPECT_FALSE(crypto::verifyPassword("", first));
    // These are rejected: an empty string, an unknown scheme, zero iterations, a non-numeric count
    // and a short hash field.
    for (const char *malformed : {"", "plain", "pbkdf2-sha256$0$AAAA$AAAA", "md5$1000$AAAA$AAAA",
                                  "pbkdf2-sha256$1000$AAAA$short", "pbkdf2-sha256$x$AAAA$AAAA"})
        EXPECT_FALSE(crypto::verifyPassword("anything", malformed)) << malformed;
}

TEST(BackendCrypto, AccessTokensCheckShapeSignatureAndExpiry)
{
    const AccessClaims claims{"user-1", "a@example.com", 1000, 2000, 3};
    const auto token = signAccessToken(claims, "secret");

    // 1999 is the last second before the expiry of 2000, so the token is accepted.
    const auto verified = verifyAccessToken(token, "secret", 1999);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->userId, "user-1");
    EXPECT_EQ(verified->generation, 3);

    EXPECT_FALSE(verifyAccessToken(token, "secret", 2000)); // expiry is exclusive
    EXPECT_FALSE(verifyAccessToken(token, "other secret", 1500));
    // A fourth segment or a missing signature segment makes the token fail its shape check.
    EXPECT_FALSE(verifyAccessToken(token + ".extra", "secret", 1500));
    EXPECT_FALSE(verifyAccessToken(token.substr(0, token.rfind('.')), "secret", 1500));
    EXPECT_FALSE(verifyAccessToken("", "secret", 1500));
}
