// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbeddingKeywords.h"
#include "Retrieval/HugePages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The sparse keyword parts of a course's vectors, inverted: for each keyword the rows that have it,
// in row order, with its weight there. A query reads only its own keywords' lists.
class KeywordPostings
{
public:
    class Builder;
    class BlockCache;

    std::size_t keywordCount() const { return m_ids.size(); }
    std::size_t memoryBytes() const;

    // Adds query weight × row weight of every query keyword to `sums` (one per row), keyword by
    // keyword in the query's order, so the same index and query always give the same sums.
    // Answers whether any row shares a keyword with the query.
    bool accumulate(const SentenceEmbeddingKeywords::Vector &query, std::vector<float> &sums) const;

    // Every row's keyword part again, in id order (for writing the index to its file).
    std::vector<SentenceEmbeddingKeywords::Vector> byRow(std::size_t rowCount) const;

private:
    // A builder's rows' keywords, row after row, in blocks of a fixed size: a growing array would
    // copy all of them again at each doubling. The blocks are mapped from the system, not the
    // heap, so they go back the moment they are let go instead of leaving holes between the
    // index's own allocations; each is one huge page where the system has them.
    struct Entry
    {
        std::uint32_t number;
        float weight;
    };
    static constexpr std::size_t blockSize = std::size_t(1) << 18;
    using Block = HugePages::Array<Entry>;

    template<typename Row>
    void addLists(const SentenceEmbeddingKeywords::Vector &query, const Row *rows, std::vector<float> &sums, bool &any) const;
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::uint32_t find(std::uint64_t id) const;       // the keyword's number, or none
    std::uint32_t findOrAdd(std::uint64_t id);
    void grow();
    void rebuildSlots(); // for all of m_ids, with room to spare
    void placeIds(std::size_t slotCount); // every id in a fresh table of slotCount (a power of two)

    std::vector<std::uint64_t> m_ids; // by keyword number, in order of first appearance
    // Open addressing over the ids (already well mixed): a slot holds a keyword number + 1, 0 when free.
    std::vector<std::uint32_t> m_slots;
    std::vector<std::uint32_t> m_offsets{0}; // keyword k's rows are [m_offsets[k], m_offsets[k + 1])
    // Row numbers in 16 bits while they fit (courses up to 65,536 rows), in 32 beyond: one of the
    // two is used, the other stays empty. Filled once, and large (megabytes for a big course):
    // in huge pages, without zeroing them first.
    HugePages::Array<std::uint16_t> m_shortRows;
    HugePages::Array<std::uint32_t> m_rows;
    HugePages::Array<float> m_weights;
};

// Blocks kept for builders that run one after another on one thread (a prewarm worker's
// courses): memory the system hands over fresh is dear to touch, so the next course fills the
// blocks the last one used. They go back to the system when the cache is dropped.
class KeywordPostings::BlockCache
{
public:
    BlockCache();
    ~BlockCache();
    BlockCache(const BlockCache &) = delete;
    BlockCache &operator=(const BlockCache &) = delete;

private:
    friend class KeywordPostings::Builder;
    std::vector<Block> m_spare;
};

// Takes rows in order, one keyword part (well formed: increasing ids, finite weights) each.
class KeywordPostings::Builder
{
public:
    explicit Builder(BlockCache *cache = nullptr);
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    void add(const SentenceEmbeddingKeywords::Vector &keywords);
    // The same, with each keyword's place in `dictionary` (increasing ids, each once) already
    // known, as a vector file hands them over: the file's numbers serve as the lists' own, with
    // no numbering to look up. One dictionary per builder (another one falls back to `add`).
    void add(const SentenceEmbeddingKeywords::Vector &keywords, const std::uint32_t *numbers,
             const std::vector<std::uint64_t> &dictionary);
    KeywordPostings finish();

private:
    void append(std::uint32_t number, float weight);
    void releaseBlocks();

    KeywordPostings m_postings; // its ids and numbering grow as keywords come in
    std::vector<std::uint32_t> m_counts;  // rows per keyword number
    BlockCache *m_cache;
    std::vector<Block> m_blocks;
    std::size_t m_entryCount = 0;
    std::vector<std::uint32_t> m_rowEnds; // row r's are [m_rowEnds[r - 1], m_rowEnds[r])
    const std::vector<std::uint64_t> *m_dictionary = nullptr; // while numbers come from one
    bool m_numberedItself = false; // some keywords were numbered by `add` (the slots are current)
};
