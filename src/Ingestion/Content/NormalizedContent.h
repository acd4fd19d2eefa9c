// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"
#include "Ingestion/Content/ModuleReference.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// One normalised course item: the plain text of a page, assignment, discussion, announcement,
// the syllabus, the front page or a downloaded file, with what the categorizer said about it.
struct NormalizedContent
{
    QString id;
    std::int64_t courseId = 0;
    QString title;
    QString textContent;
    ContentSourceType sourceType = ContentSourceType::page;
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;
    QList<ModuleReference> moduleContext;
    std::optional<QDateTime> lastModified;
    QDateTime ingestedAt;
    std::int64_t originalSize = 0;
    std::optional<QString> sourceFormat;
    std::optional<QString> rawFilePath;
    double relevanceScore = 0.0;

    // An item is the same item when its id and the moment it was built agree; the text may have
    // been re-cleaned in between.
    friend bool operator==(const NormalizedContent &a, const NormalizedContent &b)
    {
        return a.id == b.id && a.ingestedAt == b.ingestedAt;
    }
};
