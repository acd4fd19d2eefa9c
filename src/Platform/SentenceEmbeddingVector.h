// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbeddingKeywords.h"

#include <vector>

// A text's sentence vector: a dense part (the topic) beside a sparse part (the keywords), one
// vector of unit length over both. The cosine of two texts is the sum of the two parts' dot
// products.
struct SentenceVector
{
    std::vector<float> dense;
    SentenceEmbeddingKeywords::Vector keywords;
    friend bool operator==(const SentenceVector &, const SentenceVector &) = default;
};

inline float cosine(const SentenceVector &a, const SentenceVector &b)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.dense.size() && i < b.dense.size(); ++i)
        sum += a.dense[i] * b.dense[i];
    return sum + SentenceEmbeddingKeywords::dot(a.keywords, b.keywords);
}
