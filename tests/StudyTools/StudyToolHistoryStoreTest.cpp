// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

#include <cerrno>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file read
// the same; tests that need to tell them apart check QFile::exists as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from this helper on failure, so the calling test keeps
// running and its own checks then fail.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A study guide entry with no card fields set. Its content mixes Markdown, quotes, a dash, a
// symbol and an emoji, so a round trip also covers escaping and non-ASCII text.
StudyToolHistoryEntry guideEntry()
{
    StudyToolHistoryEntry entry;
    entry.id = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    entry.timestamp = 86400.5; // 2001-01-02 00:00:00.5 UTC
    entry.tool = AIStudyTool::studyGuide;
    entry.content = QStringLiteral("## Cells\n\"quoted\" — ∑ 🧪");
    entry.courseName = QStringLiteral("Biology 101");
    entry.materialTitles = {QStringLiteral("Week 1"), QStringLiteral("Syllabus")};
    return entry;
}

// The only fixture that sets the three card fields. Its fractional timestamp must survive the
// double round trip exactly for the reopened entry to compare equal.
StudyToolHistoryEntry cardEntry()
{
    StudyToolHistoryEntry entry;
    entry.id = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c"));
    entry.timestamp = 787000000.25;
    entry.tool = AIStudyTool::indexCard;
    entry.content = QStringLiteral("FRONT\nBACK");
    entry.courseName = QStringLiteral("Chem");
    entry.materialTitles = {QStringLiteral("Lab")};
    entry.cardWidthInches = 4.1;
    entry.cardHeightInches = 5.8;
    entry.cardDoubleSided = true;
    return entry;
}

// The encoded form of guideEntry, used as the valid starting object that tests spoil or extend
// with extra keys.
nlohmann::json goodObject()
{
    return StudyToolHistoryFile::encodeEntry(guideEntry());
}

class StudyToolHistoryStoreTest : public ::testing::Test
{
protected:
    QString path() const { return env.dataDir() + QStringLiteral("/study_tool_history.json"); }

    // Waits for the background load before handing the store back. Tests that check behaviour
    // while the load is still running construct StudyToolHistoryStore directly instead.
    std::unique_ptr<StudyToolHistoryStore> openStore()
    {
        auto store = std::make_unique<StudyToolHistoryStore>(path());
        store->waitForPendingWork();
        return store;
    }

    // Returns bare file names matching the damaged-copy pattern. Callers prefix them with
    // dataDir() before reading or removing them.
    QStringList asideFiles() const
    {
        return QDir(env.dataDir()).entryList({QStringLiteral("study_tool_history.damaged-*.json")}, QDir::Files);
    }

    TestEnvironment env;
};

} // namespace

// Opening a store creates no file; only save() writes one. The array is written compact with no
// newlines, the id in upper-case hyphenated form and the tool as its display text.
TEST_F(StudyToolHistoryStoreTest, FirstUseIsEmptyAndTheFirstSaveWritesOneCompactObject)
{
    auto store = openStore();
    EXPECT_TRUE(store->isLoaded());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));

    store->insertAtFront(guideEntry());
    store->save();
    store->waitForPendingWork();

    const QByteArray bytes = readAll(path());
    EXPECT_FALSE(bytes.contains('\n'));
    const auto document = nlohmann::json::parse(bytes.toStdString());
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 1u);
    const auto &object = document[0];
    EXPECT_EQ(object["id"], "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
    EXPECT_EQ(object["timestamp"], 86400.5);
    EXPECT_EQ(object["tool"], "Study Guide");
    // A study guide carries no card keys at all.
    EXPECT_FALSE(object.contains("cardWidthInches"));
    EXPECT_FALSE(object.contains("cardHeightInches"));
    EXPECT_FALSE(object.contains("cardDoubleSided"));
    // With the timestamp counted in seconds from 2001-01-01 UTC, 86400.5 is one day plus 500 ms,
    // which gives the date and time expected here.
    EXPECT_EQ(guideEntry().dateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
}

// The inner scope destroys the first store before the file is reopened. The card is inserted
// second, so insertAtFront puts it at index 0 both in the file and after reloading.
TEST_F(StudyToolHistoryStoreTest, EntriesRoundTripNewestFirstWithCardKeysOnlyOnCards)
{
    {
        auto store = openStore();
        store->insertAtFront(guideEntry());
        store->insertAtFront(cardEntry());
        store->save();
        store->waitForPendingWork();
    }
    const auto document = nlohmann::json::parse(readAll(path()).toStdString());
    EXPECT_EQ(document[0]["cardWidthInches"], 4.1);
    EXPECT_EQ(document[0]["cardHeightInches"], 5.8);
    EXPECT_EQ(document[0]["cardDoubleSided"], true);

    auto reopened = openStore();
    ASSERT_EQ(reopened->entries().size(), 2);
    EXPECT_EQ(reopened->entries()[0], cardEntry());
    EXPECT_EQ(reopened->entries()[1], guideEntry());
    // A file that decodes cleanly leaves no damaged copy behind.
    EXPECT_TRUE(asideFiles().isEmpty());
}

// A null card key reads as absent, so the entry still equals guideEntry, and an unrecognised key
// is ignored rather than rejected.
TEST_F(StudyToolHistoryStoreTest, NullCardKeysReadAsAbsentAndUnknownKeysAreIgnored)
{
    nlohmann::json object = goodObject();
    object["cardWidthInches"] = nullptr;
    object["cardHeightInches"] = nullptr;
    object["cardDoubleSided"] = nullptr;
    object["somethingNew"] = {{"x", 1}};
    writeAll(path(), QByteArray::fromStdString(nlohmann::json::array({object}).dump()));

    auto store = openStore();
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries()[0], guideEntry());
    EXPECT_TRUE(asideFiles().isEmpty());
}

