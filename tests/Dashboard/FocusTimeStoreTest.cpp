// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Platform/AtomicFile.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Tests CanvasWebviewTimeStore, which keeps a JSON file with an entry array under
// `canvasWebviewTimeEntries` and per-day seconds under `canvasWebviewTime`. A record changes the
// in-memory figures at once and is written by a background worker; flush waits for that write and
// reports its error, and the destructor waits too. Input the store cannot decode is copied byte
// for byte to a focus-time.unreadable-*.json file before a record replaces it, and it is never
// overwritten when that copy fails. Other tests cover strict entry decoding, failed writes,
// one-time legacy migration, background preloading, locale-dependent week starts and ISO day keys.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

class FocusTimeStoreTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    // 15:00 local time. The store's lambda below reads this member, so each test's changes to
    // `clock` move the store's idea of now.
    QDateTime clock = local(2026, 3, 12, 15, 0); // a Thursday
    QString path = QDir(environment.dataDir()).filePath(QStringLiteral("focus-time.json"));
    CanvasWebviewTimeStore store{path, [this] { return clock; }};

    // The store writes in the background: wait for it before looking at the file.
    json stored()
    {
        (void)store.flush();
        // A missing file returns a null json value, while a file that is not valid JSON makes
        // parse throw.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return json();
        return json::parse(file.readAll().toStdString());
    }
    // Changes the file behind the store's back, which then reads it again.
    void writeRaw(const QByteArray &bytes)
    {
        (void)store.flush();
        // Replaces the whole file. The reload then makes the store drop what it holds in memory
        // and read the new bytes.
        ASSERT_TRUE(AtomicFile::write(path, bytes));
        store.reloadForTesting();
    }
    void writeJson(const json &document) { writeRaw(QByteArray::fromStdString(document.dump())); }
    QStringList asideFiles()
    {
        (void)store.flush();
        // Lists only the copies of unreadable files, not the main file.
        return QDir(environment.dataDir()).entryList({QStringLiteral("focus-time.unreadable-*.json")}, QDir::Files);
    }
};

TEST_F(FocusTimeStoreTest, RecordsFromFiveSecondsOnAndSumsEachDay)
{
    LogCapture logs;
    // 4.99 s is under the 5-second minimum: the call succeeds but writes no file and logs nothing.
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 4.99));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(logs.linesContaining(QStringLiteral("[WebviewTime]")).isEmpty());

    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 5.0));
    ASSERT_TRUE(store.record(42, 7, clock.addSecs(60), 100.5));
    EXPECT_EQ(store.loadEntries().size(), 2);
    // 5 + 100.5 = 105.5 s, as both records fall on 2026-03-12.
    EXPECT_DOUBLE_EQ(store.loadDayTotals().value(QStringLiteral("2026-03-12")), 105.5);
    EXPECT_DOUBLE_EQ(store.todayTotal(), 105.5);
    EXPECT_EQ(logs.linesContaining(QStringLiteral("⏱ [WebviewTime] Recorded 5s on 2026-03-12 (assignment: none)")).size(), 1);
    // 100.5 s may round either way in the log, so exactly one of the two lines must appear.
    EXPECT_EQ(logs.linesContaining(QStringLiteral("Recorded 101s on 2026-03-12 (assignment: 42)")).size()
                  + logs.linesContaining(QStringLiteral("Recorded 100s on 2026-03-12 (assignment: 42)")).size(),
              1);

    // The file is owner-only, and an entry without ids carries neither key.
    ASSERT_TRUE(store.flush());
    // 0x0077 covers the group and other permission bits, so none of them may be set.
    EXPECT_EQ(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    const json entries = stored()["canvasWebviewTimeEntries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].contains("assignmentId"));
    EXPECT_FALSE(entries[0].contains("courseId"));
    EXPECT_EQ(entries[1]["assignmentId"], 42);
    EXPECT_EQ(entries[1]["courseId"], 7);
    // Timestamps are seconds since the epoch as a double: milliseconds divided by 1000.
    EXPECT_DOUBLE_EQ(entries[0]["timestamp"].get<double>(), double(clock.toMSecsSinceEpoch()) / 1000.0);
}

TEST_F(FocusTimeStoreTest, ASessionEndingAfterMidnightCountsForTheNewDay)
{
    // Ends at 00:10, so the 1800 s began on the 12th, yet all of them count for the 13th.
    const QDateTime end = local(2026, 3, 13, 0, 10);
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, end, 1800));
    const auto totals = store.loadDayTotals();
    EXPECT_DOUBLE_EQ(totals.value(QStringLiteral("2026-03-13")), 1800);
    EXPECT_FALSE(totals.contains(QStringLiteral("2026-03-12")));
    const auto entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].date, QStringLiteral("2026-03-13"));
    EXPECT_DOUBLE_EQ(entries[0].timestamp, double(end.toMSecsSinceEpoch()) / 1000.0);
}

