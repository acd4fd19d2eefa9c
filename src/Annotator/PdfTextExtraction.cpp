// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/PdfTextExtraction.h"

#include "Annotator/AnnotationChunking.h"
#include "Platform/Log.h"
#include "Platform/TextRecognition.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>

#include <cmath>

VEMPARISTO_LOG_CATEGORY(lcExtraction, "com.vemparisto.canvas", "PDFAnnotator")

namespace PdfTextExtraction {

namespace {

// The page's text layer with the engine's line ends ("\r\n") made "\n" and the mark it leaves
// where a word was hyphenated at a line end removed; otherwise as the page gives it.
QString textLayer(QPdfDocument &document, int page)
{
    QString text = document.getAllText(page).text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.remove(QChar(0xFFFE));
    return text;
}

std::function<QString(const QImage &)> tesseractReader()
{
    // The engine loads on first use: a document with a text layer on every page never needs it.
    auto recognizer = std::make_shared<std::unique_ptr<TextRecognizer>>();
    auto unavailable = std::make_shared<bool>(false);
    return [recognizer, unavailable](const QImage &image) -> QString {
        if (*unavailable)
            return {};
        if (!*recognizer) {
            auto created = TextRecognizer::create();
            if (!created) {
                *unavailable = true;
                return {};
            }
            *recognizer = std::move(*created);
        }
        const auto result = (*recognizer)->recognize(image);
        return result ? result->text() : QString();
    };
}

} // namespace

QSize recognitionImageSize(QSizeF pagePointSize)
{
    const double width = std::max(pagePointSize.width(), 1.0);
    const double height = std::max(pagePointSize.height(), 1.0);
    const double scale = recognitionLongSide / std::max(width, height);
    return QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
}

QString recognizePage(QPdfDocument &document, int page, const std::function<QString(const QImage &)> &recognize)
{
    // QtPdf draws the page as displayed (a /Rotate page comes out upright) and stretches it to
    // the size asked for, so the size keeps the displayed page's proportions.
    const QSize size = recognitionImageSize(document.pagePointSize(page));
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
    const QImage image = document.render(page, size, options);
    if (image.isNull())
        return {};
    return recognize(image);
}

QString extract(const QByteArray &pdf, const Options &options)
{
    QBuffer buffer;
    buffer.setData(pdf);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return {};

    const auto recognize = options.recognize ? options.recognize : tesseractReader();
    const int pageCount = document.pageCount();
    QString text;
    int recognised = 0;
    for (int page = 0; page < pageCount; ++page) {
        if (options.cancelled && options.cancelled->load())
            return {};
        if (options.progress)
            options.progress(page + 1, pageCount);
        QString pageText = textLayer(document, page);
        if (pageText.trimmed().isEmpty()) {
            pageText = recognizePage(document, page, recognize);
            ++recognised;
            if (pageText.isEmpty())
                continue;
        }
        text += u'\n' + AnnotationChunking::pageMarker(page + 1) + u'\n' + pageText;
    }
    qCInfo(lcExtraction).noquote() << QStringLiteral("📄 [PDFAnnotator] Extracted %1 pages (%2 recognised from images)")
                                          .arg(pageCount)
                                          .arg(recognised);
    return text;
}

} // namespace PdfTextExtraction
