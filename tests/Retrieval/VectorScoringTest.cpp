// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/SearchParts.h"
#include "Retrieval/VectorScan.h"
#include "Retrieval/VectorScoring.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<float> values(count);
    for (float &value : values)
        value = normal(random);
    return values;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// The scan takes rows several at a time; a row's score must not depend on its neighbours.
TEST(VectorScanTest, RowSumsDoNotDependOnHowManyRowsAreScannedTogether)
{
    for (const std::size_t dimension : {1, 3, 4, 12, 15, 16, 17, 31, 100, 300}) {
        const std::size_t rows = 11; // not a multiple of the block
        const std::vector<float> matrix = randomValues(rows * dimension, unsigned(dimension));
        const std::vector<float> query = randomValues(dimension, 7);
        std::vector<float> together(rows);
        VectorScan::dotProducts(matrix.data(), rows, dimension, query.data(), together.data());
        for (std::size_t r = 0; r < rows; ++r) {
            float alone = 0.0f;
            VectorScan::dotProducts(matrix.data() + r * dimension, 1, dimension, query.data(), &alone);
            EXPECT_TRUE(sameBits(alone, together[r])) << "dimension " << dimension << ", row " << r;
            double exact = 0.0;
            for (std::size_t d = 0; d < dimension; ++d)
                exact += double(matrix[r * dimension + d]) * double(query[d]);
            EXPECT_NEAR(together[r], exact, 1e-4 * (1.0 + std::abs(exact)));
        }
    }
}

// The boosts as the search defines them, added one by one to the similarity.
TEST(VectorScoringTest, BlockScoresEqualTheBoostsAddedOneByOne)
{
    constexpr std::int64_t now = 1'715'342'400'000; // 2024-05-10T12:00:00Z
    constexpr std::int64_t day = VectorScoring::dayMs;
    const std::vector<std::int64_t> dates = {now, now - day, now - day - 1000, now - 3 * day, now - 3 * day - 1,
                                             now - 7 * day, now - 7 * day - 1000, now + 5 * day, VectorScoring::noDate,
                                             now - 400 * day};
    const std::size_t rows = dates.size();
    const std::vector<float> dots = {0.9f, -0.3f, 0.0f, 0.25f, 0.5f, -0.0f, 1e-7f, 0.7f, 0.2f, 0.1f};
    const std::vector<float> norms = {1.0f, 0.5f, 0.0f, 2.0f, 1.0f, 1.0f, 3.0f, 1.0f, 1.0f, 0.1f};
    const std::vector<std::uint8_t> preferred = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    const std::vector<std::uint8_t> tagHits = {0, 2, 1, 0, 255, 0, 3, 1, 0, 0};
    const VectorScoring::BoostColumns columns{norms.data(), preferred.data(), tagHits.data(), dates.data()};

    for (const bool comparable : {true, false}) {
        VectorScoring::Query query{comparable, 0.8f, now};
        std::vector<float> scores(rows);
        VectorScoring::scoreBlock(dots.data(), columns, 0, rows, query, scores.data());
        for (std::size_t i = 0; i < rows; ++i) {
            volatile float expected = 0.0f; // volatile: each step rounded to 32 bits, as defined
            if (comparable) {
                const float denominator = query.norm * norms[i];
                expected = denominator > 0.0f ? dots[i] / denominator : 0.0f;
            }
            if (preferred[i])
                expected = expected + 0.05f;
            if (tagHits[i] > 0) {
                const volatile float tags = float(tagHits[i]) * 0.03f;
                expected = expected + tags;
            }
            if (dates[i] != VectorScoring::noDate) {
                const double days = double(now - dates[i]) / 1000.0 / 86400.0;
                expected = expected + (days <= 1 ? 0.05f : days <= 3 ? 0.04f : days <= 7 ? 0.02f : 0.0f);
            }
            EXPECT_EQ(scores[i], float(expected)) << "row " << i << (comparable ? "" : " (not comparable)");
        }
    }
    // A slice of the columns is scored as the same rows of the whole.
    std::vector<float> whole(rows), slice(4);
    VectorScoring::Query query{true, 0.8f, now};
    VectorScoring::scoreBlock(dots.data(), columns, 0, rows, query, whole.data());
    VectorScoring::scoreBlock(dots.data() + 3, columns, 3, 4, query, slice.data());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(slice[i], whole[3 + i]);
}

