// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationExport.h"

#include "Platform/TimeText.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QRegularExpression>

// Build against the std::shared_ptr form of qpdf's pointer type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace AnnotationExport {

QString markdownFileName(const QString &fileName)
{
    return fileName + QStringLiteral("_annotations.md");
}

QString annotatedPdfFileName(const QString &fileName)
{
    return fileName + QStringLiteral("_annotated.pdf");
}

QString reportDateText(const QDateTime &when)
{
    return TimeText::dateAndTime(when.toLocalTime());
}

QString markdownReport(const QString &fileName, const QString &model, AnnotationStyle style,
                       const QList<AIAnnotation> &annotations, const QString &dateText)
{
    QString report;
    report += QStringLiteral("# Annotations: ") + fileName + QStringLiteral("\n\n");
    report += QStringLiteral("Notes written by AI model: ") + model + QStringLiteral("\n");
    report += QStringLiteral("Style: ") + AnnotationStyles::displayName(style) + u'\n';
    report += QStringLiteral("Generated: ") + dateText + QStringLiteral("\n\n---\n\n");
    for (const AIAnnotation &annotation : annotations) {
        report += QStringLiteral("### [") + AnnotationTypes::label(annotation.type).toUpper() + QStringLiteral("] ")
            + annotation.pageHint + u'\n';
        report += QStringLiteral("> \"") + annotation.highlight + QStringLiteral("\"\n\n");
        report += annotation.note + QStringLiteral("\n\n");
        report += QStringLiteral("---\n\n");
    }
    return report;
}

QList<int> hintedPages(const QString &pageHint, int pageCount)
{
    static const QRegularExpression pageNumber(QStringLiteral("Page ([0-9]{1,9})"));
    QList<int> pages;
    auto matches = pageNumber.globalMatch(pageHint);
    while (matches.hasNext()) {
        const int page = matches.next().captured(1).toInt() - 1;
        if (page >= 0 && page < pageCount && !pages.contains(page))
            pages.append(page);
    }
    if (pages.isEmpty() && pageCount > 0)
        pages.append(0);
    return pages;
}

PassageLocation locatePassage(QPdfDocument &document, const AIAnnotation &annotation)
{
    const QList<int> pages = hintedPages(annotation.pageHint, document.pageCount());
    PassageLocation location{pages.value(0, 0), {}};
    const QString passage = annotation.highlight.simplified();
    if (passage.isEmpty())
        return location;
    QPdfSearchModel search;
    search.setDocument(&document);
    search.setSearchString(passage);
    for (const int page : pages) {
        const QList<QPdfLink> results = search.resultsOnPage(page);
        if (!results.isEmpty()) {
            location.page = page;
            location.rectangles = results.first().rectangles();
            return location;
        }
    }
    return location;
}

