// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorFile.h"
#include "Retrieval/VectorStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace {

const QDateTime now = QDateTime::fromString("2024-05-10T12:00:00Z", Qt::ISODate);

VectorEntry entry(const QString &id, std::vector<float> vector, ContentCategory category = ContentCategory::lecture,
                  QStringList tags = {}, std::optional<QDateTime> lastModified = std::nullopt)
{
    VectorEntry e;
    e.chunkId = id;
    e.courseId = 1;
    e.sourceContentId = id.section('_', 0, 1);
    e.sourceType = ContentSourceType::page;
    e.title = "Title " + id;
    e.category = category;
    e.tags = std::move(tags);
    e.text = "Text of \"" + id + "\"\n\tline ✓";
    e.chunkIndex = 0;
    e.embedding = std::move(vector);
    e.lastModified = lastModified;
    return e;
}

class VectorStoreTest : public ::testing::Test
{
protected:
    std::unique_ptr<VectorStore> makeStore(QString model = "model-a", int dimension = 3)
    {
        return std::make_unique<VectorStore>([=] { return std::optional(std::pair{model, dimension}); },
                                             [] { return now; });
    }
    TestEnvironment environment;
};

} // namespace

TEST_F(VectorStoreTest, ReplacedEntriesSurviveANewProcessExactly)
{
    auto store = makeStore();
    const QList<VectorEntry> entries = {
        entry("page_a_chunk_0", {0.1f, 1e-8f, -3.4028235e38f}, ContentCategory::lecture, {"x", "y"}, now.addSecs(-90)),
        entry("page_b_chunk_0", {1.0f, 0.0f, 0.0f})};
    ASSERT_TRUE(store->replaceAll(entries, 1));
    EXPECT_TRUE(QFile::exists(VectorStore::filePath(1)));
    EXPECT_TRUE(VectorStore::filePath(1).endsWith("/embeddings/vectors_1.json"));
    // Course text is the student's alone: owner-only folder and file.
    EXPECT_EQ(QFileInfo(VectorStore::embeddingsDirectory()).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    EXPECT_EQ(QFileInfo(VectorStore::filePath(1)).permissions() & 0x0777, QFileDevice::Permissions(0x0600));

    auto fresh = makeStore();
    const auto results = fresh->search({0.0f, 0.0f, 1.0f}, 1, 10, QueryIntent::generalQuestion, -10.0f);
    ASSERT_EQ(results.size(), 2);
    const VectorEntry &read = results[0].entry.chunkId == "page_a_chunk_0" ? results[0].entry : results[1].entry;
    EXPECT_EQ(read.embedding, entries[0].embedding); // every float reads back bit for bit
    EXPECT_EQ(read.text, entries[0].text);
    EXPECT_EQ(read.tags, entries[0].tags);
    EXPECT_EQ(read.lastModified, entries[0].lastModified);
    const VectorEntry &other = results[0].entry.chunkId == "page_b_chunk_0" ? results[0].entry : results[1].entry;
    EXPECT_FALSE(other.lastModified);
    EXPECT_EQ(fresh->totalEntryCount(), 2);
}

TEST_F(VectorStoreTest, FileOfAnotherModelOrOldFormIsNoIndex)
{
    ASSERT_TRUE(makeStore("model-a")->replaceAll({entry("page_a_chunk_0", {1, 0, 0})}, 1));
    EXPECT_EQ(makeStore("model-b")->search({1, 0, 0}, 1, 5, QueryIntent::generalQuestion, 0).size(), 0);
    EXPECT_EQ(makeStore("model-a", 4)->search({1, 0, 0, 0}, 1, 5, QueryIntent::generalQuestion, 0).size(), 0);

    QFile file(VectorStore::filePath(2));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"chunkId":"a","courseId":2,"sourceContentId":"a","sourceType":"page","title":"t","category":"lecture","tags":[],"text":"x","chunkIndex":0,"embedding":[1,0,0]}])");
    file.close();
    auto store = makeStore("model-a");
    store->loadCourse(2);
    EXPECT_EQ(store->entryCount(2), 0);
}

