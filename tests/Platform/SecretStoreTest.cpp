// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"
#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

// A permission bit outside this mask means someone besides the owner can reach the file, so the
// checks below mask with its complement and expect nothing left.
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser;

// Each test gets its own temporary folder, and the secrets file sits in a config subfolder that
// exists only once something creates it.
class SecretStoreTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.path() + QStringLiteral("/config/secrets.json"); }
    // Waits until load() finishes, so the returned store already holds whatever was stored at
    // path().
    std::unique_ptr<SecretStore> loaded(SecretStore::Backend backend) const
    {
        auto store = std::make_unique<SecretStore>(backend, path());
        QCoro::waitFor(store->load());
        return store;
    }
    // An absent or unopenable file reads as empty, so a contains() check on it is false rather
    // than a failure.
    QByteArray fileContents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

// The store lives only inside the inner block, so the file checks that follow see what it left on
// disk once it was gone.
TEST_F(SecretStoreTest, FileBackendIsOwnerOnlyAndSurvivesANewInstance)
{
    {
        auto store = loaded(SecretStore::Backend::File);
        EXPECT_EQ(store->backend(), SecretStore::Backend::File);
        QSignalSpy changes(store.get(), &SecretStore::changed);
        store->setValue(QStringLiteral("com.vemparisto.canvas.canvas_access_token"), QStringLiteral("tok-1"));
        store->setValue(QStringLiteral("com.vemparisto.canvas.auth_refresh_token"), QStringLiteral("ref-2"));
        // Setting the same value again must not count as a change: the three signals come from the
        // two new values and the removal.
        store->setValue(QStringLiteral("com.vemparisto.canvas.auth_refresh_token"), QStringLiteral("ref-2"));
        store->remove(QStringLiteral("com.vemparisto.canvas.canvas_access_token"));
        EXPECT_EQ(changes.count(), 3);
    }
    ASSERT_TRUE(QFile::exists(path()));
    // Masking with ~ownerOnly leaves only group and other bits, which must all be clear.
    EXPECT_EQ(QFile::permissions(path()) & ~ownerOnly, QFileDevice::Permissions());

    auto reloaded = loaded(SecretStore::Backend::File);
    EXPECT_TRUE(reloaded->isLoaded());
    EXPECT_EQ(reloaded->value(QStringLiteral("com.vemparisto.canvas.auth_refresh_token")), QStringLiteral("ref-2"));
    EXPECT_FALSE(reloaded->contains(QStringLiteral("com.vemparisto.canvas.canvas_access_token")));
}

// No secret left: no file that says there were some, and nothing for `settled` to wait for.
TEST_F(SecretStoreTest, TheLastSecretTakesTheFileWithIt)
{
    auto store = loaded(SecretStore::Backend::File);
    store->setValues({{QStringLiteral("com.vemparisto.canvas.auth_access_token"), QStringLiteral("a")},
                      {QStringLiteral("com.vemparisto.canvas.auth_refresh_token"), QStringLiteral("r")}});
    // setValues writes the file at once, before any wait.
    ASSERT_TRUE(QFile::exists(path()));
    EXPECT_EQ(store->keys().size(), 2);
    ASSERT_TRUE(store->removeAll(store->keys()));
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(QCoro::waitFor(store->settled(std::chrono::milliseconds(0))));
    EXPECT_FALSE(store->keyringOutOfReach()) << "the file was chosen, no keyring was tried";
    // A fresh instance finds no keys, so the removal reached the disk and not only memory.
    EXPECT_TRUE(loaded(SecretStore::Backend::File)->keys().isEmpty());
}

TEST_F(SecretStoreTest, UnreadableFileStartsEmptyAndIsReplacedOnTheNextWrite)
{
    // The folder is made by hand because the file is written here before any store exists to
    // create it.
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not json");
    }
    // Text that is not JSON loads as an empty store rather than failing the load.
    auto store = loaded(SecretStore::Backend::File);
    EXPECT_FALSE(store->contains(QStringLiteral("anything")));
    store->setValue(QStringLiteral("k"), QStringLiteral("v"));
    // A second instance reads the value back, so the first write replaced the unreadable file.
    EXPECT_EQ(loaded(SecretStore::Backend::File)->value(QStringLiteral("k")), QStringLiteral("v"));
}

TEST_F(SecretStoreTest, ChangeBeforeLoadingNeitherClobbersNorIsLost)
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"stored":"earlier"})");
    }
    // Not loaded yet: the setValue below comes before the stored secrets have been read.
    SecretStore store(SecretStore::Backend::File, path());
    store.setValue(QStringLiteral("fresh"), QStringLiteral("now"));
    // Until the load, the file still holds only what was stored earlier.
    EXPECT_FALSE(fileContents().contains("fresh")); // not written over the stored secrets
    // Loading folds the earlier value in with the one set before it, and both reach the file.
    QCoro::waitFor(store.load());

    auto reloaded = loaded(SecretStore::Backend::File);
    EXPECT_EQ(reloaded->value(QStringLiteral("stored")), QStringLiteral("earlier"));
    EXPECT_EQ(reloaded->value(QStringLiteral("fresh")), QStringLiteral("now"));
}