namespace {

using Handle = QPDFObjectHandle;

Handle realArray(std::initializer_list<double> values)
{
    Handle array = Handle::newArray();
    for (const double value : values)
        array.appendItem(Handle::newReal(value, 3));
    return array;
}

Handle colorArray(const QColor &color)
{
    return realArray({color.redF(), color.greenF(), color.blueF()});
}

std::string pdfDate(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

// A form XObject of `box` (user space) drawing `content`.
Handle appearance(QPDF &pdf, const QRectF &box, const std::string &content, Handle resources)
{
    Handle stream = Handle::newStream(&pdf, content);
    Handle dict = stream.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Form"));
    dict.replaceKey("/BBox", realArray({box.left(), box.top(), box.right(), box.bottom()}));
    dict.replaceKey("/Resources", resources);
    Handle ap = Handle::newDictionary();
    ap.replaceKey("/N", stream);
    return ap;
}

std::string number(double value)
{
    return QString::number(value, 'f', 3).toStdString();
}

std::string fillColor(const QColor &color)
{
    return number(color.redF()) + " " + number(color.greenF()) + " " + number(color.blueF()) + " rg\n";
}

// Fields every note carries: its text, that the AI wrote it, when, and a name of its own.
void describe(Handle &annot, const AIAnnotation &annotation, const std::string &author, const QDateTime &when)
{
    annot.replaceKey("/Type", Handle::newName("/Annot"));
    annot.replaceKey("/Contents", Handle::newUnicodeString(annotation.note.toStdString()));
    annot.replaceKey("/T", Handle::newUnicodeString(author));
    annot.replaceKey("/Subj", Handle::newUnicodeString(AnnotationTypes::label(annotation.type).toStdString()));
    annot.replaceKey("/NM", Handle::newUnicodeString(annotation.id.toString(QUuid::WithoutBraces).toStdString()));
    annot.replaceKey("/M", Handle::newString(pdfDate(when)));
    annot.replaceKey("/C", colorArray(AnnotationTypes::color(annotation.type)));
}

// A highlight over the passage's lines. QtPdf reports each line as a rectangle in points from
// the top of the page as displayed, computed as (page height − top); undoing that gives the
// page's own user space, whatever its rotation.
Handle highlight(QPDF &pdf, const AIAnnotation &annotation, const QList<QRectF> &lines, double pageHeight,
                 const std::string &author, const QDateTime &when)
{
    QRectF bounds;
    Handle quads = Handle::newArray();
    std::string content = "/GS0 gs\n" + fillColor(AnnotationTypes::color(annotation.type));
    for (const QRectF &line : lines) {
        const double left = line.left();
        const double right = line.right();
        const double top = pageHeight - line.top();
        const double bottom = top - line.height();
        for (const double value : {left, top, right, top, left, bottom, right, bottom})
            quads.appendItem(Handle::newReal(value, 3));
        const QRectF user(QPointF(left, bottom), QPointF(right, top));
        bounds = bounds.isNull() ? user : bounds.united(user);
        content += number(left) + " " + number(bottom) + " " + number(right - left) + " " + number(top - bottom)
            + " re f\n";
    }

    Handle annot = Handle::newDictionary();
    describe(annot, annotation, author, when);
    annot.replaceKey("/Subtype", Handle::newName("/Highlight"));
    annot.replaceKey("/Rect", realArray({bounds.left(), bounds.top(), bounds.right(), bounds.bottom()}));
    annot.replaceKey("/QuadPoints", quads);
    annot.replaceKey("/F", Handle::newInteger(4)); // print

    Handle multiply = Handle::parse("<< /Type /ExtGState /BM /Multiply /ca 1 /CA 1 >>");
    Handle states = Handle::newDictionary();
    states.replaceKey("/GS0", multiply);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/ExtGState", states);
    annot.replaceKey("/AP", appearance(pdf, bounds, content, resources));
    return pdf.makeIndirectObject(annot);
}

// A note icon near the top-left corner of the page as displayed.
Handle textNote(QPDF &pdf, const AIAnnotation &annotation, QPDFPageObjectHelper &page, const std::string &author,
                const QDateTime &when)
{
    const QPDFObjectHandle::Rectangle box = page.getCropBox(true).getArrayAsRectangle();
    const int rotation = ((page.getAttribute("/Rotate", false).isInteger()
                               ? int(page.getAttribute("/Rotate", false).getIntValue())
                               : 0) % 360 + 360) % 360;
    constexpr double inset = 8;
    constexpr double size = 20;
    double x = box.llx + inset;
    double y = box.ury - inset - size;
    if (rotation == 90) {
        y = box.lly + inset;
    } else if (rotation == 180) {
        x = box.urx - inset - size;
        y = box.lly + inset;
    } else if (rotation == 270) {
        x = box.urx - inset - size;
    }
    const QRectF rect(x, y, size, size);

    Handle annot = Handle::newDictionary();
    describe(annot, annotation, author, when);
    annot.replaceKey("/Subtype", Handle::newName("/Text"));
    annot.replaceKey("/Name", Handle::newName("/Comment"));
    annot.replaceKey("/Open", Handle::newBool(false));
    annot.replaceKey("/Rect", realArray({rect.left(), rect.top(), rect.right(), rect.bottom()}));
    annot.replaceKey("/F", Handle::newInteger(4 | 8 | 16)); // print, no zoom, no rotate

    const std::string content = fillColor(AnnotationTypes::color(annotation.type)) + "0.2 0.2 0.2 RG 1 w\n"
        + number(x + 0.5) + " " + number(y + 0.5) + " " + number(size - 1) + " " + number(size - 1) + " re B\n"
        + "0.2 0.2 0.2 rg\n" + number(x + 5) + " " + number(y + 12) + " 10 1.5 re f\n" + number(x + 5) + " "
        + number(y + 8) + " 10 1.5 re f\n" + number(x + 5) + " " + number(y + 4) + " 6 1.5 re f\n";
    annot.replaceKey("/AP", appearance(pdf, rect, content, Handle::newDictionary()));
    return pdf.makeIndirectObject(annot);
}

// Text for a PDF string in the standard fonts' encoding: printable Latin-1 as it is, "(", ")"
// and "\\" escaped, anything else as "?".
std::string pdfText(const QString &text)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'(' || u == u')' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u >= 0xA0 && u <= 0xFF) {
            out += char(u);
        } else {
            out += '?';
        }
    }
    return out;
}

