// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a PowerPoint presentation.
#include "Ingestion/Parsers/PPTXParser.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const PPTXParser parser({QStringLiteral("pptx")}, {});
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
        return true;
    }();
    (void)quiet;
    (void)parser.parse(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)),
                       QStringLiteral("fuzz.pptx"));
    return 0;
}
