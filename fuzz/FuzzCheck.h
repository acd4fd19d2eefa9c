// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the targets share: a property check whose failure libFuzzer keeps as a crash (with the
// input that broke it), the input as Qt bytes, and quiet logs.
#include <QByteArray>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace Fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The parsers log what they skip; at millions of inputs that is only noise.
inline void quietLogs()
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
        return true;
    }();
    (void)quiet;
}

} // namespace Fuzz
