// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/NormalizedContent.h"
#include "Retrieval/QueryIntent.h"
#include "Retrieval/RetrievalResult.h"
#include "Retrieval/VectorEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class EmbeddingService;
class VectorStore;

// The one entry point to a course's semantic index: ingest a course's items (chunk, embed,
// replace the index), tell whether a course has an index, and answer a question with the most
// relevant passages (the vector search's best with intent boosts together with the passages of
// the best BM25 over the course, re-ranked by blending the two scores). A question whose words
// some passages share always gets passages. The asynchronous operations run their work on the
// thread pool, so the window never waits; the blocking forms are for callers already off the
// main thread.
class SemanticRetriever
{
public:
    SemanticRetriever(EmbeddingService &embeddingService, VectorStore &vectorStore);

    // The shared instance uses the shared embedding service and vector index at call time, so
    // resetting those (in tests) is picked up.
    static SemanticRetriever &shared();

    QCoro::Task<QList<RetrievalResult>> retrieve(QString query, std::int64_t courseId, std::int64_t topK, bool adaptive,
                                                 std::optional<float> minScore = std::nullopt);
    QCoro::Task<void> ingest(QList<NormalizedContent> items, std::int64_t courseId);
    QCoro::Task<bool> hasIndex(std::int64_t courseId);

    QList<RetrievalResult> retrieveBlocking(const QString &query, std::int64_t courseId, std::int64_t topK, bool adaptive,
                                            std::optional<float> minScore = std::nullopt);
    void ingestBlocking(const QList<NormalizedContent> &items, std::int64_t courseId);
    bool hasIndexBlocking(std::int64_t courseId);

    // The passages as one prompt block within `tokenBudget` estimated tokens; nothing for none.
    static std::optional<QString> formatContext(const QList<RetrievalResult> &results, std::int64_t tokenBudget);

    static std::int64_t adaptiveResultCount(QueryIntent intent);
    static float defaultMinimumScore(QueryIntent intent);

    // Lower-cased runs of letters, marks and digits, 2+ characters, stop words left out.
    static QStringList tokenize(const QString &text);
    static bool isStopWord(std::string_view lowerCaseUtf8);
    static const QSet<QString> &stopWords();
    // BM25 (k1 1.2, b 0.75) of each document for the query tokens, the documents as the collection.
    static std::vector<float> bm25Scores(const QStringList &queryTokens, const QList<QStringList> &documents);
    // 70 % vector score + 30 % min-max normalised BM25, best first, the first `k`; the `k` / 2 hits
    // with the best vector scores keep a place among them whatever their BM25. The BM25 is the
    // hits' own over their course when the search gave it, else over the hits' texts.
    static QList<VectorSearchResult> hybridRerank(const QString &query, QList<VectorSearchResult> hits, std::int64_t k);

private:
    EmbeddingService *m_embeddingService = nullptr; // null: the shared one at call time
    VectorStore *m_vectorStore = nullptr;
    SemanticRetriever() = default;

    EmbeddingService &embeddingService() const;
    VectorStore &vectorStore() const;
};
