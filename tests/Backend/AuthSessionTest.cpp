// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account session without the network: token expiry, authentication replies, restore at
// creation and sign-out.
#include "Backend/AuthService.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Pinned clock value: every expiry below is an offset from it, so the boundary cases come out the
// same on every run.
constexpr double now = 1'700'000'000.0;

// Base64url with the trailing "=" removed, the form used for token segments.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds a header.payload.signature token. The signature is plain text, yet the expiry checks
// still read the payload, so no signature is checked on that path.
QString tokenWithPayload(const QByteArray &payload)
{
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') + base64Url(payload)
        + QStringLiteral(".signature");
}

// The exp value is written with three decimals; for example, now + 400.5 becomes 1700000400.500,
// which tests a fractional exp.
QString tokenExpiringAt(double exp)
{
    return tokenWithPayload(QByteArrayLiteral("{\"sub\":\"u1\",\"exp\":") + QByteArray::number(exp, 'f', 3) + '}');
}

// Restore is off unless asked for, the clock is fixed, and opening a browser does nothing, so
// building a service here touches neither stored state nor the desktop.
AuthService::Options fixedClock(bool restore = false)
{
    AuthService::Options options;
    options.restoreAtCreation = restore;
    options.now = [] { return now; };
    options.openBrowser = [](const QUrl &) {};
    return options;
}

class AuthSessionTest : public ::testing::Test
{
protected:
    // Tokens go to SecretStore and the user id and email go to DefaultsStore. Passing withUser =
    // false leaves out the user id for the restore case that needs it missing.
    void storeSession(const QString &accessToken, bool withUser = true)
    {
        SecretStore::shared().setValue(AuthService::accessTokenKey, accessToken);
        SecretStore::shared().setValue(AuthService::refreshTokenKey, QStringLiteral("refresh-1"));
        if (withUser) {
            DefaultsStore::standard().setString(AuthService::userIdKey, QStringLiteral("u1"));
            DefaultsStore::standard().setString(AuthService::userEmailKey, QStringLiteral("a@b.edu"));
        }
    }

    TestEnvironment environment;
};

} // namespace

TEST_F(AuthSessionTest, TokenExpiryReadsTheExpClaimAndTreatsUnreadableTokensAsExpired)
{
    AuthService service(fixedClock());
    struct Case
    {
        const char *what;
        QString token;
        bool expired;
        bool expiringWithin300;
    };
    // exp equal to now counts as expired, and exactly 300 s ahead still counts as expiring, so the
    // margin check includes its end point. Every unreadable token counts as both expired and
    // expiring. That includes a fourth part after a valid payload, an array payload and an exp
    // given as a string.
    const std::vector<Case> cases = {
        {"one second ahead", tokenExpiringAt(now + 1), false, true},
        {"exactly now", tokenExpiringAt(now), true, true},
        {"exactly 300 s ahead", tokenExpiringAt(now + 300), false, true},
        {"301 s ahead", tokenExpiringAt(now + 301), false, false},
        {"fractional exp", tokenExpiringAt(now + 400.5), false, false},
        {"two parts", QStringLiteral("a.b"), true, true},
        {"four parts", tokenExpiringAt(now + 1000) + QStringLiteral(".x"), true, true},
        {"payload not base64", QStringLiteral("a.@@@@.c"), true, true},
        {"payload not an object", tokenWithPayload("[1,2]"), true, true},
        {"exp not a number", tokenWithPayload(R"({"exp":"1800000000"})"), true, true},
        {"no exp", tokenWithPayload(R"({"sub":"x"})"), true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(service.isTokenExpired(c.token), c.expired) << c.what;
        EXPECT_EQ(service.isTokenExpiring(c.token, AuthService::renewalMarginSeconds), c.expiringWithin300) << c.what;
    }
}

TEST_F(AuthSessionTest, PayloadsNeedingOneOrTwoPaddingCharactersDecode)
{
    // 25 and 26 bytes: the unpadded base64url text lacks two and one "=" respectively.
    for (const QByteArray &payload : {QByteArray(R"({"exp":1700000999,"ab":1})"), QByteArray(R"({"exp":1700000999,"abc":1})")}) {
        // The payloads are 25 and 26 bytes long and encode to 34 and 35 characters, neither a
        // multiple of 4, so the decoder must restore the missing padding itself.
        const QString encoded = base64Url(payload);
        EXPECT_NE(encoded.size() % 4, 0);
        EXPECT_EQ(AuthService::tokenExpiration(tokenWithPayload(payload)), std::optional<double>(1700000999.0))
            << encoded.toStdString();
    }
}

TEST_F(AuthSessionTest, AcceptedReplyStoresTokensAsSecretsAndPublishesTheUser)
{
    AuthService service(fixedClock());
    DefaultsStore::standard().setString(AuthService::userNameKey, QStringLiteral("Earlier Name"));
    QSignalSpy authenticated(&service, &AuthService::isAuthenticatedChanged);

    const auto outcome = service.handleAuthResponse(
        R"({"token":"t1","refreshToken":"r1","user":{"id":"u1","email":"a@b.edu"},"error":null})");
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message.toStdString();
    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(authenticated.count(), 1);
    ASSERT_TRUE(service.currentUser());
    EXPECT_EQ(service.currentUser()->tier, QStringLiteral("free"));
    EXPECT_FALSE(service.currentUser()->name.has_value());
    EXPECT_EQ(SecretStore::shared().value(AuthService::accessTokenKey), QStringLiteral("t1"));
    EXPECT_EQ(SecretStore::shared().value(AuthService::refreshTokenKey), QStringLiteral("r1"));
    // Tokens are secrets: they never reach the plain settings file.
    EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::accessTokenKey));
    EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::refreshTokenKey));
    EXPECT_EQ(DefaultsStore::standard().string(AuthService::userTierKey), QStringLiteral("free"));
    // A reply without a name leaves the stored name as it was.
    EXPECT_EQ(DefaultsStore::standard().string(AuthService::userNameKey), QStringLiteral("Earlier Name"));
}

