// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Retrieval/VectorEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The per-course vector file "embeddings/vectors_<course id>.json": one compact JSON object
//   {"model": <embedding model id>, "dimension": <n>, "chunkCount": <chunks of the run>,
//    "entries": [<VectorEntry>, ...]}
// Each entry's keys are the VectorEntry field names; enumerations are written as their text
// forms, "embedding" (the vector's dense part) as numbers that read back to the same 32-bit floats,
// "keywords" (its sparse part, left out when empty) as Base64 of each keyword's number and 32-bit
// float weight, in increasing order, and "lastModified" as seconds since
// 2001-01-01 00:00:00 UTC (left out when absent). A keyword's number is its place in the file's
// "keywordIds" (Base64 of every keyword id the entries use, 64-bit little-endian, increasing),
// written before "entries": an entry keeps a number of a byte or two instead of the 8-byte id.
// Each of an entry's numbers is written as its gap from the one before (the first as itself) in
// LEB128 (seven bits a byte, high bit set on all but the last), followed by the weight's four
// bytes, little-endian. Vectors from different models
// are never mixed: the reader reports a file of another model (or of the older bare-array form,
// which names none) as such, and the index treats it as no index at all.
namespace VectorFile {

struct Contents
{
    QString model;
    int dimension = 0;
    std::int64_t chunkCount = 0;
    QList<VectorEntry> entries;
    qsizetype droppedNonFinite = 0; // entries whose vector does not fit a 32-bit float
};

enum class ReadError { Malformed, OtherModel, Unreadable };
QString message(ReadError error);

// Every entry must have `dimension` finite components (the index checks before writing).
QByteArray encode(const QString &model, int dimension, std::int64_t chunkCount, const QList<VectorEntry> &entries);

// The "keywordIds" field's text, and an entry's "keywords" text against the file's ids (every
// keyword's id is among them), as `encode` writes them.
QByteArray encodeKeywordIds(const std::vector<std::uint64_t> &ids);
QByteArray encodeKeywords(const SentenceEmbeddingKeywords::Vector &keywords, const std::vector<std::uint64_t> &ids);

// Reads a file's bytes; `expectedModel` and `expectedDimension` must match the file's.
std::expected<Contents, ReadError> decode(const QByteArray &bytes, const QString &expectedModel, int expectedDimension);

// One entry as the streaming reader hands it over. Views point into the reader's buffers and
// stay valid only during the call; `embedding` holds `dimension` finite components.
struct EntryView
{
    std::string_view chunkId;
    std::int64_t courseId = 0;
    std::string_view sourceContentId;
    ContentSourceType sourceType = ContentSourceType::page;
    std::string_view title;
    ContentCategory category = ContentCategory::uncategorized;
    const std::vector<std::string_view> *tags = nullptr;
    std::string_view text; // UTF-8
    std::int64_t chunkIndex = 0;
    const float *embedding = nullptr;
    const SentenceEmbeddingKeywords::Vector *keywords = nullptr; // finite weights, increasing ids
    // Each keyword's place among the file's `keywordIds` (beside `keywords`, one for one).
    const std::uint32_t *keywordNumbers = nullptr;
    const std::vector<std::uint64_t> *keywordIds = nullptr;
    std::optional<double> lastModified; // seconds since the reference date
};

struct StreamSummary
{
    std::int64_t chunkCount = 0;
    qsizetype droppedNonFinite = 0;
};

// The streaming form of `decode`: parses without building a document tree and hands every
// entry with a finite vector to `onEntry`, in file order; `onCount` learns the number of
// entries first (for reserving). Used to load a course straight into its index.
using EntryHandler = std::function<void(const EntryView &)>;
using CountHandler = std::function<void(std::size_t)>;
std::expected<StreamSummary, ReadError> decodeFile(const QString &path, const QString &expectedModel, int expectedDimension,
                                                   const CountHandler &onCount, const EntryHandler &onEntry);

// Reads files one after another with the same buffers (the file's bytes and the parser's),
// grown to the largest file read so far: memory the system hands over fresh is dear to touch,
// so a worker that loads several courses keeps one set. Not for use by two threads at once.
class Reader
{
public:
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::expected<StreamSummary, ReadError> decodeFile(const QString &path, const QString &expectedModel,
                                                       int expectedDimension, const CountHandler &onCount,
                                                       const EntryHandler &onEntry);

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};
std::expected<StreamSummary, ReadError> decodeStream(const QByteArray &bytes, const QString &expectedModel,
                                                     int expectedDimension, const CountHandler &onCount,
                                                     const EntryHandler &onEntry);

double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace VectorFile
