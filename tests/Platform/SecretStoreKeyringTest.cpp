// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyring backend against a real Secret Service: a private session bus and an unlocked
// gnome-keyring in a temporary home, so no one's own keyring is touched. The scenarios run in a
// child process of this test executable that talks only to that bus (a process keeps its first
// session-bus connection for life, so the parent cannot switch buses between tests). Skipped where
// dbus-daemon or gnome-keyring-daemon is not installed. Also a keyring out of reach, locked or with
// no session bus to reach it through: nothing counts as removed from it.
#include "Platform/SecretServiceProbe.h"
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

// Runs the scenarios `filter` names in a child on the keyring's bus (with `extra` in its
// environment); their output, after checking that they all passed.
QByteArray runScenarios(const PrivateKeyring &keyring, const QString &filter, const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = keyring.environment();
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    EXPECT_TRUE(child.waitForFinished(hangTimeoutMs * 2));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return output;
}

// A keyring locked after the secrets went in answers "not found" to QtKeychain's read, and
// success to its removal while the item stays. The store takes it as out of reach, and so does a
// start with no session bus; once unlocked, the removal goes through and the service confirms it.
TEST(SecretStoreKeyringTest, ALockedKeyringOrNoBusHoldsItsItemUntilItAnswers)
{
    if (!PrivateKeyring::available())
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
    PrivateKeyring keyring;
    ASSERT_FALSE(keyring.start().isEmpty()) << "the private Secret Service did not start";
    QTemporaryDir config;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VEMPARISTO_TEST_SECRETS_FILE"), config.path() + QStringLiteral("/secrets.json"));

    runScenarios(keyring, QStringLiteral("SecretStoreReachScenario.DISABLED_Store"), extra);
    ASSERT_TRUE(keyring.lock());
    runScenarios(keyring, QStringLiteral("SecretStoreReachScenario.DISABLED_Locked"), extra);
    QProcessEnvironment noBus = extra;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + config.path() + QStringLiteral("/no-bus"));
    runScenarios(keyring, QStringLiteral("SecretStoreReachScenario.DISABLED_NoBus"), noBus);
    ASSERT_TRUE(keyring.unlock());
    runScenarios(keyring, QStringLiteral("SecretStoreReachScenario.DISABLED_Unlocked"), extra);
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

// The phases of the test above, each in a child of its own, one after the other.
class SecretStoreReachScenario : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VEMPARISTO_TEST_SECRETS_FILE"))
            GTEST_SKIP() << "runs only as a phase of the keyring test";
    }

    static QString path() { return qEnvironmentVariable("VEMPARISTO_TEST_SECRETS_FILE"); }
    static std::unique_ptr<SecretStore> loaded()
    {
        auto store = std::make_unique<SecretStore>(SecretStore::Backend::Keyring, path());
        store->setKeyringAnswerBound(std::chrono::seconds(30));
        QCoro::waitFor(store->load());
        return store;
    }
    static SecretServiceProbe::Items items()
    {
        return QCoro::waitFor(SecretServiceProbe::find(
            SecretServiceProbe::keychainAttributes(SecretStore::keyringService(), SecretStore::keyringKey()),
            std::chrono::milliseconds(hangTimeoutMs)));
    }
    static QString token() { return QStringLiteral("com.vemparisto.canvas.auth_access_token"); }
};

TEST_F(SecretStoreReachScenario, DISABLED_Store)
{
    auto store = loaded();
    ASSERT_EQ(store->keyringReach(), SecretStore::KeyringReach::answered);
    ASSERT_TRUE(store->setValue(token(), QStringLiteral("kept-in-the-keyring")));
    EXPECT_TRUE(QCoro::waitFor(store->settled(std::chrono::milliseconds(hangTimeoutMs))));
    EXPECT_EQ(items().unlocked, 1);
}

TEST_F(SecretStoreReachScenario, DISABLED_Locked)
{
    // What QtKeychain answers is no help: "not found" to a read, success to a removal.
    auto *remove = new QKeychain::DeletePasswordJob(SecretStore::keyringService());
    remove->setAutoDelete(false);
    remove->setKey(SecretStore::keyringKey());
    remove->start();
    ASSERT_TRUE(QCoro::waitFor(qCoro(remove, &QKeychain::Job::finished, std::chrono::milliseconds(hangTimeoutMs))));
    delete remove;
    EXPECT_EQ(items().reach, SecretServiceProbe::Reach::answered);
    EXPECT_EQ(items().locked, 1) << "the item stays";

    auto store = loaded();
    EXPECT_EQ(store->keyringReach(), SecretStore::KeyringReach::locked);
    EXPECT_TRUE(store->keyringOutOfReach());
    EXPECT_EQ(store->backend(), SecretStore::Backend::File);
    EXPECT_FALSE(store->contains(token()));
    const SecretStore::Confirmation stored = QCoro::waitFor(store->confirmStored(std::chrono::milliseconds(hangTimeoutMs)));
    EXPECT_TRUE(stored.file);
    EXPECT_FALSE(stored.keyring) << "a locked keyring removed nothing";
}

TEST_F(SecretStoreReachScenario, DISABLED_NoBus)
{
    auto store = loaded();
    EXPECT_EQ(store->keyringReach(), SecretStore::KeyringReach::noBus);
    EXPECT_TRUE(store->keyringOutOfReach());
    EXPECT_EQ(store->backend(), SecretStore::Backend::File);
    EXPECT_FALSE(QCoro::waitFor(store->confirmStored(std::chrono::milliseconds(hangTimeoutMs))).keyring);
}

TEST_F(SecretStoreReachScenario, DISABLED_Unlocked)
{
    auto store = loaded();
    ASSERT_EQ(store->keyringReach(), SecretStore::KeyringReach::answered);
    EXPECT_EQ(store->value(token()), QStringLiteral("kept-in-the-keyring"));
    ASSERT_TRUE(store->forget(store->keys()));
    const SecretStore::Confirmation stored = QCoro::waitFor(store->confirmStored(std::chrono::milliseconds(hangTimeoutMs)));
    EXPECT_TRUE(stored.file);
    EXPECT_TRUE(stored.keyring);
    EXPECT_EQ(items().reach, SecretServiceProbe::Reach::answered);
    EXPECT_FALSE(items().any());
}

} // namespace
