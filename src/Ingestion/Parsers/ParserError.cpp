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
    }
    return {};
}
