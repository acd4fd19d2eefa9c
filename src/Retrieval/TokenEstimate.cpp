// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/TokenEstimate.h"

#include <QChar>

namespace TokenEstimate {

std::int64_t wordCount(QStringView text)
{
    std::int64_t words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        // isSpace covers the white-space categories plus U+0009..U+000D and U+0085, so every
        // line break (U+2028 and U+2029 are separators too) ends a word.
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

} // namespace TokenEstimate
