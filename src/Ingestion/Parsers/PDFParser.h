// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// The text layer of a PDF, page by page, tidied: words hyphenated across line ends are joined,
// ligatures spelt out, blanks collapsed, blank lines limited, pages separated by one empty line.
//
// Pages are read in reading order by poppler. A long document is shared among several threads,
// each with its own copy of the document (poppler's documents are not shared between threads);
// a cancelled parse stops between pages. A PDF whose pages hold no text at all (a scan) fails with
// `noTextLayer`.
class PDFParser : public ContentParser
{
public:
    PDFParser();
    // `maxWorkers` bounds the threads that read one document (0: as many as suit the machine).
    explicit PDFParser(int maxWorkers);
    using ContentParser::ContentParser;

    ParseResult parse(const QByteArray &data, const QString &filename) const override;
    ParseResult parseCancellable(const QByteArray &data, const QString &filename, std::stop_token stop) const override;

    static QString cleanText(const QString &text);

    // The number of pages, or nothing when the bytes are not a readable PDF.
    static std::optional<int> pageCount(const QByteArray &data);

private:
    int m_maxWorkers = 0;
};
