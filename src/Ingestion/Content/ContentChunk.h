// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// One piece of an item prepared for embedding. Lives in memory only.
struct ContentChunk
{
    QString id; // the item's id + "_chunk_" + chunkIndex
    std::int64_t courseId = 0;
    QString sourceContentId;
    ContentSourceType sourceType = ContentSourceType::page;
    QString title;
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;
    QString text; // header lines, overlap and body: exactly what is embedded
    std::int64_t chunkIndex = 0;
    std::int64_t totalChunks = 0;
    std::int64_t tokenCount = 0;
    std::optional<QDateTime> lastModified;

    bool operator==(const ContentChunk &) const = default;
};
