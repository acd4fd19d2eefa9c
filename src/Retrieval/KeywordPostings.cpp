// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/KeywordPostings.h"

#include <algorithm>
#include <bit>

KeywordPostings::BlockCache::BlockCache() = default;

KeywordPostings::BlockCache::~BlockCache() = default;

KeywordPostings::Builder::Builder(BlockCache *cache) : m_cache(cache) {}

KeywordPostings::Builder::~Builder() { releaseBlocks(); }

// With a cache, blocks go to its spare list for later builders; otherwise they are freed. Swapping
// with an empty vector also gives up the vector's capacity.
void KeywordPostings::Builder::releaseBlocks()
{
    if (m_cache) {
        for (Block &block : m_blocks)
            m_cache->m_spare.push_back(std::move(block));
    }
    std::vector<Block>().swap(m_blocks);
}

// This is an open-addressing table with linear probing. Each slot holds a keyword number plus one,
// and 0 marks an empty slot. The slot count is always a power of two, so the mask replaces a
// modulo. The table is kept at most half full, so the probe always meets an empty slot and ends.
// For example, id 5123 in 1024 slots starts at slot 3.
std::uint32_t KeywordPostings::find(std::uint64_t id) const
{
    if (m_slots.empty())
        return none;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::size_t(id) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = m_slots[slot];
        if (held == 0)
            return none;
        if (m_ids[held - 1] == id)
            return held - 1;
    }
}

std::uint32_t KeywordPostings::findOrAdd(std::uint64_t id)
{
    // Growth happens before inserting, when one more id would fill more than half the slots. With
    // 1024 slots, the 512th id still fits and the 513th doubles the table to 2048.
    if ((m_ids.size() + 1) * 2 > m_slots.size())
        grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::size_t(id) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = m_slots[slot];
        if (held == 0) {
            m_ids.push_back(id);
            m_slots[slot] = std::uint32_t(m_ids.size());
            return std::uint32_t(m_ids.size() - 1);
        }
        if (m_ids[held - 1] == id)
            return held - 1;
    }
}

void KeywordPostings::grow() { placeIds(std::max<std::size_t>(1024, m_slots.size() * 2)); }

// The table is sized from the id count. For example, 600 ids give bit_ceil(1201) = 2048 slots,
// never fewer than 1024.
void KeywordPostings::rebuildSlots() { placeIds(std::max<std::size_t>(1024, std::bit_ceil(m_ids.size() * 2 + 1))); }

// Ids are reinserted in number order, and slot contents are number plus one. The ids are taken to
// be distinct, because a duplicate would get a second slot rather than being found.
void KeywordPostings::placeIds(std::size_t slotCount)
{
    m_slots.assign(slotCount, 0);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t number = 0; number < m_ids.size(); ++number) {
        std::size_t slot = std::size_t(m_ids[number]) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = std::uint32_t(number + 1);
    }
}

// Vectors are counted by capacity; the Arrays are counted by their element count, since they hold
// exactly that many.
std::size_t KeywordPostings::memoryBytes() const
{
    return m_ids.capacity() * sizeof(std::uint64_t) + m_slots.capacity() * sizeof(std::uint32_t)
           + m_offsets.capacity() * sizeof(std::uint32_t) + m_shortRows.size() * sizeof(std::uint16_t)
           + m_rows.size() * sizeof(std::uint32_t) + m_weights.size() * sizeof(float);
}

// For each query keyword that has a list, query weight times stored weight is added into sums at
// every row of that list. sums must be long enough for every stored row. any becomes true once a
// single query keyword is found. A keyword repeated in the query is added twice.
template<typename Row>
void KeywordPostings::addLists(const SentenceEmbeddingKeywords::Vector &query, const Row *rows, std::vector<float> &sums,
                               bool &any) const
{
    for (const SentenceEmbeddingKeywords::Keyword &keyword : query) {
        const std::uint32_t number = find(keyword.id);
        if (number == none)
            continue;
        for (std::uint32_t p = m_offsets[number]; p < m_offsets[number + 1]; ++p)
            sums[rows[p]] += keyword.weight * m_weights[p];
        any = true;
    }
}

bool KeywordPostings::accumulate(const SentenceEmbeddingKeywords::Vector &query, std::vector<float> &sums) const
{
    bool any = false;
    // A non-empty 32-bit row array means the postings were built with more than 65536 rows;
    // otherwise the 16-bit array is used.
    if (!m_rows.empty())
        addLists(query, m_rows.data(), sums, any);
    else
        addLists(query, m_shortRows.data(), sums, any);
    return any;
}

// Inverts the lists back into one keyword vector per row, sorted by id. rowCount must exceed every
// stored row number.
std::vector<SentenceEmbeddingKeywords::Vector> KeywordPostings::byRow(std::size_t rowCount) const
{
    std::vector<SentenceEmbeddingKeywords::Vector> result(rowCount);
    for (std::size_t number = 0; number < m_ids.size(); ++number) {
        for (std::uint32_t p = m_offsets[number]; p < m_offsets[number + 1]; ++p) {
            const std::size_t row = m_rows.empty() ? m_shortRows[p] : m_rows[p];
            result[row].push_back(SentenceEmbeddingKeywords::Keyword{m_ids[number], m_weights[p]});
        }
    }
    for (SentenceEmbeddingKeywords::Vector &row : result)
        std::sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    return result;
}

