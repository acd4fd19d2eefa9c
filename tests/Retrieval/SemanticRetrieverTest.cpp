// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "RetrievalTestSupport.h"
#include "Platform/SentenceEmbeddingKeywords.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorFile.h"
#include "Retrieval/VectorStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

VectorSearchResult hit(const QString &id, const QString &text, float score)
{
    VectorSearchResult result;
    result.entry.chunkId = id;
    result.entry.title = id;
    result.entry.text = text;
    result.score = score;
    return result;
}

QStringList ids(const QList<VectorSearchResult> &hits)
{
    QStringList list;
    for (const auto &h : hits)
        list.append(h.entry.chunkId);
    return list;
}

RetrievalResult result(const QString &title, const QString &text, float score, ContentCategory category = ContentCategory::lecture)
{
    return RetrievalResult{text, title, ContentSourceType::page, category, score, title + "_chunk_0"};
}

NormalizedContent item(const QString &id, const QString &title, const QString &text, std::int64_t courseId)
{
    NormalizedContent content;
    content.id = id;
    content.courseId = courseId;
    content.title = title;
    content.textContent = text;
    content.category = ContentCategory::lecture;
    content.ingestedAt = QDateTime::currentDateTimeUtc();
    return content;
}

class SharedServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EmbeddingService::resetShared(testVocabularyLoader());
        VectorStore::resetShared();
    }
    void TearDown() override
    {
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }
    TestEnvironment environment;
};

} // namespace

TEST(RetrieverTokenize, KeepsLongerNonStopWordsInOrder)
{
    EXPECT_EQ(SemanticRetriever::tokenize("What's the MIDTERM-review date?"), (QStringList{"midterm", "review", "date"}));
    EXPECT_EQ(SemanticRetriever::tokenize("is it a b"), QStringList{});
    EXPECT_EQ(SemanticRetriever::tokenize("Ökonomie 𝑥𝑦 café"), (QStringList{"ökonomie", "𝑥𝑦", "café"}));
}

TEST(RetrieverRerank, MixesVectorAndNormalisedKeywordScores)
{
    const QList<VectorSearchResult> hits = {hit("a", "cells divide by mitosis", 0.9f),
                                            hit("b", "osmosis moves water osmosis", 0.8f),
                                            hit("c", "nothing relevant here", 0.85f)};
    const auto ranked = SemanticRetriever::hybridRerank("what is osmosis", hits, 2);
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].entry.chunkId, "b");
    EXPECT_FLOAT_EQ(ranked[0].score, 0.7f * 0.8f + 0.3f);
    EXPECT_EQ(ranked[1].entry.chunkId, "a");
    EXPECT_FLOAT_EQ(ranked[1].score, 0.7f * 0.9f);

    // No query token in any candidate: every keyword score is 0.5, so the final score is
    // 0.7 × vector score + 0.15 and the order follows the vector scores.
    const auto flat = SemanticRetriever::hybridRerank("photosynthesis", hits, 3);
    EXPECT_EQ(ids(flat), (QStringList{"a", "c", "b"}));
    EXPECT_FLOAT_EQ(flat[0].score, 0.7f * 0.9f + 0.15f);
}