// Each case writes a spoiled entry at index 0 followed by a valid card. The load drops only index
// 0 and logs its index. It copies the exact original bytes aside, and the next save rewrites the
// file with the one surviving entry.
TEST_F(StudyToolHistoryStoreTest, ABadEntryIsSkippedAloneAndTheFileIsSetAsideBeforeTheNextSave)
{
    struct Case
    {
        const char *name;
        std::function<void(nlohmann::json &)> spoil;
    };
    // Taken together, the cases show the decoding rules. Tool names match exactly, including
    // letter case, and the timestamp must be a number. courseName may not be null, and every title
    // must be a string. The id must be hyphenated without braces, and card fields must have their
    // exact JSON types.
    const std::vector<Case> cases{
        {"unknown tool", [](auto &o) { o["tool"] = "Flashcards"; }},
        {"tool in other case", [](auto &o) { o["tool"] = "study guide"; }},
        {"ISO timestamp", [](auto &o) { o["timestamp"] = "2024-01-01T00:00:00Z"; }},
        {"no timestamp", [](auto &o) { o.erase("timestamp"); }},
        {"no content", [](auto &o) { o.erase("content"); }},
        {"course name null", [](auto &o) { o["courseName"] = nullptr; }},
        {"title not text", [](auto &o) { o["materialTitles"] = nlohmann::json::array({"a", 2}); }},
        {"titles missing", [](auto &o) { o.erase("materialTitles"); }},
        {"malformed id", [](auto &o) { o["id"] = "6F1C2D3E4A5B4C6D8E9F0A1B2C3D4E5F"; }},
        {"braced id", [](auto &o) { o["id"] = "{6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F}"; }},
        {"width as text", [](auto &o) { o["cardWidthInches"] = "3"; }},
        {"sides as number", [](auto &o) { o["cardDoubleSided"] = 1; }},
        {"not an object", [](auto &o) { o = "entry"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears damaged copies left by the previous case, so the count of one below belongs to
        // this case alone.
        for (const QString &old : asideFiles())
            QFile::remove(env.dataDir() + QLatin1Char('/') + old);
        nlohmann::json bad = goodObject();
        c.spoil(bad);
        nlohmann::json good = StudyToolHistoryFile::encodeEntry(cardEntry());
        const QByteArray original = QByteArray::fromStdString(nlohmann::json::array({bad, good}).dump());
        writeAll(path(), original);

        // The capture starts before openStore so the log line written during the load is recorded.
        LogCapture log;
        auto store = openStore();
        ASSERT_EQ(store->entries().size(), 1);
        EXPECT_EQ(store->entries()[0].tool, AIStudyTool::indexCard);
        EXPECT_FALSE(log.linesContaining(QStringLiteral("Skipped history entry 0")).isEmpty());

        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(env.dataDir() + QLatin1Char('/') + aside[0]), original);

        store->save();
        store->waitForPendingWork();
        EXPECT_EQ(nlohmann::json::parse(readAll(path()).toStdString()).size(), 1u);
    }
}

// Three undecodable files: truncated JSON, an object where an array is expected, and an empty
// file. Each loads as an empty history, with one damaged copy and nothing left at the original
// path. Saving an empty list then writes "[]".
TEST_F(StudyToolHistoryStoreTest, UndecodableFileLeavesAnEmptyHistoryAndIsKeptAside)
{
    for (const QByteArray &bytes : {QByteArray("[{\"id\": tru"), QByteArray("{\"entries\": []}"), QByteArray("")}) {
        SCOPED_TRACE(bytes.toStdString());
        for (const QString &old : asideFiles())
            QFile::remove(env.dataDir() + QLatin1Char('/') + old);
        writeAll(path(), bytes);
        auto store = openStore();
        EXPECT_TRUE(store->entries().isEmpty());
        ASSERT_EQ(asideFiles().size(), 1);
        EXPECT_FALSE(QFile::exists(path()));

        store->setEntries({});
        store->save();
        store->waitForPendingWork();
        EXPECT_EQ(readAll(path()), QByteArray("[]"));
    }
}

TEST_F(StudyToolHistoryStoreTest, WorkDoneBeforeTheLoadEndsKeepsTheFileAndPutsNewEntriesFirst)
{
    writeAll(path(), QByteArray::fromStdString(nlohmann::json::array({goodObject()}).dump()));

    StudyToolHistoryStore store(path());
    // Not yet loaded: the new entry goes in front and the save waits for the load.
    store.insertAtFront(cardEntry());
    store.save();
    store.waitForPendingWork();
    store.waitForPendingWork();

    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(store.entries()[0].tool, AIStudyTool::indexCard);
    EXPECT_EQ(store.entries()[1], guideEntry());
    const auto document = nlohmann::json::parse(readAll(path()).toStdString());
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[1]["content"], guideEntry().content.toStdString());
}

