// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasPage.h"
#include "Ingestion/Engine/LinkedFileResolver.h"

#include <QList>
#include <QString>

class CourseContentStorage;

// The file work of a linked-documents pass, kept off the main thread: which pages link course
// files but have no linked-documents block yet, and writing a page's enriched text.
namespace LinkedDocumentPass {

struct PendingPage
{
    CanvasPage page;
    QList<LinkedFileResolver::FoundLink> links;
};

// Pages with a body that links files and whose rendering is missing, not UTF-8, or has no block.
QList<PendingPage> pendingPages(const CourseContentStorage &storage, qint64 courseId);

// "Page: <title>", a blank line, the page's own text, then the block.
QString enrichedText(const CanvasPage &page, const LinkedFileResolver::PageResult &result);

// Replaces the page's rendering atomically; false when the slug is refused or the write failed.
bool writeEnrichedText(const CourseContentStorage &storage, qint64 courseId, const QString &pageUrl,
                       const QString &text);

} // namespace LinkedDocumentPass
