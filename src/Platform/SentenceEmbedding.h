// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbeddingModel.h"
#include "Platform/SentenceEmbeddingVector.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

// English sentence embedding in two parts, each of unit length before they are put together:
//   - the topic: the smooth-inverse-frequency weighted mean of the text's known word vectors,
//     with the common component removed (the word vectors' dimension: 64, the GloVe vectors'
//     64 leading principal directions, see scripts/convert-embeddings.mjs);
//   - the keywords: SentenceEmbeddingKeywords, the text's own rare words (known or not), one
//     sparse dimension each.
// The vector is √(1 − keywordShare) × topic (dense) beside √keywordShare × keywords (sparse), so
// a cosine between two texts is (1 − keywordShare) × their topic cosine + keywordShare × their
// keyword cosine. A text with only one part has that part alone, at unit length. The same text always
// gives the same vector; a text without any word gives none.
//
// Where the word-vector file is looked for (locateModelFile), first hit wins:
//   1. $VEMPARISTO_EMBEDDINGS_FILE, when set (and only there);
//   2. "assets/generated/embeddings-glove100-pca64.bin" in the executable's folder or any folder above
//      it (a build tree inside the source tree finds the file the set-up made);
//   3. "../share/vemparisto/embeddings-glove100-pca64.bin" next to the executable's folder, then
//      "vemparisto/embeddings-glove100-pca64.bin" in the XDG data folders (an installed copy).
class SentenceEmbedding
{
public:
    explicit SentenceEmbedding(std::shared_ptr<const SentenceEmbeddingModel> model);

    static constexpr const char *fileName = "embeddings-glove100-pca64.bin";
    static std::optional<QString> locateModelFile();

    // The model's identifier with the sentence method appended; vectors made under another
    // identifier are not comparable with these.
    QString identifier() const;
    int dimension() const;
    // The keywords' part of every cosine: chosen on the labelled documentation courses (tests/
    // Retrieval/data). From 0.35 every paraphrase there found its passage among the first five;
    // above 0.4 questions that share no word with their passage lose it under the minimum score.
    static constexpr double keywordShare = 0.35;
    const SentenceEmbeddingModel &model() const { return *m_model; }

    std::optional<SentenceVector> embed(QStringView text) const;
    // The topic part alone (unit length), or nothing for a text without a known word.
    std::optional<std::vector<float>> topicVector(QStringView text) const;

    // The vocabulary words a text is read as, in order (unknown words left out).
    QStringList knownWords(QStringView text) const;

private:
    template<typename Visit>
    void forEachKnownWord(QStringView text, Visit &&visit) const;

    std::shared_ptr<const SentenceEmbeddingModel> m_model;
};
