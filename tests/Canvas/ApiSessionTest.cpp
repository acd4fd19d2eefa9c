// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so m_environment is set up before m_manager is
// constructed and torn down after m_manager is destroyed.
class ApiSessionTest : public ::testing::Test
{
protected:
    TestEnvironment m_environment;
    CanvasAuthManager m_manager;
};

TEST_F(ApiSessionTest, TheTokenIsASecretWhileModeAndExpiryAreSettings)
{
    // All three are written through KeychainHelper with the manager's own key names; the checks
    // below then read the underlying stores directly to see where each one landed.
    KeychainHelper::save(QStringLiteral("secret-token"), m_manager.accessTokenKey);
    KeychainHelper::save(QStringLiteral("web_session"), m_manager.authModeKey);
    KeychainHelper::save(QStringLiteral("1700000000.0"), m_manager.tokenExpiryKey);

    // The token must sit in SecretStore under its full prefixed name and must not also be in
    // DefaultsStore, while mode and expiry are plain strings in DefaultsStore under the same
    // prefix.
    const QString tokenKey = QStringLiteral("com.vemparisto.canvas.canvas_access_token");
    EXPECT_EQ(SecretStore::shared().value(tokenKey), QStringLiteral("secret-token"));
    EXPECT_FALSE(DefaultsStore::standard().contains(tokenKey));
    EXPECT_EQ(DefaultsStore::standard().string(QStringLiteral("com.vemparisto.canvas.canvas_auth_mode")),
              QStringLiteral("web_session"));
    EXPECT_EQ(DefaultsStore::standard().string(QStringLiteral("com.vemparisto.canvas.canvas_token_expiry")),
              QStringLiteral("1700000000.0"));
    // The refresh token and cookie archive are not saved here; only their classification as secret
    // entries is checked.
    EXPECT_TRUE(KeychainHelper::isSecretEntry(m_manager.refreshTokenKey));
    EXPECT_TRUE(KeychainHelper::isSecretEntry(m_manager.cookieArchiveKey));

    // After remove, read reports no value at all rather than an empty string.
    KeychainHelper::remove(m_manager.accessTokenKey);
    EXPECT_FALSE(KeychainHelper::read(m_manager.accessTokenKey).has_value());
}

TEST_F(ApiSessionTest, AnAccessTokenIsValidUntilFiveMinutesBeforeItsExpiry)
{
    // A fixed now is passed in, so the cases do not depend on the wall clock.
    const double now = 1'700'000'000.0;
    struct Case
    {
        const char *label;
        std::optional<QString> token;
        std::optional<QString> expiry;
        bool valid;
    };
    const QString token = QStringLiteral("tok");
    // The margin is strict: the expiry must exceed now plus 300, so 301 s passes and exactly 300 s
    // fails, and the 299.5 case shows that fractions of a second count. A leading blank or a
    // trailing unit makes the expiry unparsable, which also counts as invalid.
    const Case cases[] = {
        {"301 s ahead", token, DefaultsStore::formatDecimal(now + 301), true},
        {"one hour ahead", token, DefaultsStore::formatDecimal(now + 3600), true},
        {"exactly 300 s ahead", token, DefaultsStore::formatDecimal(now + 300), false},
        {"299.5 s ahead", token, DefaultsStore::formatDecimal(now + 299.5), false},
        {"already past", token, DefaultsStore::formatDecimal(now - 10), false},
        {"no expiry", token, std::nullopt, false},
        {"expiry not a number", token, QStringLiteral("soon"), false},
        {"expiry with a leading blank", token, QStringLiteral(" 1700003600.0"), false},
        {"expiry with a unit", token, QStringLiteral("1700003600.0s"), false},
        {"no token", std::nullopt, DefaultsStore::formatDecimal(now + 3600), false},
    };
    // The manager and stores persist across iterations, so each case overwrites or removes both
    // entries; skipping a remove would let the previous case's token or expiry decide this one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.token)
            KeychainHelper::save(*c.token, m_manager.accessTokenKey);
        else
            KeychainHelper::remove(m_manager.accessTokenKey);
        if (c.expiry)
            KeychainHelper::save(*c.expiry, m_manager.tokenExpiryKey);
        else
            KeychainHelper::remove(m_manager.tokenExpiryKey);

        const auto valid = m_manager.validAccessToken(now);
        EXPECT_EQ(valid.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*valid, token);
        }
    }
}

TEST_F(ApiSessionTest, ValidityIgnoresTheModeAndReadsTheStoreOnEveryCall)
{
    // In a web session the stored CSRF token carries a far expiry and still reads as valid;
    // whether it is used is the REST client's decision.
    KeychainHelper::save(QStringLiteral("web_session"), m_manager.authModeKey);
    KeychainHelper::save(QStringLiteral("csrf"), m_manager.accessTokenKey);
    // 3'153'600'000 s is a hundred 365-day years, far beyond the 300 s margin.
    KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                         m_manager.tokenExpiryKey);
    EXPECT_EQ(m_manager.validAccessToken(), QStringLiteral("csrf"));

    KeychainHelper::save(QStringLiteral("newer"), m_manager.accessTokenKey);
    // Overwriting the token with no other call changes the next result, so validAccessToken keeps
    // no cached copy.
    EXPECT_EQ(m_manager.validAccessToken(), QStringLiteral("newer"));
}

TEST_F(ApiSessionTest, TheManagerStartsSignedOut)
{
    EXPECT_FALSE(m_manager.isAuthenticated());
    EXPECT_FALSE(m_manager.isLoading());
    EXPECT_FALSE(m_manager.errorMessage().has_value());
    EXPECT_FALSE(m_manager.currentUser().has_value());
    EXPECT_FALSE(m_manager.sessionExpired());
    // The same absence seen through Qt's property system: reading currentUser yields an invalid
    // QVariant.
    EXPECT_FALSE(m_manager.property("currentUser").isValid());
}

} // namespace
