// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// HTML files and every Canvas HTML body: tags become line breaks or vanish (scripts, styles,
// templates and the head with their contents), images give their alternative text or equation
// source, entities are decoded once, white space is tidied.
class HTMLParser : public ContentParser
{
public:
    using ContentParser::ContentParser;

    ParseResult parse(const QByteArray &data, const QString &filename) const override;

    static ParseResult extractText(const QString &html);
    static QString decodeHTMLEntities(const QString &text);
};