TEST_F(VectorStoreTest, DamagedFileIsReadOnceAndLeftInPlace)
{
    QFile file(VectorStore::filePath(3));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"model\":\"model-a\",\"dimension\":3,\"entries\":[{\"chunkId\":");
    file.close();
    auto store = makeStore();
    EXPECT_TRUE(store->search({1, 0, 0}, 3, 5, QueryIntent::generalQuestion, 0).isEmpty());
    // A good file put there later is not read again in this process.
    ASSERT_TRUE(makeStore()->replaceAll({entry("page_a_chunk_0", {1, 0, 0})}, 3));
    EXPECT_TRUE(store->search({1, 0, 0}, 3, 5, QueryIntent::generalQuestion, 0).isEmpty());
}

TEST_F(VectorStoreTest, NonFiniteVectorsAreNeverStoredOrCompared)
{
    auto store = makeStore();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(store->replaceAll({entry("page_a_chunk_0", {nan, 0, 0}), entry("page_b_chunk_0", {0, 1, 0}),
                                   entry("page_c_chunk_0", {inf, 1, 0})},
                                  1));
    EXPECT_EQ(store->entryCount(1), 1);
    // The file was written (the bad vectors did not block it) and reads back whole.
    auto fresh = makeStore();
    fresh->loadCourse(1);
    EXPECT_EQ(fresh->entryCount(1), 1);

    // A query that is not finite compares with nothing: only boosts remain.
    const auto results = store->search({nan, 0, 0}, 1, 5, QueryIntent::generalQuestion, -1.0f);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].score, 0.0f);

    // A number too large for a 32-bit float in a file is skipped, the rest still loads.
    QByteArray bytes = VectorFile::encode("model-a", 3, 2, {entry("page_a_chunk_0", {1, 0, 0}), entry("page_b_chunk_0", {0, 1, 0})});
    bytes.replace("\"embedding\":[1,0,0]", "\"embedding\":[1e39,0,0]");
    auto decoded = VectorFile::decode(bytes, "model-a", 3);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries.size(), 1);
    EXPECT_EQ(decoded->droppedNonFinite, 1);
}

TEST_F(VectorStoreTest, EmptyOrPartialRunsDoNotReplaceACompleteIndex)
{
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll({entry("page_a_chunk_0", {1, 0, 0}), entry("page_b_chunk_0", {0, 1, 0})}, 1, 2));
    EXPECT_FALSE(store->replaceAll({}, 1));
    EXPECT_FALSE(store->replaceAll({entry("page_x_chunk_0", {std::nanf(""), 0, 0})}, 1));
    EXPECT_FALSE(store->replaceAll({entry("page_c_chunk_0", {0, 0, 1})}, 1, 3)); // 1 of 3 chunks
    EXPECT_EQ(store->entryCount(1), 2);

    // The stored complete index is protected in a new process too.
    auto fresh = makeStore();
    EXPECT_FALSE(fresh->replaceAll({entry("page_c_chunk_0", {0, 0, 1})}, 1, 3));
    EXPECT_EQ(fresh->entryCount(1), 2);

    // A complete run replaces, and a partial run may replace a partial index.
    EXPECT_TRUE(fresh->replaceAll({entry("page_c_chunk_0", {0, 0, 1})}, 1, 1));
    EXPECT_TRUE(makeStore()->replaceAll({entry("page_d_chunk_0", {0, 0, 1})}, 5, 2));
    auto third = makeStore();
    EXPECT_TRUE(third->replaceAll({entry("page_e_chunk_0", {0, 1, 1})}, 5, 4));
}

