// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as an Office archive: the reader must neither crash nor allocate past its caps.
#include "Ingestion/Zip/ZipReader.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    ZipReader::extractXMLFiles(bytes, QStringLiteral("word/"));
    ZipReader::inflateRaw(QByteArrayView(bytes), 1 << 20);
    return 0;
}
