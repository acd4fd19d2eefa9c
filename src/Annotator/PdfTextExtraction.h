// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QPdfDocument;

// A document's text page by page, each contributing page after its marker line; pages without a
// usable text layer are rendered and read by text recognition. Blocking: run it on a worker
// thread. It opens its own copy of the document, so the screen's copy is never touched here.
namespace PdfTextExtraction {

// The long side of the image a page is rendered at for recognition (about 240 dpi for A4).
constexpr int recognitionLongSide = 2800;

// The image size for a page of `pagePointSize` (as displayed, a quarter-turned page already
// turned): aspect-correct, the longer side `recognitionLongSide` pixels.
QSize recognitionImageSize(QSizeF pagePointSize);

struct Options
{
    // Called before each page with its 1-based number and the page count (on the worker thread).
    std::function<void(int page, int pageCount)> progress;
    // Set to stop early; the result is then incomplete and must be dropped.
    std::shared_ptr<std::atomic_bool> cancelled;
    // Reads a rendered page; empty text when nothing was recognised. Default: Tesseract, one
    // engine for the whole document.
    std::function<QString(const QImage &page)> recognize;
};

// The marked-up text of `pdf`: for each contributing page a line break, "--- Page N ---", a line
// break and the page's text (its text layer with line ends made "\n", or the recognised text).
// Empty for a document that cannot be read or has no text at all.
QString extract(const QByteArray &pdf, const Options &options = {});

// One page's recognised text (render + recognise), for callers holding an open document.
QString recognizePage(QPdfDocument &document, int page, const std::function<QString(const QImage &)> &recognize);

} // namespace PdfTextExtraction
