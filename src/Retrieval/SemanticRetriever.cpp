// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/SemanticRetriever.h"

#include "Platform/Graphemes.h"
#include "Retrieval/Bm25.h"
#include "Retrieval/ChunkTerms.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/RetrievalLog.h"
#include "Retrieval/TokenEstimate.h"
#include "Retrieval/VectorStore.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

const QSet<QString> &SemanticRetriever::stopWords()
{
    static const QSet<QString> words{
        "the", "a", "an", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do",
        "does", "did", "will", "would", "could", "should", "may", "might", "shall", "can", "to", "of", "in",
        "for", "on", "with", "at", "by", "from", "as", "into", "about", "between", "through", "during",
        "before", "after", "above", "below", "and", "but", "or", "not", "no", "nor", "so", "yet", "both",
        "either", "neither", "each", "every", "all", "any", "few", "more", "most", "other", "some", "such",
        "than", "too", "very", "just", "also", "then", "this", "that", "these", "those", "it", "its", "i",
        "me", "my", "we", "our", "you", "your", "he", "she", "they", "them", "their", "what", "which",
        "who", "whom", "how", "when", "where", "why"};
    return words;
}

namespace {

// The same words for the byte-level tokenizer of the kept token counts (ChunkTerms).
const std::unordered_set<std::string_view> &stopWordsUtf8()
{
    static const std::vector<QByteArray> storage = [] {
        std::vector<QByteArray> bytes;
        for (const QString &word : SemanticRetriever::stopWords())
            bytes.push_back(word.toUtf8());
        return bytes;
    }();
    static const std::unordered_set<std::string_view> words = [] {
        std::unordered_set<std::string_view> set;
        for (const QByteArray &bytes : storage)
            set.emplace(bytes.constData(), std::size_t(bytes.size()));
        return set;
    }();
    return words;
}

bool isTokenCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

RetrievalResult toResult(const VectorSearchResult &hit)
{
    return RetrievalResult{hit.entry.text, hit.entry.title, hit.entry.sourceType, hit.entry.category, hit.score,
                           hit.entry.chunkId};
}

} // namespace

SemanticRetriever::SemanticRetriever(EmbeddingService &embeddingService, VectorStore &vectorStore)
    : m_embeddingService(&embeddingService), m_vectorStore(&vectorStore)
{
}

SemanticRetriever &SemanticRetriever::shared()
{
    static SemanticRetriever instance;
    return instance;
}

EmbeddingService &SemanticRetriever::embeddingService() const
{
    return m_embeddingService ? *m_embeddingService : EmbeddingService::shared();
}

VectorStore &SemanticRetriever::vectorStore() const { return m_vectorStore ? *m_vectorStore : VectorStore::shared(); }

std::int64_t SemanticRetriever::adaptiveResultCount(QueryIntent intent)
{
    switch (intent) {
    case QueryIntent::dueDates: return 8;
    case QueryIntent::assignmentDetails: return 8;
    case QueryIntent::examInfo: return 10;
    case QueryIntent::coursePolicy: return 6;
    case QueryIntent::announcements: return 6;
    case QueryIntent::conceptExplanation: return 12;
    case QueryIntent::generalQuestion: return 8;
    }
    return 8;
}

// What the vector stage's candidates must reach (passages that hold the question's words need
// not). Fitted to the installed sentence embedding on labelled questions (docs/perf/retrieval.md):
// on it, half of the passages of unrelated courses score under 0.22 for general and concept
// questions, while the answers the search can rank score from about 0.29 up (questions worded
// further from their passage lower still). The intents with fewer labelled questions keep their
// distance from the general one.
float SemanticRetriever::defaultMinimumScore(QueryIntent intent)
{
    switch (intent) {
    case QueryIntent::dueDates: return 0.17f;
    case QueryIntent::assignmentDetails: return 0.20f;
    case QueryIntent::examInfo: return 0.17f;
    case QueryIntent::coursePolicy: return 0.22f;
    case QueryIntent::announcements: return 0.20f;
    case QueryIntent::conceptExplanation: return 0.22f;
    case QueryIntent::generalQuestion: return 0.22f;
    }
    return 0.22f;
}

