// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyring backend against a real Secret Service: a private session bus and an unlocked
// gnome-keyring in a temporary home, so no one's own keyring is touched. The scenarios run in a
// child process of this test executable that talks only to that bus (a process keeps its first
// session-bus connection for life, so the parent cannot switch buses between tests). Skipped where
// dbus-daemon or gnome-keyring-daemon is not installed.
#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"
#include "support/PrivateKeyring.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace {

TEST(SecretStoreKeyringTest, KeyringBackendAgainstAPrivateSecretService)
{
    if (!PrivateKeyring::available())
        GTEST_SKIP() << "no private keyring: dbus-daemon or gnome-keyring-daemon is not installed";
    PrivateKeyring keyring;
    const QString address = keyring.start();
    ASSERT_FALSE(address.isEmpty()) << "the private Secret Service did not start";

    QProcess child;
    child.setProcessEnvironment(keyring.environment());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecretStoreKeyringScenario.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
}

// The scenarios, run only in the child started above (disabled otherwise: on a desktop they would
// reach the real keyring).
class SecretStoreKeyringScenario : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::onPrivateBus())
            GTEST_SKIP() << "runs only on the keyring test's private bus";
    }

    QString path() const { return m_dir.path() + QStringLiteral("/secrets.json"); }
    std::unique_ptr<SecretStore> loaded() const
    {
        auto store = std::make_unique<SecretStore>(SecretStore::Backend::Keyring, path());
        // The service is there: a slow first answer (a sanitizer build) must not read as none.
        store->setKeyringAnswerBound(std::chrono::seconds(30));
        QCoro::waitFor(store->load());
        return store;
    }

    QTemporaryDir m_dir;
};

TEST_F(SecretStoreKeyringScenario, DISABLED_SecretsLiveInTheKeyringAndNotInAFile)
{
    {
        auto store = loaded();
        ASSERT_EQ(store->backend(), SecretStore::Backend::Keyring);
        store->setValue(QStringLiteral("com.vemparisto.canvas.canvas_access_token"), QStringLiteral("first"));
        store->setValue(QStringLiteral("com.vemparisto.canvas.canvas_access_token"), QStringLiteral("second"));
        store->setValue(QStringLiteral("com.vemparisto.canvas.google_refresh_token"), QStringLiteral("g"));
        store->remove(QStringLiteral("com.vemparisto.canvas.google_refresh_token"));
        // The store goes away with its writes still queued; they are written all the same.
    }
    auto reloaded = loaded(); // keyring jobs run in order, so this read comes after every write
    EXPECT_EQ(reloaded->backend(), SecretStore::Backend::Keyring);
    EXPECT_EQ(reloaded->value(QStringLiteral("com.vemparisto.canvas.canvas_access_token")), QStringLiteral("second"));
    EXPECT_FALSE(reloaded->contains(QStringLiteral("com.vemparisto.canvas.google_refresh_token")));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SecretStoreKeyringScenario, DISABLED_FileLeftFromARunWithoutKeyringMovesIntoTheKeyring)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"com.vemparisto.canvas.auth_access_token":"from-file"})");
    }
    auto store = loaded();
    EXPECT_EQ(store->backend(), SecretStore::Backend::Keyring);
    EXPECT_EQ(store->value(QStringLiteral("com.vemparisto.canvas.auth_access_token")), QStringLiteral("from-file"));

    auto reloaded = loaded();
    EXPECT_EQ(reloaded->value(QStringLiteral("com.vemparisto.canvas.auth_access_token")), QStringLiteral("from-file"));
    QDeadlineTimer deadline(hangTimeoutMs);
    while (QFile::exists(path()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(path())); // removed once the keyring holds its secrets
}

// With the last secret gone, the keyring's item goes too, and `settled` ends only once the
// keyring has done it: a kill right after would otherwise leave the item as it was.
TEST_F(SecretStoreKeyringScenario, DISABLED_TheLastSecretTakesTheItemWithItOnceSettled)
{
    const QString token = QStringLiteral("com.vemparisto.canvas.auth_access_token");
    {
        auto store = loaded();
        store->setValue(token, QStringLiteral("to-be-deleted"));
        EXPECT_TRUE(QCoro::waitFor(store->settled(std::chrono::seconds(30))));
        store->removeAll(store->keys());
        EXPECT_TRUE(QCoro::waitFor(store->settled(std::chrono::seconds(30))));
        EXPECT_FALSE(store->keyringOutOfReach());
    }
    // Read straight from the keyring: no item at all, not an empty one.
    auto *read = new QKeychain::ReadPasswordJob(SecretStore::keyringService());
    read->setAutoDelete(false);
    read->setKey(SecretStore::keyringKey());
    read->start();
    ASSERT_TRUE(QCoro::waitFor(qCoro(read, &QKeychain::Job::finished, std::chrono::milliseconds(hangTimeoutMs))));
    EXPECT_EQ(read->error(), QKeychain::EntryNotFound);
    delete read;
    EXPECT_FALSE(loaded()->contains(token));
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace
