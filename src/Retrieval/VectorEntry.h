// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"
#include "Platform/SentenceEmbeddingKeywords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// One embedded chunk as the vector index stores and searches it.
struct VectorEntry
{
    QString chunkId;
    std::int64_t courseId = 0;
    QString sourceContentId;
    ContentSourceType sourceType = ContentSourceType::page;
    QString title;
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;
    QString text; // header, overlap and body: exactly what was embedded
    std::int64_t chunkIndex = 0;
    std::vector<float> embedding; // the vector's dense part
    SentenceEmbeddingKeywords::Vector keywords; // its sparse part, beside it
    std::optional<QDateTime> lastModified;
};

// One hit of a vector search: the entry (a copy) and its similarity with boosts, and, when the
// search was given the question's words, the chunk's BM25 for them over its whole course (0 when
// it has none of them), which the re-ranking uses (it scores the texts of the hits among
// themselves otherwise).
struct VectorSearchResult
{
    VectorEntry entry;
    float score = 0.0f;
    std::optional<float> keywordScore;
};
