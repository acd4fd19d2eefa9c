// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// Plain-text formats (source code, Markdown, CSV, JSON, RTF...): the decoded text as it stands
// (UTF-8 or UTF-16 by their byte-order marks, UTF-8, else Windows-1252; line breaks as "\n"),
// RTF with its control words stripped.
class PlainTextParser : public ContentParser
{
public:
    using ContentParser::ContentParser;

    ParseResult parse(const QByteArray &data, const QString &filename) const override;

    static QString stripRTF(const QString &text);
};
