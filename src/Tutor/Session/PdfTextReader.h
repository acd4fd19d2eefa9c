// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/TextRecognition.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <optional>

// The tutor's PDF reader: every page read from its text layer (QtPdf) and, rendered, by text
// recognition (Tesseract), the two readings then judged and combined by PdfReadings. All of it
// runs on worker threads: the pages are recognised in parallel, each worker with its own engine
// and its own copy of the document, so the window never waits on a scan.
namespace PdfTextReader {

inline constexpr int pageLimit = 50;             // pages examined by either reading
inline constexpr double renderScale = 3.0;       // render at three times the page's point size
inline constexpr qint64 maxRenderPixels = 25'000'000; // a poster-sized page is scaled down to this

// One recognised box in normalised page coordinates (0..1 from the top-left corner).
struct TextBox
{
    QString text;
    QRectF box;
};

// Boxes whose vertical centres lie within this of the previous box of a line share the line.
inline constexpr double sameLineTolerance = 0.02;

// The boxes as lines of text, top to bottom, each line's boxes left to right joined by blanks.
// Lines are formed first (boxes by vertical centre, a new line where the next centre is more
// than the tolerance below the previous one) and only then ordered, so the order is well defined
// even where boxes chain within the tolerance of each other.
QStringList readingOrderLines(QList<TextBox> boxes);

// One page's recognised text in reading order, lines joined by line feeds, trimmed.
QString recognisedPageText(const TextRecognition::Result &result);

// The render size of a page of `pagePoints`: three times its point size, scaled down
// (proportions kept) so that it has at most `maxRenderPixels`; empty when a side is below 1.
QSize renderSize(QSizeF pagePoints);

struct Readings
{
    int pageCount = 0;
    QStringList textLayer;   // one entry per examined page
    QStringList recognition; // one entry per examined page; empty entries where nothing was read
};

// Both readings of a PDF, recognition spread over `workers` threads (0: one per core). Nothing
// when the bytes are not a PDF with pages. Awaited on the main thread; the work runs elsewhere.
QCoro::Task<std::optional<Readings>> readPages(QByteArray bytes, QString fileName, int workers = 0);

// The reader's result (PdfReadings::combine of both readings): at most 30,000 characters, or
// nothing when neither reading found more than 50 characters. `courseName` (may be empty) is
// named in the note of a merged reading.
QCoro::Task<std::optional<QString>> readPdf(QByteArray bytes, QString fileName, QString courseName = {});

} // namespace PdfTextReader