TEST(VectorScoringTest, TopKKeepsTheBestInOrderWithTiesInRowOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> scores = {0.5f, 0.9f, 0.5f, nan, 0.1f, 0.9f, 0.7f, 0.5f, -1.0f, 0.9f, 0.5f, 0.2f};
    // Reference: every row at or above the minimum, sorted by score then row.
    auto reference = [&](std::size_t limit, float minScore) {
        std::vector<VectorScoring::Hit> all;
        for (std::size_t i = 0; i < scores.size(); ++i) {
            if (scores[i] >= minScore)
                all.push_back({scores[i], std::uint32_t(i)});
        }
        std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.score > b.score; });
        all.resize(std::min(all.size(), limit));
        return all;
    };
    struct Case
    {
        std::size_t limit;
        float minScore;
        std::size_t blockSize;
    };
    const Case cases[] = {{3, 0.0f, 12}, {4, 0.0f, 5}, {5, 0.5f, 1}, {1, -2.0f, 3}, {0, 0.0f, 12},
                          {100, 0.0f, 4}, {500, 0.2f, 7}, {12, -5.0f, 2}, {3, nan, 12}};
    for (const Case &c : cases) {
        VectorScoring::TopK best(c.limit, c.minScore);
        for (std::size_t first = 0; first < scores.size(); first += c.blockSize)
            best.offer(scores.data() + first, std::uint32_t(first), std::min(c.blockSize, scores.size() - first));
        const auto hits = best.take();
        const auto expected = reference(c.limit, c.minScore);
        ASSERT_EQ(hits.size(), expected.size()) << "limit " << c.limit << ", minimum " << c.minScore;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].row, expected[i].row) << "limit " << c.limit << ", position " << i;
            EXPECT_EQ(hits[i].score, expected[i].score);
        }
    }
}