// The vector stage's strongest hits keep a place in the top K: a passage that answers in other
// words than the question's is not pushed out by passages that merely repeat its words.
TEST(RetrieverRerank, KeepsTheVectorStagesStrongestHits)
{
    QList<VectorSearchResult> hits = {hit("answer", "plants turn light into sugar in their leaves", 0.90f),
                                      hit("second", "chlorophyll absorbs red and blue light", 0.86f)};
    for (int i = 0; i < 12; ++i)
        hits.append(hit(QStringLiteral("mention_%1").arg(i), "photosynthesis photosynthesis is on the syllabus",
                        0.60f - 0.01f * float(i)));
    const auto ranked = SemanticRetriever::hybridRerank("explain photosynthesis", hits, 10);
    ASSERT_EQ(ranked.size(), 10);
    // Blended alone, every mention (0.7 × 0.6 + 0.3 > 0.7 × 0.9) would come before both.
    EXPECT_TRUE(ids(ranked).contains("answer")) << ids(ranked).join(", ").toStdString();
    EXPECT_TRUE(ids(ranked).contains("second")) << ids(ranked).join(", ").toStdString();
    // They take the last places: the list stays in blended order, with blended scores.
    EXPECT_EQ(ranked[8].entry.chunkId, "answer");
    EXPECT_EQ(ranked[9].entry.chunkId, "second");
    EXPECT_FLOAT_EQ(ranked[8].score, 0.7f * 0.90f);
    EXPECT_EQ(ranked[0].entry.chunkId, "mention_0");

    // Where the blend keeps them anyway, nothing changes; a short list keeps fewer than half.
    const auto shortList = SemanticRetriever::hybridRerank("explain photosynthesis", hits, 3);
    EXPECT_EQ(ids(shortList), (QStringList{"mention_0", "mention_1", "answer"}));
}

TEST(RetrieverRerank, SkipsKeywordScoresWhenThereIsNothingToScore)
{
    const QList<VectorSearchResult> hits = {hit("a", "x", 0.4f), hit("b", "y", 0.9f), hit("c", "z", 0.2f)};
    // Stop words and one-letter words only: the first K hits with their vector scores.
    const auto plain = SemanticRetriever::hybridRerank("is it a b", hits, 2);
    EXPECT_EQ(ids(plain), (QStringList{"a", "b"}));
    EXPECT_EQ(plain[1].score, 0.9f);
    // A single hit comes back unchanged whatever K is.
    const auto single = SemanticRetriever::hybridRerank("osmosis", {hit("a", "osmosis", 0.4f)}, 0);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].score, 0.4f);
}

TEST(RetrieverContext, RendersNumberedBlocksWithinTheBudget)
{
    EXPECT_FALSE(SemanticRetriever::formatContext({}, 4000));
    const QString header = "RELEVANT COURSE MATERIAL (retrieved by semantic search):\n\n";
    const RetrievalResult first = result("Week 3 Slides", "Light reactions happen in the thylakoid.", 0.82f);
    const QString block = "--- [1] [HIGH RELEVANCE] [Lecture Notes] Week 3 Slides:\nLight reactions happen in the thylakoid.\n\n";
    EXPECT_EQ(SemanticRetriever::formatContext({first}, 4000), header + block);
    EXPECT_EQ(SemanticRetriever::formatContext({first}, 19), header + block); // 15 words → 19 tokens fits exactly
    EXPECT_EQ(SemanticRetriever::formatContext({first}, 18), header);

    // Exactly 0.7 is not high relevance; the budget stops at the first block that does not fit.
    const RetrievalResult edge = result("T", "", 0.7f, ContentCategory::exam);
    const RetrievalResult longer = result("Long", "one two three four five six seven eight nine ten", 0.71f);
    const auto text = SemanticRetriever::formatContext({edge, longer, edge}, 5 + 6);
    EXPECT_EQ(text, header + "--- [1] [Exam / Quiz] T:\n\n\n");
}

TEST_F(SharedServicesTest, IngestThenRetrieveFindsThePassageAndHasIndexTellsTheTruth)
{
    SemanticRetriever &retriever = SemanticRetriever::shared();
    EXPECT_FALSE(QCoro::waitFor(retriever.hasIndex(11)));
    QCoro::waitFor(retriever.ingest({item("page_a", "Photosynthesis", "Chloroplasts capture light to make sugar.", 11),
                                     item("page_b", "Civil War", "Fighting began at Fort Sumter in 1861.", 11)},
                                    11));
    EXPECT_TRUE(QCoro::waitFor(retriever.hasIndex(11)));
    const auto results = QCoro::waitFor(retriever.retrieve("Where did the Civil War fighting begin?", 11, 0, true));
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results[0].chunkId, "page_b_chunk_0");
    EXPECT_TRUE(results[0].chunkText.startsWith("Title: Civil War\nType: Lecture Notes\n\n"));

    // A run that yields nothing keeps the index.
    QCoro::waitFor(retriever.ingest({item("page_c", "Blank", "   ", 11)}, 11));
    EXPECT_EQ(VectorStore::shared().entryCount(11), 2);
}