QStringList SemanticRetriever::tokenize(const QString &text)
{
    QStringList tokens;
    const QList<uint> codePoints = text.toLower().toUcs4();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= codePoints.size(); ++i) {
        const bool inToken = i < codePoints.size() && isTokenCharacter(char32_t(codePoints[i]));
        if (inToken && start < 0) {
            start = i;
        } else if (!inToken && start >= 0) {
            if (i - start >= 2) {
                const QString token = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + start),
                                                        i - start);
                if (!stopWords().contains(token))
                    tokens.append(token);
            }
            start = -1;
        }
    }
    return tokens;
}

bool SemanticRetriever::isStopWord(std::string_view lowerCaseUtf8) { return stopWordsUtf8().contains(lowerCaseUtf8); }

std::vector<float> SemanticRetriever::bm25Scores(const QStringList &queryTokens, const QList<QStringList> &documents)
{
    // Each document's count of every distinct query token, and its length.
    QStringList distinct;
    std::vector<std::size_t> indices;
    for (const QString &token : queryTokens) {
        qsizetype at = distinct.indexOf(token);
        if (at < 0) {
            at = distinct.size();
            distinct.append(token);
        }
        indices.push_back(std::size_t(at));
    }
    const std::size_t count = std::size_t(documents.size());
    std::vector<std::vector<std::uint32_t>> counts(count, std::vector<std::uint32_t>(std::size_t(distinct.size()), 0));
    std::vector<std::uint32_t> lengths;
    lengths.reserve(count);
    for (qsizetype d = 0; d < documents.size(); ++d) {
        for (const QString &token : documents[d]) {
            const qsizetype at = distinct.indexOf(token);
            if (at >= 0)
                ++counts[std::size_t(d)][std::size_t(at)];
        }
        lengths.push_back(std::uint32_t(documents[d].size()));
    }

    const float n = float(count);
    const float averageLength = Bm25::averageLength(lengths);
    std::vector<float> documentFrequency(std::size_t(distinct.size()), 0.0f);
    for (std::size_t t = 0; t < documentFrequency.size(); ++t) {
        int df = 0;
        for (const auto &row : counts)
            df += row[t] > 0 ? 1 : 0;
        documentFrequency[t] = float(df);
    }

    std::vector<float> scores(count, 0.0f);
    for (std::size_t d = 0; d < count; ++d) {
        const float lengthNorm = Bm25::lengthNorm(float(lengths[d]), averageLength);
        float score = 0.0f;
        for (const std::size_t token : indices) {
            const float tf = float(counts[d][token]);
            if (tf <= 0.0f)
                continue;
            score += Bm25::term(Bm25::idf(n, documentFrequency[token]), tf, lengthNorm);
        }
        scores[d] = score;
    }
    return scores;
}