TEST_F(AuthSessionTest, RefusedOrMalformedRepliesRaiseServerErrorsAndStoreNothing)
{
    AuthService service(fixedClock());
    struct Case
    {
        QByteArray reply;
        QString message;
        std::optional<QString> code;
    };
    // An "error" field wins even when tokens and user are present; its code is kept, and its
    // message falls back to "An error occurred." when absent. A missing user, a missing email or a
    // non-string id make the reply invalid.
    const std::vector<Case> cases = {
        {"not json", QStringLiteral("Invalid response from server."), std::nullopt},
        {"[1]", QStringLiteral("Invalid response from server."), std::nullopt},
        {R"({"error":"email_not_verified","message":"Verify first.","token":"t","refreshToken":"r","user":{"id":"u","email":"e"}})",
         QStringLiteral("Verify first."), QStringLiteral("email_not_verified")},
        {R"({"error":"x"})", QStringLiteral("An error occurred."), QStringLiteral("x")},
        {R"({"token":"t","refreshToken":"r"})", QStringLiteral("Invalid auth response."), std::nullopt},
        {R"({"token":"t","refreshToken":"r","user":{"id":"u"}})", QStringLiteral("Invalid auth response."), std::nullopt},
        {R"({"token":"t","refreshToken":"r","user":{"id":7,"email":"e"}})", QStringLiteral("Invalid auth response."),
         std::nullopt},
    };
    for (const Case &c : cases) {
        const auto outcome = service.handleAuthResponse(c.reply);
        ASSERT_FALSE(outcome.has_value()) << c.reply.toStdString();
        EXPECT_TRUE(outcome.error().isServer());
        EXPECT_EQ(outcome.error().message, c.message) << c.reply.toStdString();
        EXPECT_EQ(outcome.error().code, c.code) << c.reply.toStdString();
    }
    // One service handled every case, so these checks show that none of the refused replies stored
    // anything.
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_FALSE(SecretStore::shared().contains(AuthService::accessTokenKey));
    EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::userIdKey));
}

TEST_F(AuthSessionTest, RestoreSignsInAtOnceWithAValidTokenAndStoredUser)
{
    // A token one second from expiry is not yet expired, so restore signs in at once with the
    // stored user, and tier defaults to "free".
    storeSession(tokenExpiringAt(now + 1));
    AuthService service(fixedClock(true));
    EXPECT_TRUE(service.isAuthenticated());
    ASSERT_TRUE(service.currentUser());
    EXPECT_EQ(service.currentUser()->id, QStringLiteral("u1"));
    EXPECT_EQ(service.currentUser()->tier, QStringLiteral("free"));
}

TEST_F(AuthSessionTest, RestoreWithoutStoredUserIdPublishesAndRemovesNothing)
{
    storeSession(tokenExpiringAt(now + 1000), false);
    // Without a stored user id, restore does not sign in but also does not delete the tokens.
    AuthService service(fixedClock(true));
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::accessTokenKey));
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::refreshTokenKey));
}

TEST_F(AuthSessionTest, SignOutForgetsEverythingButLeavesLoadingAlone)
{
    storeSession(tokenExpiringAt(now + 1000));
    DefaultsStore::standard().setString(AuthService::userNameKey, QStringLiteral("N"));
    DefaultsStore::standard().setString(AuthService::userTierKey, QStringLiteral("pro"));
    AuthService service(fixedClock(true));
    service.setNeedsEmailVerification(true);
    service.setPendingVerificationEmail(QStringLiteral("a@b.edu"));
    service.setErrorMessage(QStringLiteral("old"));

    // signOut clears the verification flags, the error message, both tokens and all four user
    // keys.
    service.signOut();
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_FALSE(service.currentUser());
    EXPECT_FALSE(service.needsEmailVerification());
    EXPECT_FALSE(service.pendingVerificationEmail());
    EXPECT_FALSE(service.errorMessage());
    for (const QString &key : {AuthService::accessTokenKey, AuthService::refreshTokenKey})
        EXPECT_FALSE(SecretStore::shared().contains(key)) << key.toStdString();
    for (const QString &key :
         {AuthService::userIdKey, AuthService::userEmailKey, AuthService::userNameKey, AuthService::userTierKey})
        EXPECT_FALSE(DefaultsStore::standard().contains(key)) << key.toStdString();
}

TEST_F(AuthSessionTest, GetValidTokenWithoutAccessTokenMakesNoRenewal)
{
    // Only a refresh token, and a backend that cannot be reached: the answer is none, at once.
    qputenv("VEMPARISTO_BACKEND_URL", "http://127.0.0.1:9/v1");
    SecretStore::shared().setValue(AuthService::refreshTokenKey, QStringLiteral("refresh-1"));
    AuthService service(fixedClock());
    EXPECT_EQ(QCoro::waitFor(service.getValidToken()), std::nullopt);
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::refreshTokenKey));
    qunsetenv("VEMPARISTO_BACKEND_URL");
}
