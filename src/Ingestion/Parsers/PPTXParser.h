// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

// PowerPoint presentations: each slide's text under "--- Slide N ---" in the presentation's
// order, each followed by its own speaker notes. A damaged part fails the whole presentation,
// naming the part. A file cut short (or with a damaged directory) is read only when every slide
// and note the presentation points to came through; the log then says it was cut.
class PPTXParser : public ContentParser
{
public:
    using ContentParser::ContentParser;
    ParseResult parse(const QByteArray &data, const QString &filename) const override;

    // The digits of the entry's last path component read as one number ("slide12.xml" → 12);
    // 0 when there are none or they do not fit.
    static qint64 slideNumber(const QString &entryName);
};
