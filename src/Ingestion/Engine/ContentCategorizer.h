// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"
#include "Ingestion/Content/ModuleReference.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What the categorizer says about one item.
struct Categorization
{
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;          // distinct, ascending
    double relevanceScore = 0.0;

    bool operator==(const Categorization &) const = default;
};

class ContentCategorizerProtocol
{
public:
    virtual ~ContentCategorizerProtocol() = default;
    // `fileName` is given for file items only (a course file's name, or a linked document's link title).
    virtual Categorization categorize(const QString &title, const QString &text, ContentSourceType sourceType,
                                      const std::optional<QString> &fileName,
                                      const QList<ModuleReference> &modules) const = 0;
};

// Fixed, weighted keyword rules over title, file name, module names and the start of the text:
// every rule that fires adds points to one category, and the highest total wins. Stateless and
// safe on any thread; the rule tables are compiled once per process.
class RuleBasedCategorizer : public ContentCategorizerProtocol
{
public:
    // The text rules read this many user-perceived characters of the lower-cased text.
    static constexpr qsizetype scannedTextLength = 3000;

    Categorization categorize(const QString &title, const QString &text, ContentSourceType sourceType,
                              const std::optional<QString> &fileName,
                              const QList<ModuleReference> &modules) const override;

    static double relevanceScore(ContentCategory category, std::int64_t wordCount, bool inModule);
};
