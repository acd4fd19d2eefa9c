// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"
#include "Platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

class DefaultsStoreTest : public ::testing::Test
{
protected:
    // The store's file sits in a "config" folder that does not exist before the first write, so
    // every test also covers making that folder.
    QString path() const { return m_dir.path() + QStringLiteral("/config/settings.json"); }
    QByteArray fileContents() const
    {
        QFile file(path());
        // An empty array stands for both a missing and an empty file; tests that must tell them
        // apart check QFile::exists as well.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(DefaultsStoreTest, ValuesRoundTripThroughTheFileWithTheirTypes)
{
    {
        // The store lives only in this block, so the reload below reads what reached the file and
        // nothing kept in memory.
        DefaultsStore store(path());
        store.setString(QStringLiteral("com.vemparisto.canvas.baseURL"), QStringLiteral("https://school.example"));
        store.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        // 9007199254740993 is 2^53 + 1; the nearest doubles are 2^53 and 2^53 + 2, so the exact
        // check below proves the integer never passes through a double.
        store.setInteger(QStringLiteral("big"), 9007199254740993); // beyond a double's exact range
        store.setNumber(QStringLiteral("ratio"), 0.1);
        store.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("ü")});
        store.setJson(QStringLiteral("object"), nlohmann::json{{"k", 1}});
    }
    DefaultsStore reloaded(path());
    EXPECT_EQ(reloaded.string(QStringLiteral("com.vemparisto.canvas.baseURL")), QStringLiteral("https://school.example"));
    EXPECT_EQ(reloaded.boolean(QStringLiteral("hasCompletedOnboarding")), true);
    EXPECT_EQ(reloaded.integer(QStringLiteral("big")), 9007199254740993);
    // Doubles are compared exactly, so the value that reads back must be the very same double, not
    // just a close one.
    EXPECT_EQ(reloaded.number(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(reloaded.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("ü")}));
    EXPECT_EQ(reloaded.json(QStringLiteral("object")), (nlohmann::json{{"k", 1}}));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("missing")));

    reloaded.remove(QStringLiteral("ratio"));
    // A fresh store on the same path shows that the removal was written to the file.
    EXPECT_FALSE(DefaultsStore(path()).contains(QStringLiteral("ratio")));
}

