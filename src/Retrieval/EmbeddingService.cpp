// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/EmbeddingService.h"

#include "Platform/Graphemes.h"
#include "Platform/RetiredInstances.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/RetrievalLog.h"

#include <cmath>
#include <vector>

namespace {

// A function-local static gives one slot per process, created safely on first call; it is read or
// replaced only while sharedMutex is held.
std::unique_ptr<EmbeddingService> &sharedSlot()
{
    static std::unique_ptr<EmbeddingService> slot;
    return slot;
}
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Both the dense components and every keyword weight are checked; one NaN or infinity rejects the
// whole vector.
bool allFinite(const SentenceVector &vector)
{
    for (const float value : vector.dense) {
        if (!std::isfinite(value))
            return false;
    }
    for (const SentenceEmbeddingKeywords::Keyword &keyword : vector.keywords) {
        if (!std::isfinite(keyword.weight))
            return false;
    }
    return true;
}

} // namespace

// An empty loader is replaced by the file loader, which searches for the model file itself.
EmbeddingService::EmbeddingService(Loader loader) : m_loader(std::move(loader))
{
    if (!m_loader)
        m_loader = fileLoader();
}

// The instance is created on first call with the default loader. A reference handed out earlier
// stays usable after resetShared, because the old instance is retired rather than destroyed.
EmbeddingService &EmbeddingService::shared()
{
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = std::make_unique<EmbeddingService>(Loader{});
    return *sharedSlot();
}

void EmbeddingService::resetShared(Loader loader)
{
    std::lock_guard lock(sharedMutex());
    // Work started before the reset (a pool thread asking whether a course is indexed) may still
    // be inside the old instance: it lives on until the process ends, its model let go.
    if (std::unique_ptr<EmbeddingService> &old = sharedSlot()) {
        {
            // Taking the old instance's lock waits out any load in progress. Marking it loaded
            // after dropping the encoder makes later calls on it report no model instead of
            // loading again. Callers already holding the encoder pointer keep it alive until they
            // finish.
            std::lock_guard oldLock(old->m_mutex);
            old->m_encoder.reset();
            old->m_isLoaded = true;
        }
        RetiredInstances::retire(std::move(old));
    }
    // The new instance starts unloaded; its loader runs on first use, not here.
    sharedSlot() = std::make_unique<EmbeddingService>(std::move(loader));
}

EmbeddingService::Loader EmbeddingService::fileLoader(const QString &path)
{
    // The path is captured by value and the search or load happens only when the loader is called.
    // The embedding lives in a shared_ptr captured by the embed function, so the model stays alive
    // as long as any copy of the Encoder does.
    return [path]() -> std::expected<Encoder, Unavailable> {
        const std::optional<QString> located = path.isEmpty() ? SentenceEmbedding::locateModelFile() : path;
        if (!located)
            return std::unexpected(Unavailable{QStringLiteral("no word-vector file was found")});
        auto model = SentenceEmbeddingModel::load(*located);
        if (!model)
            return std::unexpected(Unavailable{SentenceEmbeddingModel::message(model.error())});
        auto embedding = std::make_shared<SentenceEmbedding>(*model);
        return Encoder{embedding->identifier(), embedding->dimension(),
                       [embedding](QStringView text) { return embedding->embed(text); }};
    };
}

void EmbeddingService::loadModelIfNeeded()
{
    // The lock is held across the whole loader call, so concurrent first callers wait for a single
    // load instead of loading twice.
    std::lock_guard lock(m_mutex);
    if (m_isLoaded)
        return;
    m_isLoaded = true; // before trying: a failed load is not retried in this process
    auto loaded = m_loader();
    if (!loaded) {
        qCInfo(lcEmbedding).noquote()
            << QStringLiteral("⚠️ [EmbeddingService] Sentence embedding for English not available on this system (%1)")
                   .arg(loaded.error().reason);
        return;
    }
    m_encoder = std::make_shared<const Encoder>(std::move(*loaded));
    qCInfo(lcEmbedding).noquote()
        << QStringLiteral("✅ [EmbeddingService] Loaded sentence embedding (dimension: %1)").arg(m_encoder->dimension);
}