TEST_F(FocusTimeStoreTest, DecodesEntriesStrictly)
{
    struct Case
    {
        const char *name;
        json entries;
        qsizetype expected;
    };
    // Null ids decode as absent and key order does not matter, but date and timestamp are
    // required, duration must be a number and ids must be whole. One bad element discards the
    // whole array, and anything other than an array yields no entries.
    const Case cases[] = {
        {"null ids read as none", json::parse(R"([{"date":"2026-03-12","duration":6,"assignmentId":null,"courseId":null,"timestamp":1}])"), 1},
        {"keys in any order", json::parse(R"([{"timestamp":1,"courseId":3,"duration":6.5,"date":"2026-03-12"}])"), 1},
        {"missing date", json::parse(R"([{"duration":6,"timestamp":1}])"), 0},
        {"missing timestamp", json::parse(R"([{"date":"2026-03-12","duration":6}])"), 0},
        {"text duration", json::parse(R"([{"date":"2026-03-12","duration":"6","timestamp":1}])"), 0},
        {"fractional id", json::parse(R"([{"date":"2026-03-12","duration":6,"assignmentId":1.5,"timestamp":1}])"), 0},
        {"one bad element spoils all", json::parse(R"([{"date":"2026-03-12","duration":6,"timestamp":1},{"date":5,"duration":6,"timestamp":1}])"), 0},
        {"not an array", json::object(), 0},
    };
    for (const Case &c : cases) {
        writeJson({{"canvasWebviewTimeEntries", c.entries}});
        EXPECT_EQ(store.loadEntries().size(), c.expected) << c.name;
    }
    // The comma expression writes the first case again and then loads it, to check that a null id
    // decodes as no value.
    const auto entries = (writeJson({{"canvasWebviewTimeEntries", cases[0].entries}}), store.loadEntries());
    EXPECT_FALSE(entries[0].assignmentId.has_value());
}

TEST_F(FocusTimeStoreTest, ANonNumericDayTotalReadsAsNoTotalsAtAll)
{
    // One text value makes the whole map unreadable, so even the valid 300 s for 2026-03-12 is not
    // counted.
    writeJson({{"canvasWebviewTime", {{"2026-03-12", 300}, {"2026-03-11", "lots"}}}});
    EXPECT_TRUE(store.loadDayTotals().isEmpty());
    EXPECT_EQ(store.todayTotal(), 0);
    EXPECT_EQ(store.weekTotal(), 0);
}