QList<VectorSearchResult> SemanticRetriever::hybridRerank(const QString &query, QList<VectorSearchResult> hits, std::int64_t k)
{
    if (hits.size() < 2)
        return hits;
    const qsizetype limit = qsizetype(std::clamp<std::int64_t>(k, 0, hits.size()));
    const QStringList queryTokens = tokenize(query);
    if (queryTokens.isEmpty())
        return hits.mid(0, limit);

    // The hits' BM25 over their course, as the search found them; hits made elsewhere are
    // scored among themselves, from their texts.
    const bool scoredByCourse =
        std::all_of(hits.begin(), hits.end(), [](const VectorSearchResult &hit) { return hit.keywordScore.has_value(); });
    std::vector<float> bm25;
    if (scoredByCourse) {
        for (const VectorSearchResult &hit : hits)
            bm25.push_back(*hit.keywordScore);
    } else {
        ChunkTerms::Table table;
        for (const VectorSearchResult &hit : hits) {
            const QByteArray text = hit.entry.text.toUtf8();
            table.add(std::string_view(text.constData(), std::size_t(text.size())));
        }
        table.finish();
        std::vector<std::uint64_t> keys; // in query order, a repeated token repeated
        keys.reserve(std::size_t(queryTokens.size()));
        for (const QString &token : queryTokens)
            keys.push_back(ChunkTerms::key(token));
        table.bm25(keys, bm25);
    }
    const auto [lowest, highest] = std::minmax_element(bm25.begin(), bm25.end());
    const float range = *highest - *lowest;

    // The vector stage's strongest hits keep a place whatever the keywords say: a passage that
    // answers in other words than the question's shares few of them, and the keyword share would
    // push it out for passages that merely repeat a word.
    std::vector<std::size_t> order(std::size_t(hits.size()));
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return hits[qsizetype(a)].score > hits[qsizetype(b)].score; });
    // Half of the places: the other half is the keywords' to give.
    const std::size_t kept = std::min(std::size_t(limit) / 2, order.size());
    std::vector<bool> keeps(order.size(), false);
    for (std::size_t i = 0; i < kept; ++i)
        keeps[order[i]] = true;

    for (qsizetype i = 0; i < hits.size(); ++i) {
        const float normalised = range > 0.0f ? (bm25[std::size_t(i)] - *lowest) / range : 0.5f;
        hits[i].score = 0.7f * hits[i].score + 0.3f * normalised;
    }
    // Blended order, ties in the order the hits came.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const float left = hits[qsizetype(a)].score, right = hits[qsizetype(b)].score;
        return left > right || (left == right && a < b);
    });
    // The best blended hits fill the places the kept ones leave; the list stays in blended order.
    std::size_t others = std::size_t(limit) - kept;
    QList<VectorSearchResult> ranked;
    ranked.reserve(limit);
    for (const std::size_t i : order) {
        if (ranked.size() == limit)
            break;
        if (keeps[i]) {
            ranked.append(hits[qsizetype(i)]);
        } else if (others > 0) {
            ranked.append(hits[qsizetype(i)]);
            --others;
        }
    }
    return ranked;
}

QList<RetrievalResult> SemanticRetriever::retrieveBlocking(const QString &query, std::int64_t courseId,
                                                           std::int64_t topK, bool adaptive,
                                                           std::optional<float> minScore)
{
    EmbeddingService &embeddings = embeddingService();
    if (!embeddings.isAvailable()) {
        qCInfo(lcRetriever).noquote() << QStringLiteral("⚠️ [Retriever] Embedding service unavailable — falling back to empty results");
        return {};
    }
    const QueryIntent intent = QueryIntents::classify(query);
    const std::int64_t k = adaptive ? adaptiveResultCount(intent) : std::max<std::int64_t>(topK, 0);
    const float minimum = minScore.value_or(defaultMinimumScore(intent));
    const auto vector = embeddings.embed(query);
    if (!vector) {
        qCInfo(lcRetriever).noquote()
            << QStringLiteral("⚠️ [Retriever] Failed to embed query: '%1'").arg(Graphemes::truncated(query, 60));
        return {};
    }
    // The vector stage's best and the best of the course's BM25, the score the re-ranking blends
    // in: a passage that the keywords put first must reach the re-ranking even when the vector
    // stage alone would cut it. As many as the answer holds, so keyword matches cannot crowd out
    // the vector stage's candidates.
    const std::int64_t candidates = std::min<std::int64_t>(3 * k, 15);
    const std::int64_t keywordCandidates = std::min<std::int64_t>(k, 15);
    const QList<VectorSearchResult> hits = vectorStore().searchWithKeywordCandidates(
        *vector, tokenize(query), courseId, candidates, keywordCandidates, intent, minimum);
    const QList<VectorSearchResult> ranked = hybridRerank(query, hits, k);

    QList<RetrievalResult> results;
    results.reserve(ranked.size());
    for (const VectorSearchResult &hit : ranked)
        results.append(toResult(hit));
    qCInfo(lcRetriever).noquote()
        << QStringLiteral("🔎 [Retriever] Query '%1' (intent: %2, candidates: %3, final: %4) → %5 results for course %6")
               .arg(Graphemes::truncated(query, 40), QueryIntents::textForm(intent))
               .arg(hits.size())
               .arg(k)
               .arg(results.size())
               .arg(courseId);
    return results;
}

