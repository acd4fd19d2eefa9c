// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <expected>

class QPdfDocument;

// The two exports of a run: the Markdown report and the PDF with the notes on its pages.
namespace AnnotationExport {

// "<fileName>_annotations.md" and "<fileName>_annotated.pdf"
QString markdownFileName(const QString &fileName);
QString annotatedPdfFileName(const QString &fileName);

// The report: title, who wrote the notes (the AI model, by name), style, date, then each note
// with its type, page, passage and text. Fields are written as they are.
QString markdownReport(const QString &fileName, const QString &model, AnnotationStyle style,
                       const QList<AIAnnotation> &annotations, const QString &dateText);
// The date line's text: the locale's short date and time.
QString reportDateText(const QDateTime &when);

// Where a note's passage is in a document, in QtPdf's page coordinates (points from the top-left
// of the page as displayed).
struct PassageLocation
{
    int page = 0;              // 0-based
    QList<QRectF> rectangles;  // one per line of the passage; empty when it was not found
    bool found() const { return !rectangles.isEmpty(); }
};

// The page numbers a hint names ("Page 2", "Page 2-Page 3"), 0-based and within the document;
// page 0 alone when it names none.
QList<int> hintedPages(const QString &pageHint, int pageCount);
// Searches the hinted pages, in order, with QtPdf's search; the first hinted page when the
// passage is not found there.
PassageLocation locatePassage(QPdfDocument &document, const AIAnnotation &annotation);

enum class AnnotatedPdfError {
    unreadable, // the source document could not be read again
};

// The line the annotated PDF shows on its first page, naming the model that wrote the notes.
QString aiNotice(const QString &model);

// A copy of `source` with every note added to its page: a highlight over the passage carrying the
// note as its text, or a text note at the top of the page when the passage is not found. The
// first page also says, visibly and in print, that the notes are AI-written and by which model;
// the rest of the page contents is copied unchanged. Blocking (search and rewrite): run it on a
// worker thread.
std::expected<QByteArray, AnnotatedPdfError> annotatedPdf(const QByteArray &source,
                                                          const QList<AIAnnotation> &annotations, const QString &model,
                                                          const QDateTime &when);

} // namespace AnnotationExport
