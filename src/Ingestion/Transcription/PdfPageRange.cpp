// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Transcription/PdfPageRange.h"

// Build against the std::shared_ptr form of qpdf's pointer type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace PdfPageRange {

QByteArray extract(const QByteArray &pdf, int first, int last)
{
    // qpdf reports damage by throwing; nothing of that leaves this function.
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        source.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
        // Resources and boxes that pages inherit from the page tree must travel with each page.
        source.pushInheritedAttributesToPage();
        const auto pages = QPDFPageDocumentHelper(source).getAllPages();

        QPDF target;
        target.emptyPDF();
        QPDFPageDocumentHelper targetPages(target);
        int copied = 0;
        for (int index = std::max(first, 0); index <= last && index < int(pages.size()); ++index) {
            targetPages.addPage(pages[size_t(index)], false);
            ++copied;
        }
        if (copied == 0)
            return {};

        QPDFWriter writer(target);
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace PdfPageRange