// A vector file damaged inside a value the reader does not use is no index: the course reports
// none, and the next ingestion builds it again.
TEST_F(SharedServicesTest, DamagedVectorFileIsNoIndexAndIsRebuilt)
{
    const QList<NormalizedContent> items = {item("page_a", "Photosynthesis", "Chloroplasts capture light.", 14),
                                            item("page_b", "Civil War", "Fighting began at Fort Sumter.", 14)};
    SemanticRetriever::shared().ingestBlocking(items, 14);
    QFile file(VectorStore::filePath(14));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_TRUE(bytes.contains(R"("chunkIndex":0)"));
    bytes.replace(R"("chunkIndex":0)", R"("chunkIndex":0,"note":[1 2])");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    VectorStore::resetShared(); // a new process
    EXPECT_FALSE(SemanticRetriever::shared().hasIndexBlocking(14));
    SemanticRetriever::shared().ingestBlocking(items, 14);
    EXPECT_TRUE(SemanticRetriever::shared().hasIndexBlocking(14));
    VectorStore::resetShared();
    EXPECT_TRUE(SemanticRetriever::shared().hasIndexBlocking(14));
    EXPECT_EQ(VectorStore::shared().entryCount(14), 2);
}

// An index written by an earlier embedding names another model: it is no index, and the next
// ingestion writes the current form. Two earlier forms: 64 hashed keyword dimensions in each
// 128-number vector, and exact keywords stemmed by a short suffix list at a share of 0.2 (the
// very same file layout as now, so only the model's name tells them apart).
TEST_F(SharedServicesTest, IndexOfAnEarlierEmbeddingIsRebuilt)
{
    const QList<NormalizedContent> items = {item("page_a", "Photosynthesis", "Chloroplasts capture light.", 15),
                                            item("page_b", "Civil War", "Fighting began at Fort Sumter.", 15)};
    const auto identity = EmbeddingService::shared().modelIdentity();
    ASSERT_TRUE(identity);
    const QString current = identity->first;
    const qsizetype keywordPart = current.indexOf(QStringLiteral("+keywords-exact-snowball-fnv64-"));
    ASSERT_GT(keywordPart, 0);
    struct Earlier
    {
        std::int64_t course;
        QString model;
        int dimension;
        bool withKeywords;
    };
    const Earlier earlier[] = {
        {15, current.left(keywordPart) + QStringLiteral("+keywords64-fnv6-s0.2-r50"), identity->second + 64, false},
        {16, current.left(keywordPart) + QStringLiteral("+keywords-exact-fnv64-s0.2-r50"), identity->second, true},
    };
    for (const Earlier &form : earlier) {
        SCOPED_TRACE(form.model.toStdString());
        ASSERT_NE(form.model, current);
        QList<NormalizedContent> courseItems = items;
        for (NormalizedContent &content : courseItems)
            content.courseId = form.course;
        VectorEntry old;
        old.chunkId = "page_a_chunk_0";
        old.courseId = form.course;
        old.sourceContentId = "page_a";
        old.text = "Chloroplasts capture light.";
        old.embedding.assign(std::size_t(form.dimension), 0.125f);
        if (form.withKeywords)
            old.keywords = {{SentenceEmbeddingKeywords::idOf(QStringLiteral("chloroplast")), 0.5f}};
        (void)VectorStore::embeddingsDirectory();
        QFile file(VectorStore::filePath(form.course));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(VectorFile::encode(form.model, form.dimension, 1, {old}));
        file.close();

        EXPECT_FALSE(SemanticRetriever::shared().hasIndexBlocking(form.course));
        SemanticRetriever::shared().ingestBlocking(courseItems, form.course);
        VectorStore::resetShared(); // a new process reads what was written
        EXPECT_TRUE(SemanticRetriever::shared().hasIndexBlocking(form.course));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto decoded = VectorFile::decode(file.readAll(), current, identity->second);
        file.close();
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->entries.size(), 2);
        EXPECT_FALSE(decoded->entries[0].keywords.empty());
        const auto results =
            SemanticRetriever::shared().retrieveBlocking("Where did the fighting at Fort Sumter begin?", form.course, 1, false);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0].chunkId, "page_b_chunk_0");
    }
}