void KeywordPostings::Builder::append(std::uint32_t number, float weight)
{
    // Per-keyword counts later size each list. Entries go into fixed-size blocks, and a new block
    // is taken exactly when the count reaches a multiple of blockSize, from the cache's spares
    // when there are any.
    ++m_counts[number];
    if (m_entryCount == m_blocks.size() * blockSize) {
        if (m_cache && !m_cache->m_spare.empty()) {
            m_blocks.push_back(std::move(m_cache->m_spare.back()));
            m_cache->m_spare.pop_back();
        } else {
            m_blocks.emplace_back(blockSize);
        }
    }
    m_blocks.back()[m_entryCount % blockSize] = Entry{number, weight};
    ++m_entryCount;
}

void KeywordPostings::Builder::add(const SentenceEmbeddingKeywords::Vector &keywords)
{
    // A dictionary adopted earlier copied its ids without placing them in slots, so the table must
    // be built before findOrAdd can search it.
    if (m_dictionary && !m_numberedItself)
        m_postings.rebuildSlots(); // the dictionary's ids were taken without slots
    m_numberedItself = true;
    for (const SentenceEmbeddingKeywords::Keyword &keyword : keywords) {
        const std::uint32_t number = m_postings.findOrAdd(keyword.id);
        // findOrAdd numbers new keywords consecutively, so a new keyword's number is exactly the
        // current count size.
        if (number >= m_counts.size())
            m_counts.push_back(0);
        append(number, keyword.weight);
    }
    m_rowEnds.push_back(std::uint32_t(m_entryCount));
}

void KeywordPostings::Builder::add(const SentenceEmbeddingKeywords::Vector &keywords, const std::uint32_t *numbers,
                                   const std::vector<std::uint64_t> &dictionary)
{
    // Empty rows are recorded without adopting any dictionary.
    if (keywords.empty()) {
        m_rowEnds.push_back(std::uint32_t(m_entryCount));
        return;
    }
    // The first dictionary seen is adopted by copying its ids, with numbers[i] being keywords[i]'s
    // index in it. If a different dictionary arrives later, or the builder has already numbered
    // keywords itself, the row falls back to self-numbering and numbers is ignored.
    if (m_dictionary != &dictionary) {
        if (m_dictionary || m_numberedItself) {
            add(keywords);
            return;
        }
        m_dictionary = &dictionary;
        m_postings.m_ids = dictionary;
        m_counts.assign(dictionary.size(), 0);
    }
    for (std::size_t i = 0; i < keywords.size(); ++i)
        append(numbers[i], keywords[i].weight);
    m_rowEnds.push_back(std::uint32_t(m_entryCount));
}

KeywordPostings KeywordPostings::Builder::finish()
{
    // Counted first, then each row's keywords placed in their lists: rows come in order, so every
    // list is in row order without sorting.
    KeywordPostings &postings = m_postings;
    // A dictionary may name keywords no row kept (its entry was dropped): they get no list.
    std::vector<std::uint32_t> renumbered;
    // Dictionary ids that no row used are dropped, and renumbered maps each old number to its
    // compacted one. For example, counts [2, 0, 1] keep two ids, and old number 2 becomes 1.
    if (m_dictionary && std::find(m_counts.begin(), m_counts.end(), 0u) != m_counts.end()) {
        renumbered.resize(m_counts.size());
        std::size_t kept = 0;
        for (std::size_t number = 0; number < m_counts.size(); ++number) {
            renumbered[number] = std::uint32_t(kept);
            if (m_counts[number] != 0) {
                postings.m_ids[kept] = postings.m_ids[number];
                m_counts[kept++] = m_counts[number];
            }
        }
        postings.m_ids.resize(kept);
        m_counts.resize(kept);
    }
    // Slots are rebuilt because adopted ids were never placed, and compaction may have moved them.
    if (m_dictionary)
        postings.rebuildSlots();
    // These are prefix sums: counts [2, 1] give offsets [0, 2, 3], and the list of number n spans
    // [offsets[n], offsets[n+1]).
    postings.m_offsets.assign(m_counts.size() + 1, 0);
    for (std::size_t number = 0; number < m_counts.size(); ++number)
        postings.m_offsets[number + 1] = postings.m_offsets[number] + m_counts[number];
    // Row numbers 0 to 65535 fit in 16 bits, so up to 65536 rows use the smaller array.
    const bool shortRows = m_rowEnds.size() <= std::size_t(1) << 16;
    if (shortRows)
        postings.m_shortRows = HugePages::Array<std::uint16_t>(m_entryCount);
    else
        postings.m_rows = HugePages::Array<std::uint32_t>(m_entryCount);
    postings.m_weights = HugePages::Array<float>(m_entryCount);
    // next[n] is the fill position of list n. Rows are walked in ascending order, so each list
    // comes out in row order.
    std::vector<std::uint32_t> next(postings.m_offsets.begin(), postings.m_offsets.end() - 1);
    std::size_t e = 0;
    for (std::size_t row = 0; row < m_rowEnds.size(); ++row) {
        for (; e < m_rowEnds[row]; ++e) {
            const Entry &entry = m_blocks[e / blockSize][e % blockSize];
            const std::uint32_t place = next[renumbered.empty() ? entry.number : renumbered[entry.number]]++;
            if (shortRows)
                postings.m_shortRows[place] = std::uint16_t(row);
            else
                postings.m_rows[place] = std::uint32_t(row);
            postings.m_weights[place] = entry.weight;
        }
    }
    // Builder state is cleared and blocks are handed back, so the same builder can start a fresh
    // set of rows.
    postings.m_ids.shrink_to_fit();
    std::vector<std::uint32_t>().swap(m_counts);
    releaseBlocks();
    m_entryCount = 0;
    std::vector<std::uint32_t>().swap(m_rowEnds);
    m_dictionary = nullptr;
    m_numberedItself = false;
    return std::move(m_postings);
}