TEST_F(FocusTimeStoreTest, UnreadableStoredValuesAreKeptAsideBeforeARecordReplacesThem)
{
    struct Case
    {
        const char *name;
        QByteArray contents;
    };
    // Each case is unreadable in a different way: the JSON is cut off, an entry lacks valid
    // fields, or a total is text.
    const Case cases[] = {
        {"not JSON", "{\"canvasWebviewTime\": {\"2026-03-1"},
        {"entries that do not decode", R"({"canvasWebviewTimeEntries":[{"date":1}],"canvasWebviewTime":{"2026-03-11":70}})"},
        {"totals that are not numbers", R"({"canvasWebviewTime":{"2026-03-11":"x"}})"},
    };
    for (const Case &c : cases) {
        // An empty folder for each case leaves exactly one set-aside copy to find.
        QDir(environment.dataDir()).removeRecursively();
        writeRaw(c.contents);
        // The record copies the unreadable bytes aside unchanged, and the new file then holds only
        // this 10 s record.
        ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10)) << c.name;
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << c.name;
        QFile kept(QDir(environment.dataDir()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents) << c.name;
        EXPECT_DOUBLE_EQ(store.todayTotal(), 10) << c.name;
        EXPECT_EQ(store.loadEntries().size(), 1) << c.name;
    }
    // A readable file is rewritten in place, with nothing set aside.
    QDir(environment.dataDir()).removeRecursively();
    // Two records into a file the store wrote itself: the second read succeeds, so nothing is set
    // aside.
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(FocusTimeStoreTest, AFailedWriteKeepsTheFileAsItWasAndTheSessionForTheNextWrite)
{
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    ASSERT_TRUE(store.flush());
    LogCapture logs;
    // Every write fails with ENOSPC, which the store reports as StorageError::diskFull.
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    // The record succeeds because it only changes memory; the write failure shows up at flush.
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 20)); // counted at once, written later
    const auto result = store.flush();
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StorageError::diskFull);
    EXPECT_EQ(logs.linesContaining(QStringLiteral("❌ [WebviewTime] Could not record study time:")).size(), 1);
    // A fresh store reads the disk and still finds the first 10 s only.
    EXPECT_DOUBLE_EQ(CanvasWebviewTimeStore(path, [this] { return clock; }).todayTotal(), 10);

    // The session is not lost: the next write stores it with the new one.
    EXPECT_DOUBLE_EQ(store.todayTotal(), 30);
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 5));
    ASSERT_TRUE(store.flush());
    CanvasWebviewTimeStore reread(path, [this] { return clock; });
    EXPECT_DOUBLE_EQ(reread.todayTotal(), 35);
    EXPECT_EQ(reread.loadEntries().size(), 3);
}

TEST_F(FocusTimeStoreTest, FiguresComeFromMemoryAndTheFileCatchesUpOnFlush)
{
    // Many records in a burst: each counts at once, and the file ends with all of them.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(store.record(i, 3, clock.addSecs(i), 6));
    // 200 records of 6 s each make 1200 s, counted before anything is written.
    EXPECT_EQ(store.loadEntries().size(), 200);
    EXPECT_DOUBLE_EQ(store.todayTotal(), 1200);
    ASSERT_TRUE(store.flush());
    const json entries = stored()["canvasWebviewTimeEntries"];
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries[199]["assignmentId"], 199);
    EXPECT_DOUBLE_EQ(stored()["canvasWebviewTime"]["2026-03-12"].get<double>(), 1200);

    // Keys this store does not know about are written back as found.
    writeJson({{"canvasWebviewTime", {{"2026-03-12", 60}}}, {"somethingElse", {{"kept", true}}}});
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    EXPECT_EQ(stored()["somethingElse"]["kept"], true);
    EXPECT_DOUBLE_EQ(stored()["canvasWebviewTime"]["2026-03-12"].get<double>(), 70);
}

TEST_F(FocusTimeStoreTest, ARecordIsOnDiskAfterTheStoreGoes)
{
    {
        CanvasWebviewTimeStore leaving(path, [this] { return clock; });
        ASSERT_TRUE(leaving.record(5, 6, clock, 42));
    } // no flush: the store waits for its write when it goes
    CanvasWebviewTimeStore next(path, [this] { return clock; });
    EXPECT_DOUBLE_EQ(next.todayTotal(), 42);
    ASSERT_EQ(next.loadEntries().size(), 1);
    EXPECT_EQ(next.loadEntries()[0].assignmentId, 5);
}

