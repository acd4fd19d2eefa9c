// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The keyword part of a sentence vector: the text's words, stemmed (Snowball's English) and weighted by how
// rare they are, each its own dimension. Word vectors place a passage by its topic; this part lets
// the exact words of a question (names, terms, acronyms the word vectors do not know) find the
// passages that use them. It is sparse: a keyword is named by a 64-bit hash of its stem, so two
// texts' keyword cosine is exactly that of their shared keywords (two stems sharing a hash is
// too rare to matter), and a text keeps only the keywords it has.
namespace SentenceEmbeddingKeywords {

struct Keyword
{
    std::uint64_t id = 0;
    float weight = 0.0f;
    friend bool operator==(const Keyword &, const Keyword &) = default;
};
// Sorted by id, each id once.
using Vector = std::vector<Keyword>;

// The rank a word is weighted by: its 0-based frequency rank, or nothing for a word the
// vocabulary lacks (treated as the rarest).
using RankOf = std::function<std::optional<std::uint32_t>(QStringView word)>;

// The keyword vector of `text` at unit length; empty when the text has no keyword.
Vector embed(QStringView text, const RankOf &rankOf, std::uint32_t vocabularySize);

// A stem's id: the same stem always has the same id, on every machine.
std::uint64_t idOf(const QString &stem);

// The keywords a text is read as, stemmed, in order (stop words and one-letter words left out).
QStringList keywords(QStringView text);

// The weight of a word of frequency rank `rank`: 0 for the 50 most frequent words, growing with
// the logarithm of the rank.
double weightForRank(double rank);

// The dot product of two keyword vectors (sums in id order).
float dot(const Vector &a, const Vector &b);

} // namespace SentenceEmbeddingKeywords