// A large course is scanned in parts on several threads; the merged best rows must be exactly
// those of one pass, ties in row order included.
TEST(VectorScoringTest, SearchInPartsKeepsWhatOnePassKeeps)
{
    const std::size_t rows = 100'000;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coarse(0, 40); // few distinct scores: many ties across parts
    std::vector<float> scores(rows);
    for (float &score : scores)
        score = float(coarse(random)) / 40.0f;
    scores[rows - 1] = 1.5f;          // the best row is in the last part
    scores[70'000] = std::numeric_limits<float>::quiet_NaN();

    for (const std::size_t limit : {std::size_t(1), std::size_t(6), std::size_t(15), std::size_t(200), std::size_t(5000)}) {
        for (const float minScore : {0.0f, 0.9f, 2.0f}) {
            std::atomic<int> calls = 0;
            const auto scanRows = [&](std::size_t begin, std::size_t end) {
                ++calls;
                VectorScoring::TopK best(limit, minScore);
                for (std::size_t first = begin; first < end; first += 512)
                    best.offer(scores.data() + first, std::uint32_t(first), std::min<std::size_t>(512, end - first));
                return best.take();
            };
            const auto onePass = scanRows(0, rows);
            for (const std::size_t parts : {std::size_t(2), std::size_t(3), SearchParts::maxParts}) {
                calls = 0;
                const auto inParts = SearchParts::scanInParts(rows, limit, parts, scanRows);
                EXPECT_EQ(calls.load(), int(parts));
                ASSERT_EQ(inParts.size(), onePass.size()) << "limit " << limit << ", minimum " << minScore;
                for (std::size_t i = 0; i < onePass.size(); ++i) {
                    EXPECT_EQ(inParts[i].row, onePass[i].row) << "limit " << limit << ", position " << i;
                    EXPECT_EQ(inParts[i].score, onePass[i].score);
                }
            }
        }
    }
}

// Parts only for large courses, at most one per core the process may use.
TEST(VectorScoringTest, SearchPartsOnlyForLargeCourses)
{
    struct Case
    {
        std::size_t rows;
        std::size_t cores;
        std::size_t parts;
    };
    const Case cases[] = {
        {0, 8, 1},       {16383, 8, 1},   {32767, 8, 1},   {32768, 8, 2}, {100'000, 8, 4},
        {100'000, 2, 2}, {100'000, 1, 1}, {10'000'000, 64, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchParts::splitParts(c.rows, c.cores), c.parts) << c.rows << " rows, " << c.cores << " cores";
}

// Whether a course is split follows the scans' own times: each way is tried before they are
// compared, the faster is taken, the slower is tried again now and then, and a change of the
// machine's load turns the choice round.
TEST(VectorScoringTest, SplitFollowsTheTimesOfItsOwnScans)
{
    using std::chrono::microseconds;
    using Timings = SearchParts::SplitTimings;
    struct Scan
    {
        bool split;
        int micros;
    };
    struct Case
    {
        const char *what;
        std::vector<Scan> fed;
        std::vector<bool> next; // the choices that follow, in turn
    };
    const std::vector<Scan> splitFaster = {{false, 2000}, {true, 1000}, {false, 2100}, {true, 900}};
    const std::vector<Scan> onePassFaster = {{false, 2000}, {true, 4000}, {false, 1900}, {true, 5000}};
    std::vector<Scan> loadTurns = splitFaster;
    for (int i = 0; i < 6; ++i)
        loadTurns.push_back({true, 8000}); // the helpers now start late
    std::vector<Scan> oneSlowScan = onePassFaster;
    oneSlowScan.push_back({false, 30000}); // one pass's measure jumps past the split's
    const Case cases[] = {
        {"nothing measured: one pass, then a split, in turn", {}, {false}},
        {"one pass measured: a split next", {{false, 2000}}, {true}},
        {"each way once: still in turn", {{false, 2000}, {true, 1000}}, {false}},
        {"the split is faster", splitFaster, {true, true, true}},
        {"one pass is faster", onePassFaster, {false, false, false}},
        {"the split slows down under load", loadTurns, {false}},
        {"one slow pass", oneSlowScan, {true}},
    };
    for (const Case &c : cases) {
        Timings timings;
        for (const Scan &scan : c.fed)
            timings.record(100'000, scan.split, microseconds(scan.micros));
        for (std::size_t i = 0; i < c.next.size(); ++i)
            EXPECT_EQ(timings.chooseSplit(100'000), c.next[i]) << c.what << ", choice " << i;
    }

    // The slower way is tried once every `exploreEvery` choices.
    Timings timings;
    for (const Scan &scan : splitFaster)
        timings.record(100'000, scan.split, microseconds(scan.micros));
    int onePasses = 0;
    for (int i = 0; i < 4 * Timings::exploreEvery; ++i)
        onePasses += timings.chooseSplit(100'000) ? 0 : 1;
    EXPECT_EQ(onePasses, 4);

    // Sizes are measured apart: what pays at 100,000 rows says nothing of 40,000 or of 1,000,000.
    EXPECT_FALSE(timings.chooseSplit(40'000));
    EXPECT_FALSE(timings.chooseSplit(1'000'000));
}

// A split search scans every part no pool thread has started itself: with every thread of its
// pool busy it still ends, with every row.
TEST(VectorScoringTest, SplitSearchNeverWaitsForABusyPool)
{
    const std::size_t rows = 4096;
    std::vector<float> scores(rows);
    for (std::size_t row = 0; row < rows; ++row)
        scores[row] = float(row % 97) / 97.0f;
    const auto scanRows = [&](std::size_t begin, std::size_t end) {
        VectorScoring::TopK best(10, 0.0f);
        best.offer(scores.data() + begin, std::uint32_t(begin), end - begin);
        return best.take();
    };
    const auto onePass = scanRows(0, rows);

    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.start([released] { released.wait(); }); // the pool's only thread is taken

    auto search = std::async(std::launch::async, [&] { return SearchParts::scanInParts(rows, 10, 4, scanRows, &pool); });
    // Only a search that waits for the busy pool reaches this bound.
    const bool ended = search.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    const auto hits = search.get();
    EXPECT_TRUE(ended) << "the search waited for its pool";
    ASSERT_EQ(hits.size(), onePass.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(hits[i].row, onePass[i].row);
    pool.waitForDone(); // the tasks that start late find their parts taken
}
