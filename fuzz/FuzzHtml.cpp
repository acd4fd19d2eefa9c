// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as an HTML file or Canvas HTML body.
#include "Ingestion/Parsers/HTMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const HTMLParser parser({QStringLiteral("html")}, {});
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)parser.parse(bytes, QStringLiteral("fuzz.html"));
    (void)HTMLParser::decodeHTMLEntities(QString::fromUtf8(bytes));
    return 0;
}