TEST_F(SharedServicesTest, WithoutAnEmbeddingModelEverythingIsEmpty)
{
    EmbeddingService::resetShared(EmbeddingService::fileLoader(environment.root() + "/missing.bin"));
    VectorStore::resetShared();
    SemanticRetriever &retriever = SemanticRetriever::shared();
    retriever.ingestBlocking({item("page_a", "Photosynthesis", "Chloroplasts capture light.", 12)}, 12);
    EXPECT_FALSE(retriever.hasIndexBlocking(12));
    EXPECT_TRUE(retriever.retrieveBlocking("photosynthesis light", 12, 5, false).isEmpty());
    EXPECT_FALSE(QFile::exists(VectorStore::filePath(12)));
}

TEST_F(SharedServicesTest, HalfEmbeddedRunDoesNotReplaceAFullIndex)
{
    const QList<NormalizedContent> items = {item("page_a", "Photosynthesis", "Chloroplasts capture light.", 13),
                                            item("page_b", "Civil War", "Fighting began at Fort Sumter.", 13)};
    SemanticRetriever::shared().ingestBlocking(items, 13);
    ASSERT_EQ(VectorStore::shared().entryCount(13), 2);

    // A model that fails on one chunk (or returns a vector that is not finite).
    EmbeddingService::resetShared([]() -> std::expected<EmbeddingService::Encoder, EmbeddingService::Unavailable> {
        auto real = testVocabularyLoader()();
        auto embed = real->embed;
        real->embed = [embed](QStringView text) -> std::optional<SentenceVector> {
            auto vector = embed(text);
            if (vector && text.contains(u"Sumter"))
                vector->dense[0] = std::nanf("");
            return vector;
        };
        return real;
    });
    SemanticRetriever::shared().ingestBlocking({items[0], items[1], item("page_c", "New", "A new page on cells.", 13)}, 13);
    EXPECT_EQ(VectorStore::shared().entryCount(13), 2);
    EXPECT_FALSE(SemanticRetriever::shared().retrieveBlocking("new page on cells", 13, 5, false, -1.0f).isEmpty());
}

