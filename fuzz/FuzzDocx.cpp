// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a Word document.
#include "Ingestion/Parsers/DOCXParser.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DOCXParser parser({QStringLiteral("docx")}, {});
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
        return true;
    }();
    (void)quiet;
    (void)parser.parse(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)),
                       QStringLiteral("fuzz.docx"));
    return 0;
}
