// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// The text layer of a PDF, page by page, tidied: words hyphenated across line ends are joined,
// blanks collapsed, blank lines limited, pages separated by one empty line.
class PDFParser : public ContentParser
{
public:
    PDFParser();
    using ContentParser::ContentParser;

    ParseResult parse(const QByteArray &data, const QString &filename) const override;

    static QString cleanText(const QString &text);

    // The number of pages, or nothing when the bytes are not a readable PDF.
    static std::optional<int> pageCount(const QByteArray &data);
};
