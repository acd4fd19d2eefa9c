// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/LinkedDocumentPass.h"

#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "Platform/AtomicFile.h"
#include "StudyTools/MaterialCatalogue.h"

#include <QFile>

namespace LinkedDocumentPass {

namespace {

QString renderingPath(const CourseContentStorage &storage, qint64 courseId, const QString &pageUrl)
{
    return storage.textDirectory(courseId) + QLatin1Char('/')
           + CourseRendering::textFileName(QStringLiteral("page_") + pageUrl);
}

bool hasBlock(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto text = CourseRendering::utf8Text(file.readAll());
    return text && text->contains(MaterialCatalogue::linkedDocumentsMarker);
}

} // namespace

QList<PendingPage> pendingPages(const CourseContentStorage &storage, qint64 courseId)
{
    QList<PendingPage> pending;
    for (const CanvasPage &page : storage.loadPages(courseId)) {
        if (!page.body || page.body->isEmpty())
            continue;
        auto links = LinkedFileResolver::findFileLinks(*page.body);
        if (links.isEmpty() || hasBlock(renderingPath(storage, courseId, page.url)))
            continue;
        pending.append(PendingPage{page, std::move(links)});
    }
    return pending;
}

QString enrichedText(const CanvasPage &page, const LinkedFileResolver::PageResult &result)
{
    const QString own = QStringLiteral("Page: ") + page.title + QStringLiteral("\n\n")
                        + MaterialCatalogue::stripHTML(page.body.value_or(QString()));
    return LinkedFileResolver::appendLinkedDocuments(own, result);
}

bool writeEnrichedText(const CourseContentStorage &storage, qint64 courseId, const QString &pageUrl,
                       const QString &text)
{
    if (!CourseContentStorage::storedName(pageUrl))
        return false;
    return AtomicFile::write(renderingPath(storage, courseId, pageUrl), text.toUtf8()).has_value();
}

} // namespace LinkedDocumentPass
