// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentChunk.h"
#include "Platform/SentenceEmbeddingVector.h"
#include "Retrieval/VectorEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Turns text into sentence vectors: chunks at ingestion, the question at retrieval time. The
// model is loaded once per process, on first use; when there is none every request comes back
// empty. Thread-safe: loading is serialised; the loaded model is immutable, so embedding calls
// may run side by side.
class EmbeddingService
{
public:
    // What the service needs from a sentence embedding. Tests hand in their own.
    struct Encoder
    {
        QString identifier;
        int dimension = 0; // of the dense part
        std::function<std::optional<SentenceVector>(QStringView)> embed;
    };
    struct Unavailable
    {
        QString reason;
    };
    using Loader = std::function<std::expected<Encoder, Unavailable>()>;

    explicit EmbeddingService(Loader loader);

    static EmbeddingService &shared();
    // Test hook: replaces the shared instance with a fresh one using `loader` (the word-vector
    // file found by SentenceEmbedding::locateModelFile when empty).
    static void resetShared(Loader loader = {});
    // The loader that reads the word-vector file at `path` (or looks for it when empty).
    static Loader fileLoader(const QString &path = {});

    void loadModelIfNeeded();
    bool isAvailable();
    // Identifier and dimension of the loaded model; nothing when none is available.
    std::optional<std::pair<QString, int>> modelIdentity();

    std::optional<SentenceVector> embed(const QString &text);
    std::vector<std::pair<qsizetype, SentenceVector>> embedBatch(const QStringList &texts);
    QList<VectorEntry> embedChunks(const QList<ContentChunk> &chunks);

private:
    std::shared_ptr<const Encoder> encoder();
    std::optional<SentenceVector> encode(const Encoder &encoder, QStringView text) const;

    Loader m_loader;
    std::mutex m_mutex;
    bool m_isLoaded = false;
    std::shared_ptr<const Encoder> m_encoder;
};
