// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ChunkTerms.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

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

// Text is read 64 bytes at a time: every word below starts at each place from 56 bytes in to
// just past the first block edge, so the edge falls before, inside and after it, between ASCII
// letters and inside or beside characters beyond ASCII; words of 1, 7, 8 and over 64 bytes.
QStringList blockEdgeTexts()
{
    QStringList texts;
    const QStringList words = {"Osmosis", "Membrane", "x", "AbCdEfG", "ökonomie", "naïve", "ab日本語", "cafÉ",
                               "EXTRAORDINARILYlongWordThatRunsPastSixtyFourBytesWithoutAnyBreakInIt42"};
    for (const QString &word : words) {
        for (int start = 56; start <= 65; ++start) {
            texts.append(QString(start, QLatin1Char(' ')) + word + QStringLiteral(", ") + word);
            texts.append(QString(start, QLatin1Char(' ')) + word); // the text ends inside the word's block
        }
    }
    texts.append(QString(64, QLatin1Char('a')));
    texts.append(QString(128, QLatin1Char('B')) + QStringLiteral(" end"));
    texts.append(QString(63, QLatin1Char('c')) + QStringLiteral("é") + QString(70, QLatin1Char('d')));
    return texts;
}

std::uint64_t keyOf(const QString &token) { return ChunkTerms::key(token); }

// The counts a table must hold for `text`: those of the retriever's tokenizer.
std::map<QString, std::uint32_t> referenceCounts(const QString &text)
{
    std::map<QString, std::uint32_t> counts;
    for (const QString &token : SemanticRetriever::tokenize(text))
        ++counts[token];
    return counts;
}

// Checks the row's count of every token in `vocabulary` (its own and other texts' tokens), of
// stop words and words too short to count, and of tokens no text has.
void expectCountsOf(const ChunkTerms::Table &table, std::size_t row, const QString &text, QStringList vocabulary = {})
{
    const std::map<QString, std::uint32_t> expected = referenceCounts(text);
    for (const auto &[token, count] : expected)
        vocabulary.append(token);
    vocabulary += {"zzzunseen", "the", "between", "x", "neverwrittenanywhereatall"};
    vocabulary.removeDuplicates();
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> wanted;
    for (const QString &token : std::as_const(vocabulary)) {
        keys.push_back(keyOf(token));
        const auto found = expected.find(token);
        wanted.push_back(found == expected.end() ? 0 : found->second);
    }
    EXPECT_EQ(table.counts(row, keys), wanted) << text.left(80).toStdString();
    EXPECT_EQ(table.length(row), std::uint32_t(SemanticRetriever::tokenize(text).size())) << text.left(80).toStdString();
}

QByteArray utf8(const QString &text) { return text.toUtf8(); }

} // namespace

