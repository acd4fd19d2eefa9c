// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorScoring.h"

#include <algorithm>

namespace VectorScoring {

namespace {
// Above this many results a sorted array costs more than sorting every passing row once.
constexpr std::size_t smallLimit = 128;
} // namespace

// No clones under ThreadSanitizer: their resolver runs before its runtime is ready (VectorScan.cpp).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VEMPARISTO_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VEMPARISTO_CLONES
#endif

VEMPARISTO_CLONES
void scoreBlock(const float *__restrict dots, const BoostColumns &columns, std::size_t first, std::size_t count,
                const Query &query, float *__restrict scores)
{
    const float *norms = columns.norms + first;
    const std::uint8_t *preferred = columns.preferred + first;
    const std::uint8_t *tagHits = columns.tagHits + first;
    const std::int64_t *lastModified = columns.lastModifiedMs + first;
    // "Changed at most N days ago" as "changed at or after now − N days": no subtraction per row.
    const std::int64_t withinOneDay = query.nowMs - dayMs;
    const std::int64_t withinThreeDays = query.nowMs - 3 * dayMs;
    const std::int64_t withinSevenDays = query.nowMs - 7 * dayMs;

    if (query.comparable) {
        for (std::size_t i = 0; i < count; ++i) {
            const float denominator = query.norm * norms[i];
            // Divided unconditionally (a zero denominator gives an unused infinity or NaN) so
            // the loop is vectorised.
            const float quotient = dots[i] / denominator;
            scores[i] = denominator > 0.0f ? quotient : 0.0f;
        }
    } else {
        std::fill(scores, scores + count, 0.0f);
    }
    // Adding a zero boost leaves every score as it is (the category step already turned a
    // negative zero into a positive one), so each boost is added without a branch.
    for (std::size_t i = 0; i < count; ++i) {
        float score = scores[i];
        score += preferred[i] ? categoryBoost : 0.0f;
        score += float(tagHits[i]) * tagBoost;
        const std::int64_t changed = lastModified[i];
        score += changed >= withinOneDay      ? 0.05f
                 : changed >= withinThreeDays ? 0.04f
                 : changed >= withinSevenDays ? 0.02f
                                              : 0.0f;
        scores[i] = score;
    }
}

TopK::TopK(std::size_t limit, float minScore) : m_limit(limit), m_minScore(minScore), m_small(limit <= smallLimit)
{
    if (m_small)
        m_hits.reserve(limit + 1);
}

void TopK::offer(const float *scores, std::uint32_t firstRow, std::size_t count)
{
    if (m_limit == 0)
        return;
    if (!m_small) {
        for (std::size_t i = 0; i < count; ++i) {
            if (scores[i] >= m_minScore)
                m_hits.push_back(Hit{scores[i], firstRow + std::uint32_t(i)});
        }
        return;
    }
    std::size_t i = 0;
    for (; i < count && m_hits.size() < m_limit; ++i) {
        if (scores[i] >= m_minScore)
            insert(scores[i], firstRow + std::uint32_t(i));
    }
    if (i == count)
        return;
    // Full: a later row must beat the worst kept score outright (a tie keeps the earlier row), and
    // the worst kept score already passed the minimum. A NaN never passes.
    float bar = m_hits.back().score;
    for (; i < count; ++i) {
        if (scores[i] > bar) {
            insert(scores[i], firstRow + std::uint32_t(i));
            bar = m_hits.back().score;
        }
    }
}

void TopK::insert(float score, std::uint32_t row)
{
    if (m_hits.size() == m_limit)
        m_hits.pop_back();
    // Rows come in increasing order, so the new hit goes after every hit with an equal score.
    std::size_t position = m_hits.size();
    while (position > 0 && m_hits[position - 1].score < score)
        --position;
    m_hits.insert(m_hits.begin() + std::ptrdiff_t(position), Hit{score, row});
}

std::vector<Hit> TopK::take()
{
    std::vector<Hit> hits = std::move(m_hits);
    m_hits = {};
    if (!m_small) {
        const std::size_t count = std::min(hits.size(), m_limit);
        std::partial_sort(hits.begin(), hits.begin() + std::ptrdiff_t(count), hits.end(), outranks);
        hits.resize(count);
    }
    return hits;
}

} // namespace VectorScoring