void SemanticRetriever::ingestBlocking(const QList<NormalizedContent> &items, std::int64_t courseId)
{
    EmbeddingService &embeddings = embeddingService();
    if (!embeddings.isAvailable()) {
        qCInfo(lcRetriever).noquote() << QStringLiteral("⚠️ [Retriever] Skipping embedding — service unavailable");
        return;
    }
    const QList<ContentChunk> chunks = ContentChunker::chunkAll(items);
    if (chunks.isEmpty()) {
        qCInfo(lcRetriever).noquote()
            << QStringLiteral("⚠️ [Retriever] No chunks produced from %1 content items").arg(items.size());
        return;
    }
    qCInfo(lcRetriever).noquote()
        << QStringLiteral("📦 [Retriever] Chunked %1 items → %2 chunks").arg(items.size()).arg(chunks.size());
    const QList<VectorEntry> entries = embeddings.embedChunks(chunks);
    if (entries.isEmpty()) {
        qCInfo(lcRetriever).noquote()
            << QStringLiteral("⚠️ [Retriever] No embeddings produced from %1 chunks").arg(chunks.size());
        return;
    }
    // The index decides whether this run's set may replace the stored one (it logs why not).
    if (auto replaced = vectorStore().replaceAll(entries, courseId, chunks.size()); !replaced) {
        qCInfo(lcRetriever).noquote() << QStringLiteral("⚠️ [Retriever] Course %1 keeps its index: %2")
                                             .arg(courseId).arg(VectorStore::message(replaced.error()));
        return;
    }
    qCInfo(lcRetriever).noquote()
        << QStringLiteral("✅ [Retriever] Ingested %1 items → %2 chunks → %3 embeddings for course %4")
               .arg(items.size()).arg(chunks.size()).arg(entries.size()).arg(courseId);
}

bool SemanticRetriever::hasIndexBlocking(std::int64_t courseId)
{
    if (!embeddingService().isAvailable())
        return false;
    vectorStore().loadCourse(courseId);
    return vectorStore().entryCount(courseId) > 0;
}

QCoro::Task<QList<RetrievalResult>> SemanticRetriever::retrieve(QString query, std::int64_t courseId, std::int64_t topK,
                                                                bool adaptive, std::optional<float> minScore)
{
    co_return co_await QtConcurrent::run(&SemanticRetriever::retrieveBlocking, this, query, courseId, topK, adaptive,
                                         minScore);
}

QCoro::Task<void> SemanticRetriever::ingest(QList<NormalizedContent> items, std::int64_t courseId)
{
    co_await QtConcurrent::run(&SemanticRetriever::ingestBlocking, this, items, courseId);
}

QCoro::Task<bool> SemanticRetriever::hasIndex(std::int64_t courseId)
{
    co_return co_await QtConcurrent::run(&SemanticRetriever::hasIndexBlocking, this, courseId);
}

std::optional<QString> SemanticRetriever::formatContext(const QList<RetrievalResult> &results, std::int64_t tokenBudget)
{
    if (results.isEmpty())
        return std::nullopt;
    QString text = QStringLiteral("RELEVANT COURSE MATERIAL (retrieved by semantic search):\n\n");
    std::int64_t remaining = tokenBudget;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const RetrievalResult &result = results[i];
        QString block = QStringLiteral("--- [") + QString::number(i + 1) + QLatin1Char(']');
        if (result.score > 0.7f)
            block += QStringLiteral(" [HIGH RELEVANCE]");
        block += QStringLiteral(" [") + displayName(result.category) + QStringLiteral("] ") + result.title
                 + QStringLiteral(":\n") + result.chunkText + QStringLiteral("\n\n");
        const std::int64_t estimate = TokenEstimate::estimate(block);
        if (estimate > remaining)
            break;
        text += block;
        remaining -= estimate;
    }
    return text;
}