// The counts kept in the index are made from UTF-8 with a fast path for plain ASCII words; they
// must read a text exactly as the re-ranking's tokenizer does, whatever the text holds.
TEST(ChunkTermsTest, TokensAreThoseOfTheRetrieversTokenizer)
{
    QStringList texts = {
        "What's the MIDTERM-review date? Due 10/12, worth 20% (see p. 4).",
        "Title: Week 3\nType: Lecture Notes\n\nThe cell's “membrane” — naïve café résumé, Ökonomie; ÉTÉ.",
        "İstanbul ΣΟΦΙΑ straße 𝑥𝑦 日本語のテキスト a I x1 9 émoji 👍 ok",
        "don't can’t it’s e.g. i.e. x=y+z α-β co-operate [brackets] `ticks` @at {braces} ~tilde^",
        "",
        "   \n\t ",
        "A B C the of and",
    };
    texts += blockEdgeTexts();
    for (const QString &text : std::as_const(texts)) {
        EXPECT_EQ(tokensOf(text), SemanticRetriever::tokenize(text)) << text.toStdString();
        ChunkTerms::Table table;
        const QByteArray bytes = utf8(text);
        table.add(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        expectCountsOf(table, 0, text);
    }
}

// One table for many texts, as a course keeps them: thousands of distinct words (numbers past
// what one byte holds, a vocabulary that grows many times), words repeated hundreds of times,
// texts whose words lie close together and texts that use a few words far apart, and a text
// added after the table was finished.
TEST(ChunkTermsTest, EveryTextOfABigTableKeepsItsOwnCounts)
{
    QStringList texts;
    for (int t = 0; t < 60; ++t) {
        QString text = QStringLiteral("Title: Part %1\n\n").arg(t);
        for (int w = 0; w < 200; ++w)
            text += QStringLiteral("Term%1 ").arg((t * 97 + w * 13) % 5000);
        texts.append(text);
    }
    texts.append(QStringLiteral("term0 TERM4999 term2500 unseenword")); // far apart
    texts.append(QString(texts[0]).remove(QStringLiteral("Term0 "))); // close together, around them
    texts.append(QStringLiteral("again ").repeated(300) + QStringLiteral("once twice twice")); // counts over 255
    texts.append(QStringLiteral("Zellmembran Ökonomie ökonomie Café café CAFÉ naïve"));
    texts.append(QString());
    texts.append(QStringLiteral("the of and a I"));

    ChunkTerms::Table table;
    for (const QString &text : std::as_const(texts)) {
        const QByteArray bytes = utf8(text);
        table.add(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    table.finish();
    // The course-wide scores read from the token lists: gaps of many rows, counts past 255.
    QList<QStringList> documents;
    for (const QString &text : std::as_const(texts))
        documents.append(SemanticRetriever::tokenize(text));
    for (const QString query : {"term0 term17 term17 term4999", "again twice unseenword", "ökonomie café naïve"}) {
        std::vector<std::uint64_t> keys;
        for (const QString &token : SemanticRetriever::tokenize(query))
            keys.push_back(keyOf(token));
        std::vector<float> scores;
        EXPECT_TRUE(table.bm25(keys, scores));
        EXPECT_EQ(scores, SemanticRetriever::bm25Scores(SemanticRetriever::tokenize(query), documents)) << query.toStdString();
    }
    const QString late = QStringLiteral("term17 term17 brandnew words after finishing");
    const QByteArray lateBytes = utf8(late);
    table.add(std::string_view(lateBytes.constData(), std::size_t(lateBytes.size())));
    texts.append(late);

    ASSERT_EQ(table.rows(), std::size_t(texts.size()));
    QStringList vocabulary;
    for (const QString &text : std::as_const(texts))
        vocabulary += SemanticRetriever::tokenize(text);
    vocabulary.removeDuplicates();
    for (qsizetype row = 0; row < texts.size(); ++row)
        expectCountsOf(table, std::size_t(row), texts[row], vocabulary);
    EXPECT_GT(table.distinctTokens(), 5000u); // the vocabulary really grew past its first sizes
}

// The course-wide keyword scores the search reads from its lists are exactly the re-ranking's
// BM25 over every chunk's tokens, for chunks just replaced and for chunks read back from their
// file: repeated, stop, unknown and non-ASCII words in the question included.
TEST(ChunkTermsTest, CourseKeywordScoresAreBm25OverEveryChunk)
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
        entry("f", "", {0.1f, 0.1f, 0.1f}),
    };
    ASSERT_TRUE(store.replaceAll(entries, 1));
    QList<QStringList> documents;
    for (const VectorEntry &e : entries)
        documents.append(SemanticRetriever::tokenize(e.text));
    VectorStore reloaded(model);
    for (VectorStore *source : {&store, &reloaded}) {
        for (const QString query : {"How does osmosis move water through a membrane?", "ökonomie membrane water water",
                                    "ATP pump", "the of and", "zzzunseen words only"}) {
            const QStringList tokens = SemanticRetriever::tokenize(query);
            const std::vector<float> expected = SemanticRetriever::bm25Scores(tokens, documents);
            const auto hits = source->searchWithKeywordCandidates({{1.0f, 0.1f, 0.1f}, {}}, tokens, 1, 15, 0,
                                                                  QueryIntent::generalQuestion, -1.0f);
            ASSERT_EQ(hits.size(), entries.size());
            for (const VectorSearchResult &hit : hits) {
                const qsizetype row = std::find_if(entries.begin(), entries.end(),
                                                   [&](const VectorEntry &e) { return e.chunkId == hit.entry.chunkId; })
                                      - entries.begin();
                ASSERT_EQ(hit.keywordScore, tokens.isEmpty() ? std::nullopt : std::optional(expected[std::size_t(row)]))
                    << query.toStdString() << " " << hit.entry.chunkId.toStdString();
            }
        }
    }
}
