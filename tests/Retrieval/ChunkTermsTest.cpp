// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ChunkTerms.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

QStringList tokensOf(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QStringList tokens;
    ChunkTerms::forEachToken(std::string_view(utf8.constData(), std::size_t(utf8.size())),
                             [&](std::string_view token) { tokens.append(QString::fromUtf8(token.data(), qsizetype(token.size()))); });
    return tokens;
}

VectorEntry entry(const QString &id, const QString &text, std::vector<float> vector)
{
    VectorEntry e;
    e.chunkId = id;
    e.courseId = 1;
    e.sourceContentId = id;
    e.title = id;
    e.category = ContentCategory::lecture;
    e.text = text;
    e.embedding = std::move(vector);
    return e;
}

} // namespace

// The counts kept in the index are made from UTF-8 with a fast path for plain ASCII words; they
// must read a text exactly as the re-ranking's tokenizer does, whatever the text holds.
TEST(ChunkTermsTest, TokensAreThoseOfTheRetrieversTokenizer)
{
    const QString texts[] = {
        "What's the MIDTERM-review date? Due 10/12, worth 20% (see p. 4).",
        "Title: Week 3\nType: Lecture Notes\n\nThe cell's “membrane” — naïve café résumé, Ökonomie; ÉTÉ.",
        "İstanbul ΣΟΦΙΑ straße 𝑥𝑦 日本語のテキスト a I x1 9 émoji 👍 ok",
        "don't can’t it’s e.g. i.e. x=y+z α-β co-operate",
        "",
        "   \n\t ",
        "A B C the of and",
    };
    for (const QString &text : texts)
        EXPECT_EQ(tokensOf(text), SemanticRetriever::tokenize(text)) << text.toStdString();

    const ChunkTerms::Counts counts = ChunkTerms::count("Osmosis moves water; osmosis, OSMOSIS and water.");
    ASSERT_EQ(counts.length, 6u); // osmosis ×3, moves, water ×2; "and" is a stop word
    ChunkTerms::View view{nullptr, counts.hashes.data(), counts.counts.data(), std::uint32_t(counts.hashes.size()), counts.length};
    EXPECT_EQ(view.count(ChunkTerms::hash(QString("osmosis"))), 3u);
    EXPECT_EQ(view.count(ChunkTerms::hash(QString("water"))), 2u);
    EXPECT_EQ(view.count(ChunkTerms::hash(QString("and"))), 0u);
    EXPECT_EQ(view.count(ChunkTerms::hash(QString("mitosis"))), 0u);
}

// Re-ranking with the counts the index kept gives exactly the scores and order that counting the
// texts again gives, for entries just replaced and for entries read back from their file.
TEST(ChunkTermsTest, RerankFromKeptCountsEqualsRerankFromTexts)
{
    TestEnvironment environment;
    const auto model = [] { return std::optional(std::pair{QString("model-a"), 3}); };
    VectorStore store(model);
    const QList<VectorEntry> entries = {
        entry("a", "Osmosis moves water across a membrane. Osmosis needs no energy.", {1.0f, 0.1f, 0.0f}),
        entry("b", "Diffusion spreads molecules; the membrane lets water through by osmosis.", {0.9f, 0.2f, 0.1f}),
        entry("c", "Active transport spends ATP to pump ions against the gradient.", {0.8f, 0.0f, 0.3f}),
        entry("d", "Mitosis divides a cell into two identical cells.", {0.7f, 0.5f, 0.0f}),
        entry("e", "Café-style notes: the Zellmembran (cell membrane) and Ökonomie of water.", {0.85f, 0.1f, 0.2f}),
    };
    ASSERT_TRUE(store.replaceAll(entries, 1));
    VectorStore reloaded(model);
    for (VectorStore *source : {&store, &reloaded}) {
        const QList<VectorSearchResult> hits = source->search({1.0f, 0.1f, 0.1f}, 1, 15, QueryIntent::generalQuestion, -1.0f);
        ASSERT_EQ(hits.size(), entries.size());
        QList<VectorSearchResult> withoutCounts = hits;
        for (VectorSearchResult &hit : withoutCounts) {
            ASSERT_TRUE(hit.terms.has_value());
            hit.terms.reset();
        }
        for (const QString query : {"How does osmosis move water through a membrane?", "ökonomie membrane water water",
                                    "ATP pump"}) {
            const auto kept = SemanticRetriever::hybridRerank(query, hits, 4);
            const auto counted = SemanticRetriever::hybridRerank(query, withoutCounts, 4);
            ASSERT_EQ(kept.size(), counted.size());
            for (qsizetype i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(kept[i].entry.chunkId, counted[i].entry.chunkId) << query.toStdString();
                EXPECT_EQ(kept[i].score, counted[i].score) << query.toStdString();
            }
        }
    }
}