TEST_F(FocusTimeStoreTest, ADamagedFileIsKeptAsideOnceEvenWhenWritesQueueUp)
{
    // The JSON is cut off: the store reads no entries and no totals, but the file on disk is left
    // as it was.
    const QByteArray damaged = "{\"canvasWebviewTimeEntries\": [{\"date\": 1";
    writeRaw(damaged);
    EXPECT_EQ(store.todayTotal(), 0);
    EXPECT_TRUE(store.loadEntries().isEmpty());
    // Reading alone changes nothing on disk.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    file.close();

    // Five records queue writes, yet only the first replaces the damaged file, so there is one
    // copy and the new file holds all five entries.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(environment.dataDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    // The set-aside copy is owner-only as well.
    EXPECT_EQ(QFile::permissions(kept.fileName()) & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(stored()["canvasWebviewTimeEntries"].size(), 5u);

    // A damaged file that cannot be set aside is not written over.
    writeRaw(damaged);
    // Only writes to a set-aside path fail, with EACCES. The copy therefore fails, the store does
    // not write over the damaged file, and flush reports the failure.
    AtomicFile::setFailureInjectorForTesting([](const QString &target) {
        return target.contains(QStringLiteral(".unreadable-")) ? EACCES : 0;
    });
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    const auto result = store.flush();
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_FALSE(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(FocusTimeStoreTest, MigratesDayTotalsOnceAndAnEmptyArrayBlocksIt)
{
    // Three keys are ISO dates and are converted; "12/03/2026" is not, so it is skipped and the
    // log says 3.
    writeJson({{"canvasWebviewTime", {{"2026-03-10", 100}, {"2026-03-11", 200}, {"2026-03-12", 300}, {"12/03/2026", 50}}}});
    {
        LogCapture logs;
        store.migrateLegacyTotals();
        EXPECT_EQ(logs.linesContaining(QStringLiteral("🔄 [WebviewTime] Migrated 3 legacy day entries to structured format")).size(), 1);
    }
    auto entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 3);
    for (const FocusSessionEntry &entry : entries) {
        EXPECT_FALSE(entry.assignmentId || entry.courseId);
        // Converted entries have no ids and are timestamped at the start of their day.
        EXPECT_DOUBLE_EQ(entry.timestamp, double(QDate::fromString(entry.date, Qt::ISODate).startOfDay().toMSecsSinceEpoch()) / 1000.0);
    }
    // The map itself is left alone, malformed key included, so all 4 keys remain.
    EXPECT_EQ(store.loadDayTotals().size(), 4); // the totals stay the live per-day store

    // The next launch finds the entries and converts nothing again.
    LogCapture again;
    // A second store on the same path finds entries there and converts nothing.
    CanvasWebviewTimeStore(path).migrateLegacyTotals();
    EXPECT_EQ(store.loadEntries().size(), 3);
    EXPECT_TRUE(again.linesContaining(QStringLiteral("Migrated")).isEmpty());

    // Only malformed keys: an empty array is stored, and that blocks any later conversion.
    writeJson({{"canvasWebviewTime", {{"yesterday", 100}}}});
    {
        LogCapture logs;
        store.migrateLegacyTotals();
        EXPECT_EQ(logs.linesContaining(QStringLiteral("Migrated 0 legacy")).size(), 1);
    }
    EXPECT_EQ(stored()["canvasWebviewTimeEntries"], json::array());
    writeJson({{"canvasWebviewTime", {{"2026-03-12", 100}}}, {"canvasWebviewTimeEntries", json::array()}});
    store.migrateLegacyTotals();
    EXPECT_TRUE(store.loadEntries().isEmpty());

    // Nothing stored at all: nothing written.
    QFile::remove(path);
    store.migrateLegacyTotals();
    EXPECT_FALSE(QFile::exists(path));
}

// The read ahead of use: a record made before the read is taken waits for it and keeps what the
// file held; a damaged file read this way is still kept aside; a read of a folder the store has
// since left is not taken.
TEST_F(FocusTimeStoreTest, AReadAheadOfUseKeepsTheFileAndWhatIsRecordedBeforeItIsTaken)
{
    // The file holds 300 s for today in both forms, plus an unknown key that must survive the next
    // write.
    writeJson({{"canvasWebviewTime", {{"2026-03-12", 300}}},
               {"canvasWebviewTimeEntries", json::array({{{"date", "2026-03-12"}, {"duration", 300}, {"timestamp", 1.0}}})},
               {"otherKey", "kept"}});
    EXPECT_FALSE(store.isLoaded());
    // preload starts the read in the background. The record below waits for that read, then adds
    // to it: 300 + 20 = 320 s in 2 entries, with the unknown key kept.
    QFuture<void> loading = store.preload();
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 20));
    EXPECT_TRUE(store.isLoaded());
    EXPECT_DOUBLE_EQ(store.todayTotal(), 320);
    EXPECT_EQ(store.loadEntries().size(), 2);
    loading.waitForFinished();
    EXPECT_EQ(stored()["otherKey"], "kept");
    EXPECT_EQ(stored()["canvasWebviewTimeEntries"].size(), 2u);
    EXPECT_DOUBLE_EQ(CanvasWebviewTimeStore(path, [this] { return clock; }).todayTotal(), 320);
    // The store is already loaded, so preload reads nothing and the total stays 320.
    store.preload().waitForFinished(); // in memory already: nothing read again
    EXPECT_DOUBLE_EQ(store.todayTotal(), 320);

    const QByteArray damaged = "{\"canvasWebviewTime\": {\"2026-03-1";
    // writeRaw reloads the store; a preload then reads the damaged bytes, and the record after it
    // still copies them aside before replacing them.
    writeRaw(damaged);
    store.preload().waitForFinished();
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 10));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(environment.dataDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_DOUBLE_EQ(store.todayTotal(), 10);

    // A store that follows the data folder: a read of the folder it has left is not taken.
    TestEnvironment first;
    {
        // An empty path makes the store use the current TestEnvironment's data folder; this writer
        // stores 40 s in the folder of `first`.
        CanvasWebviewTimeStore writer({}, [this] { return clock; });
        ASSERT_TRUE(writer.record(std::nullopt, std::nullopt, clock, 40));
    }
    // Read ahead while `first` is current; `moved` then changes the data folder. The store reports
    // that folder's 0 s, and returns to 40 s once `moved` is gone.
    CanvasWebviewTimeStore following({}, [this] { return clock; });
    following.preload().waitForFinished();
    {
        TestEnvironment moved;
        EXPECT_DOUBLE_EQ(following.todayTotal(), 0) << "the new folder holds no sessions";
    }
    EXPECT_DOUBLE_EQ(following.todayTotal(), 40);
}

