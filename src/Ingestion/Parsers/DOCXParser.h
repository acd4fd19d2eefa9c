// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// Word documents: the body's text, its footnotes and endnotes, then the footers and headers that
// say something. A damaged part fails the whole document, naming the part.
class DOCXParser : public ContentParser
{
public:
    using ContentParser::ContentParser;
    ParseResult parse(const QByteArray &data, const QString &filename) const override;
};