// Draws the notice in a band across the top of the first page's visible area, above what the
// page shows, in the page's upright orientation. The page's own drawing is wrapped in q/Q so its
// state cannot leak into the band.
void stampNotice(QPDF &pdf, QPDFPageObjectHelper &page, const QString &notice)
{
    const QPDFObjectHandle::Rectangle box = page.getCropBox(true).getArrayAsRectangle();
    const int rotation = ((page.getAttribute("/Rotate", false).isInteger()
                               ? int(page.getAttribute("/Rotate", false).getIntValue())
                               : 0) % 360 + 360) % 360;
    const double width = box.urx - box.llx;
    const double height = box.ury - box.lly;
    // The band runs along the edge that is on top when the page is shown with its rotation.
    const bool sideways = rotation == 90 || rotation == 270;
    const double length = sideways ? height : width;
    constexpr double band = 16;
    constexpr double fontSize = 7.5;
    std::string transform;
    switch (rotation) {
    case 90: // shown top = the page's left edge
        transform = "0 1 -1 0 " + number(box.llx + band) + " " + number(box.lly) + " cm\n";
        break;
    case 180:
        transform = "-1 0 0 -1 " + number(box.urx) + " " + number(box.lly + band) + " cm\n";
        break;
    case 270:
        transform = "0 -1 1 0 " + number(box.urx - band) + " " + number(box.ury) + " cm\n";
        break;
    default:
        transform = "1 0 0 1 " + number(box.llx) + " " + number(box.ury - band) + " cm\n";
        break;
    }
    const std::string content = "Q\nq\n" + transform + "1 0.96 0.78 rg\n0 0 " + number(length) + " " + number(band)
        + " re f\n0.15 0.15 0.15 rg\nBT\n/VmpNotice " + number(fontSize) + " Tf\n6 " + number((band - fontSize) / 2 + 1)
        + " Td\n(" + pdfText(notice) + ") Tj\nET\nQ\n";

    Handle font = Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    Handle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = Handle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    Handle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
        fonts = Handle::newDictionary();
        resources.replaceKey("/Font", fonts);
    } else if (fonts.isIndirect()) {
        fonts = fonts.shallowCopy();
        resources.replaceKey("/Font", fonts);
    }
    fonts.replaceKey("/VmpNotice", pdf.makeIndirectObject(font));
    page.addPageContents(Handle::newStream(&pdf, "q\n"), true);
    page.addPageContents(Handle::newStream(&pdf, content), false);
}

} // namespace

QString aiNotice(const QString &model)
{
    return QStringLiteral("AI-written notes: the highlights and notes in this PDF were written by the AI model ")
        + model + QStringLiteral(" (Vemparisto), not by the reader.");
}

std::expected<QByteArray, AnnotatedPdfError> annotatedPdf(const QByteArray &source,
                                                          const QList<AIAnnotation> &annotations, const QString &model,
                                                          const QDateTime &when)
{
    QBuffer buffer;
    buffer.setData(source);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::unexpected(AnnotatedPdfError::unreadable);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return std::unexpected(AnnotatedPdfError::unreadable);

    QList<PassageLocation> locations;
    QList<double> pageHeights;
    for (int page = 0; page < document.pageCount(); ++page)
        pageHeights.append(document.pagePointSize(page).height());
    for (const AIAnnotation &annotation : annotations)
        locations.append(locatePassage(document, annotation));

    const std::string author = "Vemparisto AI (" + model.toStdString() + ")";
    // qpdf reports damage by throwing; nothing of that leaves this function.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("document.pdf", source.constData(), size_t(source.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (qsizetype i = 0; i < annotations.size(); ++i) {
            const PassageLocation &location = locations.at(i);
            if (location.page < 0 || size_t(location.page) >= pages.size())
                continue;
            QPDFPageObjectHelper &page = pages[size_t(location.page)];
            Handle pageObject = page.getObjectHandle();
            Handle annots = pageObject.getKey("/Annots");
            if (!annots.isArray()) {
                annots = pdf.makeIndirectObject(Handle::newArray());
                pageObject.replaceKey("/Annots", annots);
            }
            Handle annot = location.found()
                ? highlight(pdf, annotations.at(i), location.rectangles, pageHeights.value(location.page), author, when)
                : textNote(pdf, annotations.at(i), page, author, when);
            annot.replaceKey("/P", pageObject);
            annots.appendItem(annot);
        }
        if (!pages.empty())
            stampNotice(pdf, pages.front(), aiNotice(model));

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        const auto output = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(output->getBuffer()), qsizetype(output->getSize()));
    } catch (const std::exception &) {
        return std::unexpected(AnnotatedPdfError::unreadable);
    }
}

} // namespace AnnotationExport