TEST_F(SecretStoreTest, APairOfTokensIsOneWriteAndAFailedWriteChangesNothing)
{
    const QString access = QStringLiteral("com.vemparisto.canvas.auth_access_token");
    const QString refresh = QStringLiteral("com.vemparisto.canvas.auth_refresh_token");
    auto store = loaded(SecretStore::Backend::File);
    std::atomic<int> writes = 0;
    std::atomic<int> failWith = 0;
    // The injector counts every write AtomicFile attempts and fails it with the errno in failWith;
    // zero lets it through.
    AtomicFile::setFailureInjectorForTesting([&](const QString &) {
        ++writes;
        return failWith.load();
    });

    ASSERT_TRUE(store->setValues({{access, QStringLiteral("a-1")}, {refresh, QStringLiteral("r-1")}}).has_value());
    // Two tokens set together make one write, not two.
    EXPECT_EQ(writes.load(), 1);

    // A rotation the disk cannot take: memory and file keep the old pair, both tokens alike.
    QSignalSpy changes(store.get(), &SecretStore::changed);
    QSignalSpy failures(store.get(), &SecretStore::writeFailed);
    // EROFS is a read-only disk; it comes back as StorageError::readOnly.
    failWith = EROFS;
    const auto rotated = store->setValues({{access, QStringLiteral("a-2")}, {refresh, QStringLiteral("r-2")}});
    // Under the same injected failure the removal is refused as well.
    const auto removed = store->removeAll({access, refresh});
    failWith = 0;
    // The injector is cleared before the first ASSERT, because a failed ASSERT returns early and
    // would leave it in place.
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_FALSE(rotated.has_value());
    EXPECT_EQ(rotated.error(), StorageError::readOnly);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(store->value(access), QStringLiteral("a-1"));
    EXPECT_EQ(store->value(refresh), QStringLiteral("r-1"));
    // Queued signals are delivered first, so a count of zero means none were sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    // Each refusal is told, so the window shows it whoever asked for the change.
    ASSERT_EQ(failures.count(), 2);
    // Each failure carries its StorageError as the signal's first argument.
    EXPECT_EQ(failures.at(0).at(0).value<StorageError>(), StorageError::readOnly);
    // A fresh instance reads the disk, which still has the old pair.
    auto reloaded = loaded(SecretStore::Backend::File);
    EXPECT_EQ(reloaded->value(access), QStringLiteral("a-1"));
    EXPECT_EQ(reloaded->value(refresh), QStringLiteral("r-1"));
}

TEST_F(SecretStoreTest, MemoryBackendWritesNothing)
{
    auto store = loaded(SecretStore::Backend::Memory);
    store->setValue(QStringLiteral("google_access_token"), QStringLiteral("g-1"));
    EXPECT_EQ(store->value(QStringLiteral("google_access_token")), QStringLiteral("g-1"));
    EXPECT_FALSE(QFile::exists(path()));
    // Not even the config folder is created.
    EXPECT_FALSE(QDir(m_dir.path() + QStringLiteral("/config")).exists());
}

TEST_F(SecretStoreTest, WritesFromSeveralThreadsAllReachTheFile)
{
    // Four threads each set 25 keys; thread 2, for one, writes t2.k0 = v0 up to t2.k24 = v24.
    auto store = loaded(SecretStore::Backend::File);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i)
                store->setValue(QStringLiteral("t%1.k%2").arg(t).arg(i), QStringLiteral("v%1").arg(i));
        });
    }
    // The threads capture the store by reference, so they are joined before it is read back or
    // goes away.
    for (auto &thread : threads)
        thread.join();
    auto reloaded = loaded(SecretStore::Backend::File);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reloaded->value(QStringLiteral("t%1.k24").arg(t)), QStringLiteral("v24"));
}

TEST_F(SecretStoreTest, KeyringWithoutSecretServiceFallsBackToTheFile)
{
    // No session bus: neither libsecret nor KWallet can answer.
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemparisto-test-bus");
    // The folder is made by hand so a file can be written before the store exists.
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"com.vemparisto.canvas.auth_access_token":"earlier"})");
    }

    // The clock times the whole load against a bus that cannot answer.
    QElapsedTimer clock;
    clock.start();
    auto store = loaded(SecretStore::Backend::Keyring);
    // The keyring's own bound (about a second) is a speed matter; here only a hang fails.
    EXPECT_LT(clock.elapsed(), hangTimeoutMs);

    // With no Secret Service the store falls back to the file.
    EXPECT_EQ(store->backend(), SecretStore::Backend::File);
    // A keyring reached another time (from the desktop session) may hold secrets of an earlier run.
    // (A bus this process reached before keeps answering libsecret: then the keyring is silent.)
    EXPECT_TRUE(store->keyringOutOfReach()) << int(store->keyringReach());
    // A zero wait still gives an answer: the file counts as confirmed and the keyring does not.
    const SecretStore::Confirmation stored = QCoro::waitFor(store->confirmStored(std::chrono::milliseconds(0)));
    EXPECT_TRUE(stored.file);
    EXPECT_FALSE(stored.keyring) << "nothing is confirmed of a keyring out of reach";
    EXPECT_EQ(store->value(QStringLiteral("com.vemparisto.canvas.auth_access_token")), QStringLiteral("earlier"));
    store->setValue(QStringLiteral("com.vemparisto.canvas.auth_access_token"), QStringLiteral("later"));
    // The later value goes straight to the file.
    EXPECT_TRUE(fileContents().contains("later"));
    EXPECT_EQ(QFile::permissions(path()) & ~ownerOnly, QFileDevice::Permissions());
}

} // namespace
