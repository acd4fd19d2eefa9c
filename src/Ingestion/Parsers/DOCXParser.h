// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// Word documents: the body's text, its footnotes and endnotes, then the footers and headers that
// say something. A damaged part fails the whole document, naming the part. A file cut short (or
// with a damaged directory) is read only when the body and every note, header and footer its
// relationships name came through; the log then says it was cut.
class DOCXParser : public ContentParser
{
public:
    using ContentParser::ContentParser;
    ParseResult parse(const QByteArray &data, const QString &filename) const override;
};