// A model whose vectors are set by hand: the question "What does zymurgy study?" points along
// the first topic axis with the keyword "zymurgy" beside it. Twenty brewing notes lie closer to it
// by topic than the passages that name zymurgy but share none of its words; of those, one is
// about another topic and one too far from the question for the minimum score.
EmbeddingService::Loader handMadeVectors()
{
    return handMadeLoader([](QStringView text) -> std::optional<SentenceVector> {
        const float topic = std::sqrt(0.65f);
        const float keyword = std::sqrt(0.35f);
        const auto keywords = [&](std::initializer_list<std::pair<const char *, float>> weights) {
            SentenceEmbeddingKeywords::Vector vector;
            for (const auto &[stem, weight] : weights)
                vector.push_back({SentenceEmbeddingKeywords::idOf(QString::fromLatin1(stem)), keyword * weight});
            std::sort(vector.begin(), vector.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
            return vector;
        };
        if (text.startsWith(u"What does zymurgy"))
            return SentenceVector{{topic, 0, 0, 0}, keywords({{"zymurgy", 1.0f}})};
        if (text.contains(u"Brewing note"))       // cosine 0.65 × 0.7 = 0.455
            return SentenceVector{{topic * 0.7f, topic * std::sqrt(0.51f), 0, 0}, keywords({{"malt", 1.0f}})};
        if (text.contains(u"Strong passage"))     // cosine 0.65
            return SentenceVector{{topic, 0, 0, 0}, keywords({{"hops", 1.0f}})};
        if (text.contains(u"science of fermentation")) // cosine 0.35
            return SentenceVector{{0, topic, 0, 0}, keywords({{"zymurgy", 1.0f}})};
        if (text.contains(u"old brewing manuals"))     // cosine 0.175, under the minimum
            return SentenceVector{{0, 0, topic, 0}, keywords({{"zymurgy", 0.5f}, {"yeast", std::sqrt(0.75f)}})};
        return SentenceVector{{0, 0, 0, 1}, {}};
    });
}

// Passages that hold the question's words reach the re-ranking even when the vector stage's
// fifteen candidates are all others, also under the minimum score (the words say they are no
// unrelated material); the keyword share of the blend does not push out a passage the vector
// stage ranks far higher.
TEST_F(SharedServicesTest, PassagesFoundByKeywordsReachTheTopFive)
{
    EmbeddingService::resetShared(handMadeVectors());
    VectorStore::resetShared();
    QList<NormalizedContent> items;
    for (int i = 0; i < 20; ++i)
        items.append(item(QStringLiteral("note_%1").arg(i), QStringLiteral("Note %1").arg(i),
                          QStringLiteral("Brewing note %1: malt is mashed before the boil.").arg(i), 17));
    items.append(item("strong", "Hops", "Strong passage on hops and bitterness.", 17));
    items.append(item("science", "Fermentation", "Zymurgy names the science of fermentation.", 17));
    items.append(item("manuals", "Manuals", "Yeast and zymurgy appear in old brewing manuals.", 17));
    SemanticRetriever::shared().ingestBlocking(items, 17);
    ASSERT_EQ(VectorStore::shared().entryCount(17), 23);

    const auto results = SemanticRetriever::shared().retrieveBlocking("What does zymurgy study?", 17, 5, false);
    QStringList found;
    for (const RetrievalResult &result : results)
        found.append(result.chunkId);
    ASSERT_EQ(found.size(), 5);
    EXPECT_TRUE(found.contains("strong_chunk_0")) << found.join(", ").toStdString();
    EXPECT_TRUE(found.contains("science_chunk_0")) << found.join(", ").toStdString();
    EXPECT_TRUE(found.contains("manuals_chunk_0")) << found.join(", ").toStdString();

    // The union keeps the search's order (score, then row) and every row once.
    const auto query = EmbeddingService::shared().embed("What does zymurgy study?");
    ASSERT_TRUE(query);
    const QStringList words = SemanticRetriever::tokenize("What does zymurgy study?");
    const auto candidates = VectorStore::shared().searchWithKeywordCandidates(*query, words, 17, 15, 15,
                                                                              QueryIntent::conceptExplanation, 0.30f);
    ASSERT_EQ(candidates.size(), 17);
    EXPECT_EQ(candidates.first().entry.chunkId, "strong_chunk_0");
    EXPECT_EQ(candidates[15].entry.chunkId, "science_chunk_0");
    EXPECT_NEAR(candidates[15].score, 0.35f + 0.05f, 1e-4f); // its cosine and the lecture boost
    EXPECT_EQ(candidates.last().entry.chunkId, "manuals_chunk_0"); // under the minimum, holding the word
    // Without keyword candidates the minimum holds for every row.
    const auto vectorOnly = VectorStore::shared().searchWithKeywordCandidates(*query, words, 17, 15, 0,
                                                                              QueryIntent::conceptExplanation, 0.30f);
    ASSERT_EQ(vectorOnly.size(), 15);
    EXPECT_FALSE(std::any_of(vectorOnly.begin(), vectorOnly.end(),
                             [](const VectorSearchResult &hit) { return hit.score < 0.30f; }));
}

// The question is embedded as it was asked: no intent adds its terms, so two due-date questions
// about different things do not meet on the same deadline passages.
TEST_F(SharedServicesTest, TheQuestionIsEmbeddedAsAsked)
{
    static QStringList embedded;
    embedded.clear();
    EmbeddingService::resetShared([]() -> std::expected<EmbeddingService::Encoder, EmbeddingService::Unavailable> {
        auto real = testVocabularyLoader()();
        auto embed = real->embed;
        real->embed = [embed](QStringView text) {
            embedded.append(text.toString());
            return embed(text);
        };
        return real;
    });
    VectorStore::resetShared();
    SemanticRetriever::shared().ingestBlocking({item("page_a", "Essay", "The essay is due on Friday.", 16)}, 16);
    for (const QString question : {QStringLiteral("When is homework 3 due?"), QStringLiteral("What's on the final exam?"),
                                   QStringLiteral("What is the late policy?")}) {
        embedded.clear();
        SemanticRetriever::shared().retrieveBlocking(question, 16, 5, false);
        EXPECT_EQ(embedded, QStringList{question});
    }
}

// The labelled retrieval set: four short courses and 44 questions, each with the passage that
// answers it. The hybrid retriever must rank the answering passage in its top 5 for most.
TEST_F(SharedServicesTest, LabelledQuestionsFindTheirPassageInTheTopFive)
{
    QFile file(labelledCoursesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto data = nlohmann::json::parse(file.readAll().toStdString());
    SemanticRetriever &retriever = SemanticRetriever::shared();
    EmbeddingService &embeddings = EmbeddingService::shared();

    int questions = 0, hybridHits = 0, vectorHits = 0, keywordHits = 0;
    QStringList misses;
    for (const auto &course : data["courses"]) {
        const std::int64_t courseId = course["id"].get<std::int64_t>();
        QList<NormalizedContent> items;
        for (const auto &entry : course["items"]) {
            NormalizedContent content = item(QString::fromStdString(entry["id"]), QString::fromStdString(entry["title"]),
                                             QString::fromStdString(entry["text"]), courseId);
            content.category = *contentCategoryFromText(QString::fromStdString(entry["category"]));
            for (const auto &tag : entry["tags"])
                content.tags.append(QString::fromStdString(tag));
            items.append(content);
        }
        retriever.ingestBlocking(items, courseId);
        QList<QStringList> documents;
        QStringList chunkIds;
        for (const auto &chunk : ContentChunker::chunkAll(items)) {
            documents.append(SemanticRetriever::tokenize(chunk.text));
            chunkIds.append(chunk.id);
        }

        for (const auto &question : course["questions"]) {
            const QString query = QString::fromStdString(question["q"]);
            const QString answer = QString::fromStdString(question["answer"]) + "_chunk_0";
            ++questions;

            const auto hybrid = retriever.retrieveBlocking(query, courseId, 5, false);
            const bool hybridFound = std::any_of(hybrid.begin(), hybrid.end(), [&](const auto &r) { return r.chunkId == answer; });
            hybridHits += hybridFound;
            if (!hybridFound)
                misses.append(query);

            const QueryIntent intent = QueryIntents::classify(query);
            const auto vector = embeddings.embed(query);
            ASSERT_TRUE(vector);
            const auto vectorOnly = VectorStore::shared().search(*vector, courseId, 5, intent,
                                                                 SemanticRetriever::defaultMinimumScore(intent));
            vectorHits += std::any_of(vectorOnly.begin(), vectorOnly.end(), [&](const auto &r) { return r.entry.chunkId == answer; });

            const std::vector<float> bm25 = SemanticRetriever::bm25Scores(SemanticRetriever::tokenize(query), documents);
            std::vector<int> order(bm25.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bm25[a] > bm25[b]; });
            for (std::size_t i = 0; i < std::min<std::size_t>(5, order.size()); ++i)
                keywordHits += chunkIds[order[i]] == answer && bm25[order[i]] > 0;
        }
    }
    const auto recall = [&](int hits) { return double(hits) / questions; };
    std::printf("recall@5 over %d questions: vector-only %.3f, keyword-only %.3f, hybrid %.3f\n", questions,
                recall(vectorHits), recall(keywordHits), recall(hybridHits));
    for (const QString &miss : misses)
        std::printf("  hybrid miss: %s\n", qPrintable(miss));
    EXPECT_GE(recall(hybridHits), 0.8);
}
