// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/ParserError.h"

QString ParserError::message() const
{
    switch (kind) {
    case Kind::unsupportedFormat:
        return QStringLiteral("Unsupported format: ") + detail;
    case Kind::corruptedData:
        return QStringLiteral("Corrupted data: ") + detail;
    case Kind::zipExtractionFailed:
        return QStringLiteral("ZIP extraction failed: ") + detail;
    case Kind::xmlParsingFailed:
        return QStringLiteral("XML parsing failed: ") + detail;
    case Kind::emptyContent:
        return QStringLiteral("No text content extracted");
    case Kind::noTextLayer:
        return QStringLiteral("The PDF has no text layer: its pages are pictures only, as in a scan");
    case Kind::cancelled:
        return QStringLiteral("Reading the document was cancelled");
    }
    return {};
}
