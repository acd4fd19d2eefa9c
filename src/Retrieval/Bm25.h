// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cmath>

// The pieces of BM25 (k1 1.2, b 0.75) that every keyword score of the retriever is made of, in
// 32-bit floating point: the course's keyword candidates and the re-ranking of any list of
// passages add up the very same terms, so equal counts give equal scores.
namespace Bm25 {

inline float idf(float documents, float documentFrequency)
{
    return std::log((documents - documentFrequency + 0.5f) / (documentFrequency + 0.5f) + 1.0f);
}

// The documents' mean length in tokens, summed in their order; 0 for none.
template<typename Lengths>
float averageLength(const Lengths &lengths)
{
    float total = 0.0f;
    for (const auto length : lengths)
        total += float(length);
    return lengths.empty() ? 0.0f : total / float(lengths.size());
}

inline float lengthNorm(float length, float averageLength) { return 1.2f * (0.25f + 0.75f * length / averageLength); }

// One query token's share of a document's score; `tf` above 0.
inline float term(float idf, float tf, float lengthNorm) { return idf * tf * 2.2f / (tf + lengthNorm); }

} // namespace Bm25
