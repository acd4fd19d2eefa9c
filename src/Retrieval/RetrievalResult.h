// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"

#include <QString>

// One passage returned by the retriever.
struct RetrievalResult
{
    QString chunkText;
    QString title;
    ContentSourceType sourceType = ContentSourceType::page;
    ContentCategory category = ContentCategory::uncategorized;
    float score = 0.0f; // hybrid score, or the vector score where re-ranking is skipped
    QString chunkId;
};