TEST_F(DefaultsStoreTest, ReadersAreStrictAboutTypes)
{
    DefaultsStore store(path());
    store.setString(QStringLiteral("text"), QStringLiteral("true"));
    store.setInteger(QStringLiteral("one"), 1);
    store.setNumber(QStringLiteral("half"), 0.5);
    // An array with one element that is not a string, so reading it as a string list gives nothing
    // rather than part of it.
    store.setJson(QStringLiteral("mixed"), nlohmann::json::array({"a", 1}));

    EXPECT_EQ(store.boolean(QStringLiteral("text")), std::nullopt); // "true" is text, not a bool
    EXPECT_EQ(store.integer(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(store.boolean(QStringLiteral("one")), std::nullopt);   // 1 is no bool either
    EXPECT_EQ(store.string(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(store.integer(QStringLiteral("half")), std::nullopt);  // not a whole number
    EXPECT_EQ(store.number(QStringLiteral("one")), 1.0);             // any number reads as a number
    EXPECT_EQ(store.stringList(QStringLiteral("mixed")), std::nullopt);
}

TEST_F(DefaultsStoreTest, FileIsOwnerOnlyAndChangesAreSignalled)
{
    DefaultsStore store(path());
    store.setBoolean(QStringLiteral("kept"), true); // the file stays for the mode's check
    // The spy starts after the first write, so "kept" does not count.
    QSignalSpy changes(&store, &DefaultsStore::changed);
    store.setBoolean(QStringLiteral("flag"), true);
    store.setBoolean(QStringLiteral("flag"), true); // unchanged: no write, no signal
    // "never-set" is absent, so the call changes only "flag". That gives two signals: the first
    // set of "flag" and its removal.
    store.removeAll({QStringLiteral("flag"), QStringLiteral("never-set")});

    ASSERT_TRUE(QFile::exists(path()));
    // Every permission bit is masked out except the owner's and user's read and write bits;
    // nothing may remain, so the file has no group, other or execute bits.
    EXPECT_EQ(QFile::permissions(path()) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                             | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("flag"));
    EXPECT_EQ(changes.at(1).at(0).toString(), QStringLiteral("flag"));
}

TEST_F(DefaultsStoreTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // Three bad files: JSON cut short, valid JSON that is not an object, and bytes that are not
    // JSON text.
    for (const QByteArray &corrupt : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(corrupt.toStdString());
        // The copy from the previous round is removed, so each round's check sees its own bytes.
        QFile::remove(path() + QStringLiteral(".corrupt"));
        {
            QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
            QFile file(path());
            // The file is truncated because the previous round left a valid file with "fresh" in
            // it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(corrupt);
        }
        DefaultsStore store(path());
        EXPECT_TRUE(store.keys().isEmpty());
        QFile kept(path() + QStringLiteral(".corrupt"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), corrupt);

        // A store that started empty writes over the bad file like any other; the copy kept aside
        // plays no part.
        store.setString(QStringLiteral("fresh"), QStringLiteral("start"));
        EXPECT_EQ(DefaultsStore(path()).string(QStringLiteral("fresh")), QStringLiteral("start"));
    }
}

TEST_F(DefaultsStoreTest, AChangeTheFileCannotTakeIsNotMade)
{
    DefaultsStore store(path());
    ASSERT_TRUE(store.setString(QStringLiteral("kept"), QStringLiteral("before")).has_value());
    const QByteArray onDisk = fileContents();
    QSignalSpy changes(&store, &DefaultsStore::changed);
    QSignalSpy failures(&store, &DefaultsStore::writeFailed);

    // Every write now fails with ENOSPC, which each call below must report as
    // StorageError::diskFull.
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    const auto set = store.setString(QStringLiteral("kept"), QStringLiteral("after"));
    const auto added = store.setStringList(QStringLiteral("added"), {QStringLiteral("x")});
    const auto removed = store.remove(QStringLiteral("kept"));
    // The injector is reset before any assertion can return from the test, so no later test or
    // write inherits the failure.
    AtomicFile::setFailureInjectorForTesting({});

    for (const auto &result : {set, added, removed}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), StorageError::diskFull);
    }
    // Memory holds what the file holds, and nobody was told of a change.
    EXPECT_EQ(store.string(QStringLiteral("kept")), QStringLiteral("before"));
    EXPECT_FALSE(store.contains(QStringLiteral("added")));
    EXPECT_EQ(fileContents(), onDisk);
    // Any signals that are queued are delivered now, so a count of zero means none were sent, not
    // that they are still on their way.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    // One failure for each of the three calls, none of which was applied.
    ASSERT_EQ(failures.count(), 3);
    for (const auto &failure : failures)
        EXPECT_EQ(failure.at(0).value<StorageError>(), StorageError::diskFull);

    // The next change that can be written carries only what succeeded.
    ASSERT_TRUE(store.setBoolean(QStringLiteral("later"), true).has_value());
    // The reloaded file holds the value from before the failures and the later one, and nothing
    // from the calls that failed.
    DefaultsStore reloaded(path());
    EXPECT_EQ(reloaded.string(QStringLiteral("kept")), QStringLiteral("before"));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("added")));
    EXPECT_EQ(reloaded.boolean(QStringLiteral("later")), true);
}

TEST_F(DefaultsStoreTest, SeveralStringsGoInOneWrite)
{
    DefaultsStore store(path());
    std::atomic<int> writes = 0;
    // The injector returns 0, so no write fails; it only counts the attempts.
    AtomicFile::setFailureInjectorForTesting([&writes](const QString &) {
        ++writes;
        return 0;
    });
    QSignalSpy changes(&store, &DefaultsStore::changed);
    const auto stored = store.setStrings({{QStringLiteral("id"), QStringLiteral("u-1")},
                                          {QStringLiteral("email"), QStringLiteral("a@example.edu")},
                                          {QStringLiteral("tier"), QStringLiteral("free")}});
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_TRUE(stored.has_value());
    // Three keys were stored in a single file write.
    EXPECT_EQ(writes.load(), 1);
    QCoreApplication::processEvents();
    // One change signal per key, all sent after that single write.
    EXPECT_EQ(changes.count(), 3);
    DefaultsStore reloaded(path());
    EXPECT_EQ(reloaded.string(QStringLiteral("email")), QStringLiteral("a@example.edu"));
    EXPECT_EQ(reloaded.string(QStringLiteral("tier")), QStringLiteral("free"));
}

