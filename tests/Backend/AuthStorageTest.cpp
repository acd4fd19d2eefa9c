// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account session's credentials on disk: the token pair as one record, and what the student
// is told when the disk refuses them.
#include "BackendTestEnvironment.h"
#include "Platform/AtomicFile.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <nlohmann/json.hpp>

namespace {

const QByteArray reply = R"({"token":"access-2","refreshToken":"refresh-2","user":{"id":"u1","email":"a@b.edu"}})";

// Secrets in an owner-only file, as on a desktop without a keyring, and a count of the writes
// that reach each of the two store files.
class AuthStorageTest : public ::testing::Test
{
protected:
    AuthStorageTest()
    {
        auto secrets = std::make_unique<SecretStore>(SecretStore::Backend::File, secretsPath());
        QCoro::waitFor(secrets->load());
        SecretStore::setSharedForTesting(std::move(secrets));
        AtomicFile::setFailureInjectorForTesting([this](const QString &path) {
            const bool isSecrets = path == secretsPath();
            (isSecrets ? secretWrites : settingsWrites) += 1;
            return isSecrets ? failSecretsWith.load() : failSettingsWith.load();
        });
    }
    ~AuthStorageTest() override { AtomicFile::setFailureInjectorForTesting({}); }

    QString secretsPath() { return env.files().configDir() + QStringLiteral("/secrets.json"); }
    nlohmann::json secretsOnDisk()
    {
        QFile file(secretsPath());
        return file.open(QIODevice::ReadOnly) ? nlohmann::json::parse(file.readAll().toStdString(), nullptr, false)
                                              : nlohmann::json();
    }
    void storePair(const QString &access, const QString &refresh)
    {
        ASSERT_TRUE(SecretStore::shared()
                        .setValues({{AuthService::accessTokenKey, access}, {AuthService::refreshTokenKey, refresh}})
                        .has_value());
    }

    BackendTestEnvironment env;
    std::atomic<int> secretWrites = 0;
    std::atomic<int> settingsWrites = 0;
    std::atomic<int> failSecretsWith = 0;
    std::atomic<int> failSettingsWith = 0;
};

} // namespace

TEST_F(AuthStorageTest, TheTokenPairIsWrittenAsOneRecord)
{
    storePair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
    secretWrites = 0;
    settingsWrites = 0;

    ASSERT_TRUE(env.auth().handleAuthResponse(reply).has_value());

    // One write carries both tokens: no moment exists at which the file holds one new token and
    // one old one. The user record is one write as well.
    EXPECT_EQ(secretWrites.load(), 1);
    EXPECT_EQ(settingsWrites.load(), 1);
    const auto stored = secretsOnDisk();
    EXPECT_EQ(stored.value(AuthService::accessTokenKey.toStdString(), ""), "access-2");
    EXPECT_EQ(stored.value(AuthService::refreshTokenKey.toStdString(), ""), "refresh-2");
}

TEST_F(AuthStorageTest, RenewalAgainstTheBackendStoresTheRotatedPairInOneWrite)
{
    ASSERT_TRUE(env.signIn());
    const auto before = secretsOnDisk();
    secretWrites = 0;
    QCoro::waitFor(env.auth().refreshSession());
    EXPECT_EQ(secretWrites.load(), 1);
    const auto after = secretsOnDisk();
    EXPECT_NE(after.value(AuthService::refreshTokenKey.toStdString(), ""),
              before.value(AuthService::refreshTokenKey.toStdString(), ""));
    // The pair on disk is the one the backend handed out last: it renews once more.
    QCoro::waitFor(env.auth().refreshSession());
    EXPECT_TRUE(env.auth().isAuthenticated());
}

TEST_F(AuthStorageTest, ReplyThatCannotBeSavedKeepsTheOldPairAndNamesTheCause)
{
    struct Case
    {
        int secretsError;
        int settingsError;
        StorageError cause;
    };
    const Case cases[] = {
        {ENOSPC, 0, StorageError::diskFull},
        {0, EROFS, StorageError::readOnly},
    };
    for (const Case &c : cases) {
        AuthService::Options noRestore;
        noRestore.restoreAtCreation = false;
        AuthService service(noRestore);
        storePair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        failSecretsWith = c.secretsError;
        failSettingsWith = c.settingsError;

        const auto outcome = service.handleAuthResponse(reply);

        failSecretsWith = 0;
        failSettingsWith = 0;
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, AuthError::Kind::Storage);
        EXPECT_TRUE(outcome.error().isShownAsIs());
        EXPECT_EQ(outcome.error().message, storageErrorMessage(c.cause));
        EXPECT_FALSE(service.isAuthenticated());
        EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::userIdKey));
        if (c.secretsError != 0) {
            // Neither token moved: memory and file both hold the old pair.
            EXPECT_EQ(SecretStore::shared().value(AuthService::accessTokenKey), QStringLiteral("access-1"));
            EXPECT_EQ(SecretStore::shared().value(AuthService::refreshTokenKey), QStringLiteral("refresh-1"));
            EXPECT_EQ(secretsOnDisk().value(AuthService::refreshTokenKey.toStdString(), ""), "refresh-1");
        }
    }
}

TEST_F(AuthStorageTest, LoggingInOnAFullDiskTellsTheStudentWhy)
{
    ASSERT_TRUE(env.signIn());
    env.auth().signOut();
    failSecretsWith = ENOSPC;
    QCoro::waitFor(env.auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    failSecretsWith = 0;
    EXPECT_FALSE(env.auth().isAuthenticated());
    ASSERT_TRUE(env.auth().errorMessage());
    EXPECT_TRUE(env.auth().errorMessage()->startsWith(QStringLiteral("The disk is full")));
    EXPECT_FALSE(env.auth().isLoading());
}

TEST_F(AuthStorageTest, SignOutThatCannotBeSavedStillSignsOutAndSaysWhy)
{
    ASSERT_TRUE(env.signIn());
    failSecretsWith = EACCES;
    env.auth().signOut();
    failSecretsWith = 0;
    EXPECT_FALSE(env.auth().isAuthenticated());
    ASSERT_TRUE(env.auth().errorMessage());
    EXPECT_EQ(*env.auth().errorMessage(), storageErrorMessage(StorageError::permissionDenied));

    // Once the disk takes it, signing out clears the message with the session.
    env.auth().signOut();
    EXPECT_FALSE(env.auth().errorMessage());
    EXPECT_FALSE(SecretStore::shared().contains(AuthService::refreshTokenKey));
}