TEST_F(VectorStoreTest, ScoresAreCosinePlusIntentTagAndRecencyBoosts)
{
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll(
        {
            entry("same", {2, 0, 0}),
            entry("opposite", {-1, 0, 0}),
            entry("zero", {0, 0, 0}),
            entry("policy", {0, 1, 0}, ContentCategory::syllabus, {"policy", "late", "late"}, now.addDays(-2)),
            entry("day", {0, 1, 0}, ContentCategory::media, {}, now.addDays(-1)),
            entry("dayAndSecond", {0, 1, 0}, ContentCategory::media, {}, now.addDays(-1).addSecs(-1)),
            entry("week", {0, 1, 0}, ContentCategory::media, {}, now.addDays(-7)),
            entry("weekAndSecond", {0, 1, 0}, ContentCategory::media, {}, now.addDays(-7).addSecs(-1)),
            entry("future", {0, 1, 0}, ContentCategory::media, {}, now.addDays(3)),
        },
        1));
    auto scores = [&](QueryIntent intent) {
        QHash<QString, float> byId;
        for (const auto &r : store->search({1, 0, 0}, 1, 100, intent, -2.0f))
            byId.insert(r.entry.chunkId, r.score);
        return byId;
    };
    const auto general = scores(QueryIntent::generalQuestion);
    EXPECT_NEAR(general["same"], 1.0f, 1e-6);
    EXPECT_NEAR(general["opposite"], -1.0f, 1e-6);
    EXPECT_EQ(general["zero"], 0.0f);
    EXPECT_FLOAT_EQ(general["day"], 0.05f);
    EXPECT_FLOAT_EQ(general["dayAndSecond"], 0.04f);
    EXPECT_FLOAT_EQ(general["week"], 0.02f);
    EXPECT_EQ(general["weekAndSecond"], 0.0f);
    EXPECT_FLOAT_EQ(general["future"], 0.05f);
    EXPECT_FLOAT_EQ(general["policy"], 0.04f);
    // Category 0.05, two matching tags (one listed twice) 0.09, two days old 0.04.
    EXPECT_FLOAT_EQ(scores(QueryIntent::coursePolicy)["policy"], 0.05f + 0.09f + 0.04f);
    EXPECT_FLOAT_EQ(scores(QueryIntent::conceptExplanation)["same"], 1.05f);

    // A query of another length scores only the boosts.
    const auto shortQuery = store->search({1, 0}, 1, 100, QueryIntent::coursePolicy, 0.15f);
    ASSERT_EQ(shortQuery.size(), 1);
    EXPECT_EQ(shortQuery[0].entry.chunkId, "policy");
}

TEST_F(VectorStoreTest, ResultsAreBestFirstStableAndCutToTopK)
{
    auto store = makeStore();
    QList<VectorEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.append(entry(QString("e%1").arg(i), {i % 2 ? 1.0f : 0.5f, i % 2 ? 0.0f : 0.5f, 0}));
    ASSERT_TRUE(store->replaceAll(entries, 1));
    const auto top3 = store->search({1, 0, 0}, 1, 3, QueryIntent::generalQuestion, 0.0f);
    ASSERT_EQ(top3.size(), 3);
    EXPECT_EQ(top3[0].entry.chunkId, "e1"); // equal scores keep stored order
    EXPECT_EQ(top3[1].entry.chunkId, "e3");
    EXPECT_EQ(top3[2].entry.chunkId, "e5");
    EXPECT_TRUE(store->search({1, 0, 0}, 1, 0, QueryIntent::generalQuestion, 0.0f).isEmpty());
    EXPECT_EQ(store->search({1, 0, 0}, 1, 100, QueryIntent::generalQuestion, 0.9f).size(), 5);
}

TEST_F(VectorStoreTest, PrewarmLoadsEveryCourseOnceOffTheCallingThread)
{
    for (int course = 1; course <= 4; ++course)
        ASSERT_TRUE(makeStore()->replaceAll({entry("a", {1, 0, 0}), entry("b", {0, 1, 0})}, course));
    auto store = makeStore();
    bool finished = false;
    const QList<std::int64_t> courses{1, 2, 2, 3, 4, 99};
    auto task = [](VectorStore *s, QList<std::int64_t> ids, bool *done) -> QCoro::Task<void> {
        co_await s->prewarmAsync(ids);
        *done = true;
    }(store.get(), courses, &finished);
    QCoro::waitFor(std::move(task));
    EXPECT_TRUE(finished);
    EXPECT_EQ(store->totalEntryCount(), 8);
    EXPECT_EQ(store->entryCount(99), 0);
}