TEST_F(FocusTimeStoreTest, TheWeekStartsOnTheLocaleFirstWeekday)
{
    // 2026-03-08 is a Sunday, 2026-03-09 a Monday; later-dated keys count as well.
    writeJson({{"canvasWebviewTime",
                {{"2026-03-07", 1}, {"2026-03-08", 10}, {"2026-03-09", 100}, {"2026-03-12", 1000}, {"2026-04-01", 10000}}}});
    struct Case
    {
        const char *locale;
        QDateTime now;
        double expected;
    };
    const Case cases[] = {
        {"en_US", local(2026, 3, 12), 11110},
        {"de_DE", local(2026, 3, 12), 11100},
        {"en_US", local(2026, 3, 8, 0, 5), 11110},  // first day of the week: that day plus later keys
        {"de_DE", local(2026, 3, 9, 0, 5), 11100},
        {"de_DE", local(2026, 3, 8, 23, 55), 11111}, // a Sunday in Germany still belongs to the week before
    };
    // Keeps the default locale so it can be restored for the tests that follow.
    const QLocale previous;
    for (const Case &c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        clock = c.now;
        EXPECT_DOUBLE_EQ(store.weekTotal(), c.expected) << c.locale << " " << c.now.toString(Qt::ISODate).toStdString();
    }
    QLocale::setDefault(previous);
}

TEST(FocusDayKeyTest, KeysAreAsciiIsoDatesWhateverTheLocale)
{
    const QLocale previous;
    // A locale whose number formatting uses non-ASCII digits; the key must still be plain ISO
    // text.
    QLocale::setDefault(QLocale(QStringLiteral("ar_EG")));
    EXPECT_EQ(CanvasWebviewTimeStore::dayKey(QDate(2026, 1, 5)), QStringLiteral("2026-01-05"));
    QLocale::setDefault(previous);
    EXPECT_EQ(CanvasWebviewTimeStore::parseDayKey(QStringLiteral("2026-01-05")), QDate(2026, 1, 5));
    // An unpadded month and day, an impossible date, another date order, an empty string and
    // trailing text are all rejected.
    for (const char *bad : {"2026-1-5", "2026-02-30", "05.01.2026", "", "2026-01-05x"})
        EXPECT_FALSE(CanvasWebviewTimeStore::parseDayKey(QString::fromLatin1(bad))) << bad;
}

} // namespace
