// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// Word vectors for the sentence embedding, read from the compact file that the set-up converts
// from GloVe (scripts/convert-embeddings.mjs). Layout, little-endian:
//
//   "VEMBGLV1"                    8 bytes
//   u32 format version (1), u32 dimension, u32 word count, u32 source vocabulary size,
//   u32 id length, id (UTF-8), zero padding to 4 bytes
//   f32[dimension]                the common component (unit length)
//   u32[word count]               each word's 0-based frequency rank in the source vocabulary
//   u32 length, words (UTF-8, in rank order, joined with "\n"), zero padding to 4 bytes
//   u16[word count × dimension]   IEEE half-precision vectors, one row per word
//
// The model is immutable once loaded and may be read from any thread.
class SentenceEmbeddingModel
{
public:
    enum class LoadError { CannotRead, NotAModelFile, UnsupportedVersion, Malformed };
    static QString message(LoadError error);

    static std::expected<std::shared_ptr<const SentenceEmbeddingModel>, LoadError> load(const QString &path);

    const QString &identifier() const { return m_identifier; }
    int dimension() const { return m_dimension; }
    qsizetype wordCount() const { return qsizetype(m_ranks.size()); }
    std::uint32_t sourceVocabularySize() const { return m_sourceVocabularySize; }
    const std::vector<float> &commonComponent() const { return m_commonComponent; }

    // Index of a lower-case word, or nothing when the vocabulary does not have it.
    std::optional<std::uint32_t> find(std::u16string_view word) const;
    QString word(std::uint32_t index) const
    {
        return QString::fromUtf16(m_words[index].data(), qsizetype(m_words[index].size()));
    }
    std::uint32_t rank(std::uint32_t index) const { return m_ranks[index]; }
    // The word's smooth-inverse-frequency weight a / (a + p), p estimated from its rank (Zipf).
    float weight(std::uint32_t index) const { return m_weights[index]; }
    // Adds scale × the word's vector to `sum` (dimension() floats).
    void addScaled(std::uint32_t index, float scale, float *sum) const;
    std::vector<float> vector(std::uint32_t index) const;

    static constexpr double sifParameter = 1e-3;

private:
    SentenceEmbeddingModel() = default;

    QString m_identifier;
    int m_dimension = 0;
    std::uint32_t m_sourceVocabularySize = 0;
    std::vector<float> m_commonComponent;
    std::vector<std::uint32_t> m_ranks;
    std::vector<float> m_weights;
    std::u16string m_wordBlob;
    std::vector<std::u16string_view> m_words;
    std::unordered_map<std::u16string_view, std::uint32_t> m_lookup;
    std::vector<std::uint16_t> m_halfVectors;
};
