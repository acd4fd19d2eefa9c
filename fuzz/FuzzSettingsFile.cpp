// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as "settings.json": the store reads the file when it is made, then every key is read
// back as every type (screens ask for a key's type and must get nothing, not a crash, when the
// file holds another), and text values go through the decimal reader used for expiry times.
#include "FuzzCheck.h"
#include "Platform/DefaultsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLogs();
    static const QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("settings.json"));
    const QByteArray input = Fuzz::bytes(data, size);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            std::abort();
    }

    const DefaultsStore store(path);
    const QStringList keys = store.keys();
    for (const QString &key : keys) {
        FUZZ_CHECK(store.contains(key));
        FUZZ_CHECK(store.json(key).has_value());
        (void)store.boolean(key);
        (void)store.integer(key);
        (void)store.number(key);
        (void)store.stringList(key);
        if (const auto text = store.string(key)) {
            if (const auto number = DefaultsStore::parseDecimal(*text)) {
                FUZZ_CHECK(std::isfinite(*number));
                // Expiry times are written back in the shortest form that reads the same.
                FUZZ_CHECK(DefaultsStore::parseDecimal(DefaultsStore::formatDecimal(*number)) == *number);
            }
        }
    }
    if (const auto number = DefaultsStore::parseDecimal(QString::fromUtf8(input)))
        FUZZ_CHECK(std::isfinite(*number));
    return 0;
}
