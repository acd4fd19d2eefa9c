// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/WordCount.h"

#include <QChar>

namespace WordCount {

std::int64_t of(QStringView text)
{
    // Every white-space character lies in the basic plane, so UTF-16 units can be tested alone.
    std::int64_t words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace WordCount
