// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The scoring half of the exact search: turns a block of dot products into boosted scores and
// keeps the best rows. Separate from VectorScan because these sums must not be fused into
// multiply-adds (the scores are defined as separate 32-bit additions).
namespace VectorScoring {

inline constexpr float categoryBoost = 0.05f;
inline constexpr float tagBoost = 0.03f;
inline constexpr std::int64_t dayMs = 86'400'000;
// Stored when an entry has no change date: older than every recency limit.
inline constexpr std::int64_t noDate = INT64_MIN;

// What one search adds to the similarity, as compact per-row columns of the course.
struct BoostColumns
{
    const float *norms = nullptr;              // square root of each row's sum of squares
    const std::uint8_t *preferred = nullptr;   // 1 when the row's category is one the intent prefers
    const std::uint8_t *tagHits = nullptr;     // the row's tags in the intent's tag set
    const std::int64_t *lastModifiedMs = nullptr; // noDate when absent
};

struct Query
{
    bool comparable = false; // false: every similarity is 0, only the boosts count
    float norm = 0.0f;
    std::int64_t nowMs = 0;
};

// scores[i] = similarity(dots[i]) + category boost + tag boost + recency boost of row `first + i`,
// each added as its own 32-bit addition, in that order. `dots` is read only when comparable and
// must not overlap `scores`.
void scoreBlock(const float *dots, const BoostColumns &columns, std::size_t first, std::size_t count, const Query &query,
                float *scores);

struct Hit
{
    float score = 0.0f;
    std::uint32_t row = 0;
};

// The search's order: the higher score first, equal scores in row order.
inline bool outranks(const Hit &a, const Hit &b)
{
    return a.score > b.score || (a.score == b.score && a.row < b.row);
}

// The best `limit` rows with a score of at least `minScore`, best first; equal scores in row
// order. Rows must be offered in increasing order. A small limit keeps a sorted array of at most
// `limit` hits; a large one keeps every passing row and sorts at the end.
class TopK
{
public:
    TopK(std::size_t limit, float minScore);
    void offer(const float *scores, std::uint32_t firstRow, std::size_t count);
    // The hits, best first; leaves the selection empty.
    std::vector<Hit> take();

private:
    void insert(float score, std::uint32_t row);

    std::size_t m_limit;
    float m_minScore;
    bool m_small;
    std::vector<Hit> m_hits;
};

} // namespace VectorScoring
