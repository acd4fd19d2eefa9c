// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/KeywordPostings.h"

#include <gtest/gtest.h>
#include <bit>
#include <random>

namespace {

using SentenceEmbeddingKeywords::Keyword;
using SentenceEmbeddingKeywords::Vector;

// A course's worth of keyword parts: ids from a pool large enough to grow the numbering table
// several times, with ids that share their low bits (the table's first probe) so slots collide.
std::vector<Vector> randomRows(std::size_t rows, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> pool;
    for (std::uint64_t i = 0; i < 3000; ++i)
        pool.push_back(i % 3 == 0 ? (random() << 16) : random()); // a third end in 16 zero bits
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_real_distribution<float> weight(0.01f, 1.0f);
    std::vector<Vector> result(rows);
    for (Vector &row : result) {
        std::vector<std::uint64_t> ids;
        for (int k = 0; k < 40; ++k)
            ids.push_back(pool[pick(random)]);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const std::uint64_t id : ids)
            row.push_back(Keyword{id, weight(random)});
    }
    return result;
}

float exactDot(const Vector &query, const Vector &row)
{
    float sum = 0.0f; // in the query's order, as the lists add them
    for (const Keyword &q : query) {
        for (const Keyword &r : row) {
            if (r.id == q.id)
                sum += q.weight * r.weight;
        }
    }
    return sum;
}

} // namespace

// The lists give every row exactly its sparse dot product with the query (the same float
// additions in the same order), and give back each row's keywords as they came in: for a course
// whose row numbers fit 16 bits and for one beyond (every 97th row checked there, and the last).
TEST(KeywordPostingsTest, ListsAddExactlyEachRowsDotProductAndGiveRowsBack)
{
    for (const std::size_t rowCount : {std::size_t(2000), std::size_t(70000)}) {
        const std::vector<Vector> rows = randomRows(rowCount, 5);
        KeywordPostings::Builder builder;
        for (const Vector &row : rows)
            builder.add(row);
        builder.add({}); // a row without keywords
        const KeywordPostings postings = builder.finish();
        EXPECT_GT(postings.keywordCount(), 2500u);
        const std::size_t step = rowCount > 65536 ? 97 : 1;
        auto checked = [&](std::size_t r) { return r % step == 0 || r + 10 >= rowCount; };

        const std::vector<Vector> queries = {rows[0], rows[rowCount - 1], {rows[7][0], Keyword{42, 0.5f}, rows[9].back()}, {Keyword{42, 1.0f}}};
        for (std::size_t q = 0; q < queries.size(); ++q) {
            Vector query = queries[q];
            std::sort(query.begin(), query.end(), [](const Keyword &a, const Keyword &b) { return a.id < b.id; });
            std::vector<float> sums(rows.size() + 1, 0.0f);
            const bool any = postings.accumulate(query, sums);
            EXPECT_EQ(any, q != 3) << q; // id 42 is in no row
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (checked(r)) {
                    ASSERT_EQ(sums[r], exactDot(query, rows[r])) << rowCount << " query " << q << " row " << r;
                }
            }
            EXPECT_EQ(sums[rows.size()], 0.0f);
        }

        const std::vector<Vector> back = postings.byRow(rows.size() + 1);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (checked(r)) {
                ASSERT_EQ(back[r], rows[r]) << rowCount << " row " << r;
            }
        }
        EXPECT_TRUE(back[rows.size()].empty());
    }
}

TEST(KeywordPostingsTest, AnIndexWithoutKeywordsMatchesNothing)
{
    KeywordPostings::Builder builder;
    builder.add({});
    const KeywordPostings postings = builder.finish();
    EXPECT_EQ(postings.keywordCount(), 0u);
    std::vector<float> sums(1, 0.0f);
    EXPECT_FALSE(postings.accumulate({Keyword{1, 1.0f}}, sums));
    EXPECT_EQ(sums[0], 0.0f);
}

// Rows numbered by a file's dictionary give the same lists as rows numbered by the builder:
// the same sums bit for bit, the same rows back, and no list for a dictionary keyword that no
// kept row has (its entry was dropped when read), so such a keyword matches nothing.
TEST(KeywordPostingsTest, RowsNumberedByADictionaryGiveTheSameLists)
{
    for (const std::size_t rowCount : {std::size_t(2000), std::size_t(70000)}) {
        const std::vector<Vector> rows = randomRows(rowCount, 11);
        std::vector<std::uint64_t> dictionary = {42, 43};
        for (const Vector &row : rows) {
            for (const Keyword &keyword : row)
                dictionary.push_back(keyword.id);
        }
        std::sort(dictionary.begin(), dictionary.end());
        dictionary.erase(std::unique(dictionary.begin(), dictionary.end()), dictionary.end());

        KeywordPostings::Builder own;
        KeywordPostings::Builder numbered;
        for (const Vector &row : rows) {
            std::vector<std::uint32_t> numbers;
            for (const Keyword &keyword : row)
                numbers.push_back(std::uint32_t(std::lower_bound(dictionary.begin(), dictionary.end(), keyword.id) - dictionary.begin()));
            own.add(row);
            numbered.add(row, numbers.data(), dictionary);
        }
        own.add({});
        numbered.add({}, nullptr, dictionary);
        const KeywordPostings expected = own.finish();
        const KeywordPostings postings = numbered.finish();
        EXPECT_EQ(postings.keywordCount(), expected.keywordCount());

        const std::vector<Vector> queries = {rows[3], {rows[5][1], Keyword{42, 0.5f}, rows[8].back()}, {Keyword{43, 1.0f}}};
        for (std::size_t q = 0; q < queries.size(); ++q) {
            Vector query = queries[q];
            std::sort(query.begin(), query.end(), [](const Keyword &a, const Keyword &b) { return a.id < b.id; });
            std::vector<float> want(rows.size() + 1, 0.0f);
            std::vector<float> got(rows.size() + 1, 0.0f);
            EXPECT_EQ(postings.accumulate(query, got), expected.accumulate(query, want)) << q;
            EXPECT_EQ(postings.accumulate(query, got), q != 2) << q; // 43 is only in the dictionary
            std::vector<float> again(rows.size() + 1, 0.0f);
            postings.accumulate(query, again);
            for (std::size_t r = 0; r < want.size(); ++r)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(again[r]), std::bit_cast<std::uint32_t>(want[r])) << rowCount << " query " << q << " row " << r;
        }
        EXPECT_EQ(postings.byRow(rows.size() + 1), expected.byRow(rows.size() + 1)) << rowCount;
    }
}
