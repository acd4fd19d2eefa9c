// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>

// The keyword part of a sentence vector: the text's words, stemmed lightly and weighted by how
// rare they are, each hashed to a fixed random ±1 direction. Word vectors place a passage by its
// topic; this part lets the exact words of a question (names, terms, acronyms the word vectors
// do not know) find the passages that use them, in a few dimensions. Two texts that share no
// keyword are close to orthogonal here, up to the noise of squeezing every word into a few
// dimensions (about 1/√dimensions).
namespace SentenceEmbeddingKeywords {

// 64 sign bits per keyword: one 64-bit hash gives a keyword's whole direction.
constexpr int dimensions = 64;

// Added to FNV-1a's offset basis before a keyword is hashed. Changing it changes every stored
// vector, so the embedding's identifier names it ("fnv6") and older indexes are rebuilt. Picked
// on the tuning questions of the labelled documentation courses (docs/perf/retrieval.md): with 64
// dimensions the keywords' directions carry noise, and the seed moves single questions in and
// out of the vector search's candidates.
constexpr std::uint64_t hashSeed = 6;

// The rank a word is weighted by: its 0-based frequency rank, or nothing for a word the
// vocabulary lacks (treated as the rarest).
using RankOf = std::function<std::optional<std::uint32_t>(QStringView word)>;

// Writes the keyword vector (unit length) of `text` to `out` (dimensions floats) and answers
// whether the text had any keyword; `out` is all zero when it had none.
bool embed(QStringView text, const RankOf &rankOf, std::uint32_t vocabularySize, float *out);

// The keywords a text is read as, stemmed, in order (stop words and one-letter words left out).
QStringList keywords(QStringView text);

// The weight of a word of frequency rank `rank`: 0 for the 50 most frequent words, growing with
// the logarithm of the rank.
double weightForRank(double rank);

} // namespace SentenceEmbeddingKeywords
