// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/NormalizedContent.h"
#include "Ingestion/Engine/ContentCategorizer.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Platform/HtmlText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct CanvasAssignment;
struct CanvasDiscussionTopic;
struct CanvasModuleItem;

// The pieces the engine builds its items from: Canvas HTML cleaned to text, the texts of the
// record-like sources, ids and the final categorised item. Pure functions, safe on any thread.
namespace EngineItems {

// Everything an item needs before the categorizer has spoken.
struct Draft
{
    QString id;
    std::int64_t courseId = 0;
    QString title;
    QString text;
    ContentSourceType sourceType = ContentSourceType::page;
    std::optional<QString> fileName; // for file items: the categorizer's file name
    QList<ModuleReference> moduleContext;
    std::optional<QDateTime> lastModified;
    std::int64_t originalSize = 0;
    std::optional<QString> sourceFormat;
    std::optional<QString> rawFilePath;
};

NormalizedContent finish(const Draft &draft, const ContentCategorizerProtocol &categorizer);

// `HTMLParser::extractText`, or `stripHTML` when that finds nothing but white space.
QString clean(const QString &html);
using HtmlText::stripHTML;

QString announcementText(const CanvasDiscussionTopic &topic);
QString discussionText(const CanvasDiscussionTopic &topic);
QString assignmentText(const CanvasAssignment &assignment);
// The shortest text that reads back as the same double, with ".0" for whole numbers ("10.0", "2.5").
QString pointsText(double points);

// The key a module item is filed under ("page_<slug>", "file_<id>", "assignment_<id>", ...).
QString moduleItemKey(const CanvasModuleItem &item);

// The part of a linked document's id that names the link: its Canvas file id, or a digest of
// its address, the same in every run.
QString linkKey(const LinkedFileResolver::FoundLink &link);

// Stable: higher relevance first; equal scores by title, compared code point by code point in
// canonically composed form.
void sortByRelevance(QList<NormalizedContent> &items);

std::int64_t utf8Length(const QString &text);

} // namespace EngineItems
