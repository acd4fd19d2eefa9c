#pragma once

#include "Retrieval/VectorEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <expected>

// The per-course vector file "embeddings/vectors_<course id>.json": one compact JSON object
//   {"model": <embedding model id>, "dimension": <n>, "chunkCount": <chunks of the run>,
//    "entries": [<VectorEntry>, ...]}
// Each entry's keys are the VectorEntry field names; enumerations are written as their text
// forms, "embedding" as numbers that read back to the same 32-bit floats, and "lastModified" as
// seconds since 2001-01-01 00:00:00 UTC (left out when absent). Vectors from different models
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

enum class ReadError { Malformed, OtherModel };
QString message(ReadError error);

// Every entry must have `dimension` finite components (the index checks before writing).
QByteArray encode(const QString &model, int dimension, std::int64_t chunkCount, const QList<VectorEntry> &entries);

// Reads a file's bytes; `expectedModel` and `expectedDimension` must match the file's.
std::expected<Contents, ReadError> decode(const QByteArray &bytes, const QString &expectedModel, int expectedDimension);

double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace VectorFile