// After a wipe of the local data the index holds nothing in memory, and a course is read afresh
// from its file (gone after the wipe) instead of from what was loaded before.
TEST_F(VectorStoreTest, ClearAllForgetsLoadedCourses)
{
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll({entry("page_a_chunk_0", {1, 0, 0})}, 1));
    ASSERT_EQ(store->totalEntryCount(), 1);
    QFile::remove(VectorStore::filePath(1));

    store->clearAll();
    EXPECT_EQ(store->totalEntryCount(), 0);
    EXPECT_TRUE(store->search({1, 0, 0}, 1, 10, QueryIntent::generalQuestion, -10.0f).isEmpty());

    ASSERT_TRUE(store->replaceAll({entry("page_b_chunk_0", {0, 1, 0})}, 1));
    EXPECT_EQ(store->entryCount(1), 1);
}

// A save that fails (here: the folder of the vector files is a file, so nothing can be written
// there) is reported, and the index in memory stays the one on disk: a new process and this one
// search the same entries.
TEST_F(VectorStoreTest, FailedSaveIsReportedAndMemoryKeepsWhatIsOnDisk)
{
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll({entry("page_a_chunk_0", {1, 0, 0})}, 1));

    const QString folder = QFileInfo(VectorStore::filePath(1)).absolutePath();
    ASSERT_TRUE(QDir().rename(folder, folder + ".saved"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto replaced = store->replaceAll({entry("page_b_chunk_0", {0, 1, 0}), entry("page_c_chunk_0", {0, 0, 1})}, 1);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), VectorStore::ReplaceError::NotSaved);
    EXPECT_FALSE(VectorStore::message(replaced.error()).isEmpty());
    const auto results = store->search({1, 0, 0}, 1, 10, QueryIntent::generalQuestion, -10.0f);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].entry.chunkId, "page_a_chunk_0");
    EXPECT_FALSE(store->persist(1)); // writing what is in memory fails the same way

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + ".saved", folder));
    auto fresh = makeStore();
    fresh->loadCourse(1);
    EXPECT_EQ(fresh->entryCount(1), 1);
    // Once the disk takes writes again, the next run replaces the index as usual.
    EXPECT_TRUE(store->replaceAll({entry("page_b_chunk_0", {0, 1, 0})}, 1));
    auto third = makeStore();
    third->loadCourse(1);
    EXPECT_EQ(third->search({0, 1, 0}, 1, 1, QueryIntent::generalQuestion, 0.5f).value(0).entry.chunkId, "page_b_chunk_0");
}