// A change that leaves no value removes the file rather than write an empty one, which a kill
// before the removal that followed would leave for good.
TEST_F(DefaultsStoreTest, AnEmptiedStoreHasNoFile)
{
    {
        DefaultsStore store(path());
        // A result that holds a value tests true; after this, both keys are in the file.
        ASSERT_TRUE(store.setStrings({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
        ASSERT_TRUE(store.remove(QStringLiteral("a")));
        EXPECT_TRUE(QFile::exists(path()));
        ASSERT_TRUE(store.removeAll({QStringLiteral("b")}));
        // On failure, the message prints what the file still holds.
        EXPECT_FALSE(QFile::exists(path())) << fileContents().constData();
        EXPECT_TRUE(store.keys().isEmpty());
    }
    // Without its folder too: the next write makes both.
    ASSERT_TRUE(QDir(m_dir.path()).rmdir(QStringLiteral("config")));
    DefaultsStore store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    // The first write after this makes both the folder and the file.
    ASSERT_TRUE(store.setString(QStringLiteral("c"), QStringLiteral("3")));
    EXPECT_EQ(DefaultsStore(path()).string(QStringLiteral("c")), QStringLiteral("3"));
}

TEST_F(DefaultsStoreTest, ConcurrentWritersLeaveAValidCompleteFile)
{
    DefaultsStore store(path());
    constexpr int writers = 6;
    constexpr int perWriter = 40;
    std::vector<std::thread> threads;
    // Six threads each write 40 keys of their own while reading keys that another thread writes,
    // which mixes reads with writes.
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&store, w] {
            for (int i = 0; i < perWriter; ++i) {
                store.setInteger(QStringLiteral("w%1.k%2").arg(w).arg(i), i);
                (void)store.integer(QStringLiteral("w%1.k%2").arg((w + 1) % writers).arg(i));
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    const QByteArray bytes = fileContents();
    // The whole file must parse; a write that is torn or interleaved would fail here.
    EXPECT_TRUE(nlohmann::json::accept(bytes.constData(), bytes.constData() + bytes.size()));
    DefaultsStore reloaded(path());
    // 6 × 40 = 240 distinct keys, so no writer's change was lost to another's.
    EXPECT_EQ(reloaded.keys().size(), writers * perWriter);
    // The last key of the last writer, with i = 39.
    EXPECT_EQ(reloaded.integer(QStringLiteral("w5.k39")), 39);
}

TEST(DecimalTextTest, FormatsShortestTextWithAFraction)
{
    struct Case
    {
        double value;
        const char *text;
    };
    // The text is the shortest that reads back as the same double, and it always shows a fraction
    // or an exponent: 1e15 gives "1000000000000000.0", but 1e20 and 1e-7 switch to the exponent
    // forms "1e+20" and "1e-07".
    const Case cases[] = {
        {1700000000.0, "1700000000.0"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-3.0, "-3.0"},
        {1700003600.25, "1700003600.25"},
        {4853600000.0, "4853600000.0"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DefaultsStore::formatDecimal(c.value), QString::fromLatin1(c.text));
        // Every expected text also parses back to its exact value.
        EXPECT_EQ(DefaultsStore::parseDecimal(QString::fromLatin1(c.text)), c.value);
    }
    // Whatever the magnitude, the text reads back as the very same double.
    for (double value : {1e300, 5e-324, 1.0 / 3.0, 123456789.123456789})
        EXPECT_EQ(DefaultsStore::parseDecimal(DefaultsStore::formatDecimal(value)), value) << value;
}

TEST(DecimalTextTest, ParsesOnlyAWholeFiniteNumber)
{
    // A whole number without a fraction is accepted on reading.
    EXPECT_EQ(DefaultsStore::parseDecimal(QStringLiteral("1700000000")), 1700000000.0);
    EXPECT_EQ(DefaultsStore::parseDecimal(QStringLiteral("-2.5")), -2.5);
    // The whole text must be one finite number: no spaces around it, nothing after it, no comma or
    // hexadecimal, no NaN or infinity, and nothing beyond a double's range, as with "1e400".
    for (const char *bad : {"abc", "1e5x", "", "nan", "NaN", "inf", "-inf", "infinity", " 1.0", "1.0 ", "1.0s",
                            "1,5", "0x10", "1e400"}) {
        EXPECT_EQ(DefaultsStore::parseDecimal(QString::fromLatin1(bad)), std::nullopt) << '"' << bad << '"';
    }
}

} // namespace
