// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PDFParser.h"

#include "Ingestion/Parsers/ParserLog.h"
#include "Platform/Graphemes.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <memory>

namespace {

// Each call owns its document (and the buffer it reads from), so parses may run on any thread.
struct OpenedPdf
{
    QBuffer buffer;
    QPdfDocument document;
};

std::unique_ptr<OpenedPdf> openPdf(const QByteArray &data)
{
    auto pdf = std::make_unique<OpenedPdf>();
    pdf->buffer.setData(data);
    if (!pdf->buffer.open(QIODevice::ReadOnly))
        return nullptr;
    pdf->document.load(&pdf->buffer);
    if (pdf->document.status() != QPdfDocument::Status::Ready || pdf->document.error() != QPdfDocument::Error::None)
        return nullptr;
    return pdf;
}

} // namespace

PDFParser::PDFParser()
    : ContentParser({QStringLiteral("pdf")}, {QStringLiteral("application/pdf")})
{
}

std::optional<int> PDFParser::pageCount(const QByteArray &data)
{
    auto pdf = openPdf(data);
    if (!pdf)
        return std::nullopt;
    return pdf->document.pageCount();
}

QString PDFParser::cleanText(const QString &text)
{
    static const QRegularExpression hyphenatedBreak(QStringLiteral("([a-z])-\\s*\\n\\s*([a-z])"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    QString result = text;
    result.replace(hyphenatedBreak, QStringLiteral("\\1\\2"));
    result.replace(blanks, QStringLiteral(" "));
    result.replace(manyBreaks, QStringLiteral("\n\n"));
    result.replace(u'\f', QStringLiteral("\n\n"));
    return result.trimmed();
}

ParseResult PDFParser::parse(const QByteArray &data, const QString &filename) const
{
    auto pdf = openPdf(data);
    if (!pdf)
        return std::unexpected(ParserError::corruptedData(QStringLiteral("Could not create PDFDocument from data")));
    const int pages = pdf->document.pageCount();
    if (pages < 1)
        return std::unexpected(ParserError::emptyContent());

    QStringList pageTexts;
    for (int page = 0; page < pages; ++page) {
        QString text = pdf->document.getAllText(page).text();
        // The PDF engine ends lines with "\r\n" (the tidying rules speak of "\n"), and it already
        // joins a word hyphenated at a line end, leaving U+FFFE where the hyphen was.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        text.remove(QChar(0xFFFE));
        if (text.trimmed().isEmpty())
            continue;
        pageTexts.append(cleanText(text));
    }

    const QString joined = pageTexts.join(QStringLiteral("\n\n"));
    if (joined.trimmed().isEmpty())
        return std::unexpected(ParserError::emptyContent());
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📄 [PDFParser] Extracted %1 chars from %2 pages of '%3'")
                                      .arg(Graphemes::count(joined))
                                      .arg(pages)
                                      .arg(filename);
    return joined;
}