std::shared_ptr<const EmbeddingService::Encoder> EmbeddingService::encoder()
{
    loadModelIfNeeded();
    // The lock is taken again because resetShared may clear m_encoder. The returned shared_ptr
    // keeps the encoder alive after the lock is released, so embedding itself runs unlocked.
    std::lock_guard lock(m_mutex);
    return m_encoder;
}

bool EmbeddingService::isAvailable() { return encoder() != nullptr; }

std::optional<std::pair<QString, int>> EmbeddingService::modelIdentity()
{
    const auto current = encoder();
    if (!current)
        return std::nullopt;
    return std::pair{current->identifier, current->dimension};
}

// A vector with a component that is not finite is no vector: it could never be stored or compared.
std::optional<SentenceVector> EmbeddingService::encode(const Encoder &encoder, QStringView text) const
{
    auto vector = encoder.embed(text);
    if (vector && !allFinite(*vector))
        return std::nullopt;
    return vector;
}

std::optional<SentenceVector> EmbeddingService::embed(const QString &text)
{
    const auto current = encoder();
    if (!current)
        return std::nullopt;
    auto vector = encode(*current, text);
    if (!vector) {
        qCInfo(lcEmbedding).noquote()
            << QStringLiteral("⚠️ [EmbeddingService] Failed to embed text (%1 chars)").arg(Graphemes::count(text));
    }
    return vector;
}

// One encoder snapshot serves the whole batch. Texts that fail to embed are left out, and each
// pair carries its input index in ascending order. For example, three texts with the middle one
// failing give (0, v0) and (2, v2).
std::vector<std::pair<qsizetype, SentenceVector>> EmbeddingService::embedBatch(const QStringList &texts)
{
    const auto current = encoder();
    if (!current)
        return {};
    std::vector<std::pair<qsizetype, SentenceVector>> pairs;
    pairs.reserve(std::size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (auto vector = encode(*current, texts[i]))
            pairs.emplace_back(i, std::move(*vector));
    }
    qCInfo(lcEmbedding).noquote()
        << QStringLiteral("📊 [EmbeddingService] Embedded %1 / %2 texts").arg(pairs.size()).arg(texts.size());
    return pairs;
}

// Only chunks that embedded get an entry, so the result may be shorter than the input. The vector
// parts are moved out of the local pairs. totalChunks and tokenCount are not carried over.
QList<VectorEntry> EmbeddingService::embedChunks(const QList<ContentChunk> &chunks)
{
    if (!isAvailable()) {
        qCInfo(lcEmbedding).noquote() << QStringLiteral("⚠️ [EmbeddingService] Cannot embed chunks — model not available");
        return {};
    }
    QStringList texts;
    texts.reserve(chunks.size());
    for (const ContentChunk &chunk : chunks)
        texts.append(chunk.text);
    auto pairs = embedBatch(texts);

    QList<VectorEntry> entries;
    entries.reserve(qsizetype(pairs.size()));
    for (auto &[position, vector] : pairs) { // pairs are in input order already
        const ContentChunk &chunk = chunks[position];
        VectorEntry entry;
        entry.chunkId = chunk.id;
        entry.courseId = chunk.courseId;
        entry.sourceContentId = chunk.sourceContentId;
        entry.sourceType = chunk.sourceType;
        entry.title = chunk.title;
        entry.category = chunk.category;
        entry.tags = chunk.tags;
        entry.text = chunk.text;
        entry.chunkIndex = chunk.chunkIndex;
        entry.embedding = std::move(vector.dense);
        entry.keywords = std::move(vector.keywords);
        entry.lastModified = chunk.lastModified;
        entries.append(std::move(entry));
    }
    qCInfo(lcEmbedding).noquote()
        << QStringLiteral("✅ [EmbeddingService] Embedded %1 / %2 chunks").arg(entries.size()).arg(chunks.size());
    return entries;
}
