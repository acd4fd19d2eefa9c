// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbeddingModel.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

// English sentence embedding from word vectors: the smooth-inverse-frequency weighted mean of
// the text's known words, with the common component removed, scaled to unit length. The same
// text always gives the same vector; a text without any known word gives none.
//
// Where the word-vector file is looked for (locateModelFile), first hit wins:
//   1. $VEMPARISTO_EMBEDDINGS_FILE, when set (and only there);
//   2. "assets/generated/embeddings-glove100.bin" in the executable's folder or any folder above
//      it (a build tree inside the source tree finds the file the set-up made);
//   3. "../share/vemparisto/embeddings-glove100.bin" next to the executable's folder, then
//      "vemparisto/embeddings-glove100.bin" in the XDG data folders (an installed copy).
class SentenceEmbedding
{
public:
    explicit SentenceEmbedding(std::shared_ptr<const SentenceEmbeddingModel> model);

    static constexpr const char *fileName = "embeddings-glove100.bin";
    static std::optional<QString> locateModelFile();

    // The model's identifier with the sentence method appended; vectors made under another
    // identifier are not comparable with these.
    QString identifier() const;
    int dimension() const { return m_model->dimension(); }
    const SentenceEmbeddingModel &model() const { return *m_model; }

    std::optional<std::vector<float>> embed(QStringView text) const;

    // The vocabulary words a text is read as, in order (unknown words left out).
    QStringList knownWords(QStringView text) const;

private:
    template<typename Visit>
    void forEachKnownWord(QStringView text, Visit &&visit) const;

    std::shared_ptr<const SentenceEmbeddingModel> m_model;
};
