// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentChunk.h"
#include "Ingestion/Content/NormalizedContent.h"

#include <QList>
#include <QString>
#include <QStringList>

// Cuts course items into chunks of about 400 estimated tokens for embedding: paragraphs first,
// sentence groups inside over-long paragraphs, small pieces merged, a short tail folded into the
// chunk before it, the last 38 words of each chunk repeated at the start of the next, and a
// header (title, category, tags) in front of every chunk. Stateless; safe on any thread.
namespace ContentChunker {

inline constexpr std::int64_t maxChunkTokens = 400;
inline constexpr std::int64_t minTailTokens = 250;
inline constexpr int overlapWords = 38;
inline constexpr int loggedOverlapTokens = 50;

QList<ContentChunk> chunkAll(const QList<NormalizedContent> &items);
QList<ContentChunk> chunk(const NormalizedContent &item);

// The pieces of the algorithm, exposed for tests.
QString chunkText(const NormalizedContent &item, const QString &body);
QStringList splitIntoSegments(const QString &trimmedText);
QStringList groupSentences(const QString &paragraph);
QStringList mergeSegments(const QStringList &segments);
QStringList addOverlap(const QStringList &bodies);

} // namespace ContentChunker
