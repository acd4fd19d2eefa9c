// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// What the keyword re-ranking needs of a chunk, worked out once when the chunk enters the index
// (replaced or loaded) instead of at every question: its number of tokens and how often each
// token occurs. Tokens are those of SemanticRetriever::tokenize.
namespace ChunkTerms {

// A token's name in a vocabulary, from its lower-cased UTF-8: the bytes themselves when there are
// fewer than eight, else a 56-bit hash (two longer tokens of one course sharing one is rare
// enough to ignore). Keys live only in memory: they may differ between machines.
std::uint64_t key(std::string_view lowerCaseUtf8Token);
std::uint64_t key(const QString &lowerCaseToken);

// The tokens of UTF-8 text in order, as SemanticRetriever::tokenize gives them: plain ASCII words
// are cut and lower-cased here directly; a stretch with other characters goes through tokenize.
void forEachToken(std::string_view utf8, const std::function<void(std::string_view token)> &visit);

// The token counts of many texts (a course's chunks) over one vocabulary. Tokens are numbered in
// order of first appearance; each text keeps its tokens' numbers and counts as one list sorted by
// number, written as gaps in variable-length bytes: one or two bytes per distinct token of a text.
class Table
{
public:
    Table();

    // Counts the tokens of `utf8` as the next row.
    void add(std::string_view utf8);
    // Drops what only adding needs; adding afterwards still works.
    void finish();

    std::size_t rows() const { return m_lengths.size(); }
    std::uint32_t length(std::size_t row) const { return m_lengths[row]; }
    std::size_t distinctTokens() const { return m_vocabularySize; }
    std::size_t memoryBytes() const; // what the table holds on the heap
    // How often each token, named by its key, occurs in the row's text.
    std::vector<std::uint32_t> counts(std::size_t row, const std::vector<std::uint64_t> &keys) const;
    // The BM25 of every row for a question, the rows as the collection: what
    // SemanticRetriever::bm25Scores gives over every row's tokens, read from the lists of the
    // question's tokens alone. `queryKeys` are the question's tokens in order, a repeated token
    // repeated. `scores` gets one per row; answers whether any row holds one of the tokens.
    // Reads the rows that the last finish() saw.
    bool bm25(const std::vector<std::uint64_t> &queryKeys, std::vector<float> &scores) const;

private:
    static constexpr std::uint32_t stopWord = 0xFFFFFFFFu;
    static constexpr std::uint32_t absent = 0xFFFFFFFEu;

    std::size_t slotOf(std::uint64_t key) const; // the key's slot, or the free one it would take
    void place(std::size_t slot, std::uint64_t key, std::uint32_t id);
    std::uint32_t find(std::uint64_t key) const;
    std::uint32_t number(std::size_t slot, std::uint64_t key); // numbers a new token
    void grow();
    void writeRow(std::uint32_t length);
    void buildPostings();

    // The vocabulary: open addressing over keys (0 marks a free slot), at most half full.
    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_ids;
    int m_shift = 0;
    std::size_t m_usedSlots = 0;
    std::size_t m_vocabularySize = 0; // numbered tokens (stop words have no number)

    std::vector<std::uint8_t> m_bytes;      // every row's list, one after another
    std::vector<std::uint32_t> m_offsets{0}; // row r's list is [m_offsets[r], m_offsets[r + 1])
    std::vector<std::uint32_t> m_lengths;

    // Made by finish(), for the course-wide keyword scores: each token's rows in row order, each
    // as its gap from the row after the one before and its count, in the rows' own byte form.
    std::vector<std::uint8_t> m_postings;
    std::vector<std::uint32_t> m_postingOffsets; // token t's are [m_postingOffsets[t], m_postingOffsets[t + 1])
    std::vector<std::uint32_t> m_rowsWith;       // how many rows hold each token
    std::size_t m_indexedRows = 0;
    float m_averageLength = 0.0f;

    // While adding: the current text's count per token number, and the numbers it met.
    std::vector<std::uint32_t> m_counts;
    std::vector<std::uint64_t> m_seen; // one bit per token number
    std::vector<std::uint32_t> m_touched;
    std::vector<std::uint8_t> m_row; // the text's list as it is written
};

} // namespace ChunkTerms