// A vector is a dense part beside a sparse keyword part; the index scores their cosine over both,
// the keyword part from the query's own keywords only.
TEST_F(VectorStoreTest, SparseKeywordPartsAddTheirExactDotProduct)
{
    using SentenceEmbeddingKeywords::Keyword;
    auto withKeywords = [](VectorEntry e, SentenceEmbeddingKeywords::Vector keywords) {
        e.keywords = std::move(keywords);
        return e;
    };
    const QList<VectorEntry> entries = {
        withKeywords(entry("page_a_chunk_0", {0.6f, 0, 0}), {Keyword{5, 0.8f}}),
        withKeywords(entry("page_b_chunk_0", {0.6f, 0, 0}), {Keyword{3, 0.48f}, Keyword{7, 0.64f}}),
        entry("page_c_chunk_0", {0, 1, 0}),
        // Ids out of order or a weight that is not finite: no vector the index can add up.
        withKeywords(entry("page_d_chunk_0", {1, 0, 0}), {Keyword{7, 0.5f}, Keyword{3, 0.5f}}),
        withKeywords(entry("page_e_chunk_0", {1, 0, 0}), {Keyword{7, std::numeric_limits<float>::infinity()}})};
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll(entries, 1));
    EXPECT_EQ(store->entryCount(1), 3);

    const auto scores = [](const QList<VectorSearchResult> &results) {
        std::map<QString, float> byId;
        for (const VectorSearchResult &result : results)
            byId[result.entry.chunkId] = result.score;
        return byId;
    };
    struct Case
    {
        const char *name;
        SentenceVector query;
        std::map<QString, float> expected;
    };
    const Case cases[] = {
        {"shares keyword 5 with a", {{0.6f, 0, 0}, {Keyword{5, 0.8f}}},
         {{"page_a_chunk_0", 1.0f}, {"page_b_chunk_0", 0.36f}, {"page_c_chunk_0", 0.0f}}},
        {"shares keyword 7 with b", {{0.6f, 0, 0}, {Keyword{7, 0.8f}}},
         {{"page_a_chunk_0", 0.36f}, {"page_b_chunk_0", 0.36f + 0.512f}, {"page_c_chunk_0", 0.0f}}},
        {"keywords no entry has: the dense part alone", {{0.6f, 0, 0}, {Keyword{9, 0.8f}}},
         {{"page_a_chunk_0", 0.36f}, {"page_b_chunk_0", 0.36f}, {"page_c_chunk_0", 0.0f}}},
        {"keywords alone", {{0, 0, 0}, {Keyword{3, 0.6f}, Keyword{5, 0.8f}}},
         {{"page_a_chunk_0", 0.64f}, {"page_b_chunk_0", 0.288f}, {"page_c_chunk_0", 0.0f}}},
    };
    auto fresh = makeStore(); // the same index read from its file
    for (const Case &c : cases) {
        const auto built = scores(store->search(c.query, 1, 10, QueryIntent::generalQuestion, -10.0f));
        ASSERT_EQ(built.size(), c.expected.size()) << c.name;
        for (const auto &[id, score] : c.expected)
            EXPECT_NEAR(built.at(id), score, 1e-6f) << c.name << " " << id.toStdString();
        EXPECT_EQ(scores(fresh->search(c.query, 1, 10, QueryIntent::generalQuestion, -10.0f)), built) << c.name;
    }

    // The file keeps each entry's keywords exactly, and writing the index again gives the same file.
    QFile file(VectorStore::filePath(1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const auto decoded = VectorFile::decode(bytes, "model-a", 3);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->entries.size(), 3);
    EXPECT_EQ(decoded->entries[0].keywords, entries[0].keywords);
    EXPECT_EQ(decoded->entries[1].keywords, entries[1].keywords);
    EXPECT_TRUE(decoded->entries[2].keywords.empty());
    fresh->loadCourse(1);
    ASSERT_TRUE(fresh->persist(1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

// Texts are kept in large blocks, the last one moved to memory of its exact size once a course
// is in: every text must read back as it came in, whether built in memory or read from the file,
// across block edges, empty, and larger than a block.
TEST_F(VectorStoreTest, TextsOfALargeCourseReadBackExactly)
{
    QList<VectorEntry> entries;
    for (int i = 0; i < 1500; ++i) {
        VectorEntry e = entry(QStringLiteral("page_%1_chunk_0").arg(i), {1, float(i), 0});
        e.text = i == 700 ? QString() : QStringLiteral("Passage %1 ✓ ").arg(i).repeated(1 + i % 400);
        entries.append(e);
    }
    entries[900].text = QStringLiteral("An oversized passage. ").repeated(120000); // beyond one block
    auto store = makeStore();
    ASSERT_TRUE(store->replaceAll(entries, 1));

    const auto textsOnDisk = [] {
        QFile file(VectorStore::filePath(1));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto decoded = VectorFile::decode(bytes, "model-a", 3);
        std::map<QString, QString> texts;
        if (decoded) {
            for (const VectorEntry &e : decoded->entries)
                texts[e.chunkId] = e.text;
        }
        return std::pair{bytes, texts};
    };
    const auto [written, writtenTexts] = textsOnDisk();
    ASSERT_EQ(writtenTexts.size(), std::size_t(entries.size()));
    ASSERT_TRUE(store->persist(1)); // from the texts kept in memory
    const auto [persisted, persistedTexts] = textsOnDisk();
    EXPECT_EQ(persisted, written);

    auto fresh = makeStore();
    fresh->loadCourse(1);
    ASSERT_EQ(fresh->entryCount(1), entries.size());
    ASSERT_TRUE(fresh->persist(1)); // from the texts read from the file
    const auto [reread, rereadTexts] = textsOnDisk();
    EXPECT_EQ(reread, written);
    for (const VectorEntry &e : entries)
        ASSERT_EQ(rereadTexts.at(e.chunkId), e.text) << e.chunkId.toStdString();
}