// The spy attaches after setEntries, so only the removal is counted. One removeEntries call drops
// both entries sharing the card's id and emits entriesChanged once.
TEST_F(StudyToolHistoryStoreTest, DeleteAndClearAllFollowedBySaveRewriteTheFile)
{
    auto store = openStore();
    const StudyToolHistoryEntry card = cardEntry();
    store->setEntries({card, guideEntry(), card});
    QSignalSpy changed(store.get(), &StudyToolHistoryStore::entriesChanged);

    store->removeEntries(card.id);
    store->save();
    store->waitForPendingWork();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(nlohmann::json::parse(readAll(path()).toStdString()).size(), 1u);

    store->setEntries({});
    store->save();
    store->waitForPendingWork();
    EXPECT_EQ(readAll(path()), QByteArray("[]"));
}

TEST_F(StudyToolHistoryStoreTest, AFailedWriteKeepsMemoryAndTheOldFileAndIsReported)
{
    auto store = openStore();
    store->insertAtFront(guideEntry());
    store->save();
    store->waitForPendingWork();
    const QByteArray before = readAll(path());

    // The injector makes every atomic write fail with ENOSPC. It is reset with an empty function
    // right after the wait, so later writes are unaffected.
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    QSignalSpy failed(store.get(), &StudyToolHistoryStore::saveFailed);
    store->insertAtFront(cardEntry());
    store->save();
    store->waitForPendingWork();
    AtomicFile::setFailureInjectorForTesting({});

    // On a failed write, saveFailed is emitted once, memory keeps both entries, and the file still
    // holds the bytes from the first save.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(store->entries().size(), 2);
    EXPECT_EQ(readAll(path()), before);
}

// A save queued before forgetAll must not recreate the file that the wipe deletes. After waiting,
// memory is empty and the path stays absent.
TEST_F(StudyToolHistoryStoreTest, ForgettingForTheAccountWipeDropsQueuedWrites)
{
    auto store = openStore();
    store->insertAtFront(guideEntry());
    store->save();
    store->waitForPendingWork();
    ASSERT_TRUE(QFile::exists(path()));

    store->insertAtFront(cardEntry());
    store->save(); // queued, may or may not have run yet
    store->forgetAll();
    QFile::remove(path()); // what the wipe does next
    store->waitForPendingWork();

    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

// forgetAll while the load is still running discards whatever the load reads. The store still ends
// up marked as loaded, with no entries.
TEST_F(StudyToolHistoryStoreTest, ForgettingBeforeTheLoadEndsDropsTheLoadedEntries)
{
    writeAll(path(), QByteArray::fromStdString(nlohmann::json::array({goodObject()}).dump()));
    StudyToolHistoryStore store(path());
    store.forgetAll();
    QFile::remove(path());
    store.waitForPendingWork();
    EXPECT_TRUE(store.isLoaded());
    EXPECT_TRUE(store.entries().isEmpty());
}
