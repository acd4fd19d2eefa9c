// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbeddingVector.h"
#include "Retrieval/QueryIntent.h"
#include "Retrieval/VectorEntry.h"
#include "Retrieval/VectorFile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

// The per-course vector index: every course's embedded chunks in memory (the vectors' dense parts
// in one contiguous float matrix per course, searched by an exact vectorised scan, and their sparse
// keyword parts in inverted lists, KeywordPostings), stored as one JSON file per course
// under "embeddings/". Thread-safe: searches run side by side; loading and replacing a course
// are serialised, and a search of a course that is being loaded waits for it.
class VectorStore
{
public:
    // The embedding model the index belongs to: its identifier and dimension, or nothing when
    // no model is available (then no file can be read or written).
    using ModelProvider = std::function<std::optional<std::pair<QString, int>>()>;
    using Clock = std::function<QDateTime()>;

    explicit VectorStore(ModelProvider model, Clock clock = {});
    ~VectorStore();

    static VectorStore &shared();
    // Test hook: a fresh shared instance (the shared embedding service's model when empty).
    static void resetShared(ModelProvider model = {}, Clock clock = {});

    static QString embeddingsDirectory();
    static QString filePath(std::int64_t courseId);

    enum class ReplaceError {
        EmptySet,      // no entry with a usable vector
        IncompleteSet, // the run missed chunks and a complete index is stored
        NoModel,       // no embedding model to name in the file
        NotSaved,      // the file could not be written
    };
    static QString message(ReplaceError error);

    // Makes `entries` the course's index and writes its file, unless the new set is worse than
    // what is there: entries with a non-finite or wrongly sized vector are dropped first; an
    // empty set never replaces anything; a set that misses some of its run's `chunkCount` chunks
    // does not replace a complete index. The file is written first and memory changes only once
    // it is on disk, so what this process searches is what the next one will read.
    std::expected<void, ReplaceError> replaceAll(const QList<VectorEntry> &entries, std::int64_t courseId,
                                                 std::optional<std::int64_t> chunkCount = {});

    // Scores every entry by its cosine with the query (the dense parts' dot product plus the
    // sparse parts', over the two vectors' lengths) plus the intent's boosts.
    QList<VectorSearchResult> search(const SentenceVector &query, std::int64_t courseId, std::int64_t topK,
                                     QueryIntent intent, float minScore);
    // A query with a dense part only.
    QList<VectorSearchResult> search(const std::vector<float> &queryEmbedding, std::int64_t courseId,
                                     std::int64_t topK, QueryIntent intent, float minScore);

    // The search's best `topK` rows that reach `minScore` and, beside them, the `keywordTopK`
    // rows with the best BM25 over the whole course for the question's words `queryTokens`
    // (SemanticRetriever::tokenize) among the rows that hold any of them, whatever their scores.
    // Each row with its whole score and that BM25 (0 for a row without any of the words); the
    // union, each row once, in the search's order (score, then row).
    QList<VectorSearchResult> searchWithKeywordCandidates(const SentenceVector &query, const QStringList &queryTokens,
                                                          std::int64_t courseId, std::int64_t topK,
                                                          std::int64_t keywordTopK, QueryIntent intent, float minScore);

    // Reads the courses' files into memory, several at a time. Blocks: call it off the main
    // thread, or await prewarmAsync from it.
    void prewarm(const QList<std::int64_t> &courseIds);
    QCoro::Task<void> prewarmAsync(QList<std::int64_t> courseIds);

    // Forgets every course in memory (their files are the caller's to remove). A course being
    // loaded meanwhile stays empty rather than coming back from a file read before the wipe.
    void clearAll();

    std::int64_t totalEntryCount() const;
    void loadCourse(std::int64_t courseId);
    // Writes the course's entries in memory to its file (nothing to do for a course without any).
    std::expected<void, ReplaceError> persist(std::int64_t courseId);
    // Number of entries the course has in memory (after loadCourse).
    std::int64_t entryCount(std::int64_t courseId) const;

    static const QList<ContentCategory> &preferredCategories(QueryIntent intent);

private:
    struct CourseIndex;
    class IndexBuilder;
    enum class SlotState { Loading, Ready };
    struct Slot
    {
        SlotState state = SlotState::Loading;
        std::shared_ptr<const CourseIndex> index; // null: no entries
    };

    std::shared_ptr<CourseIndex> buildIndex(const QList<VectorEntry> &entries, int dimension, std::int64_t chunkCount,
                                            qsizetype *dropped) const;
    struct CourseReader; // buffers that serve course after course
    void loadCourse(std::int64_t courseId, CourseReader &reader);
    std::shared_ptr<const CourseIndex> readCourseFile(std::int64_t courseId, CourseReader &reader) const;
    std::expected<void, ReplaceError> persistIndex(std::int64_t courseId, const CourseIndex &index) const;
    static VectorEntry entryAt(const CourseIndex &index, std::size_t row);

    ModelProvider m_model;
    Clock m_clock;
    mutable std::shared_mutex m_mutex;
    std::condition_variable_any m_loaded;
    std::map<std::int64_t, Slot> m_slots; // the loaded courses: looked for, loading or replaced
};
