// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringView>
#include <cstdint>

// The token estimate used for chunk sizes and the context budget: words times 1.3, truncated.
// A word is a maximal run of characters that are neither white space nor line breaks.
namespace TokenEstimate {

std::int64_t wordCount(QStringView text);
inline std::int64_t tokensForWords(std::int64_t words) { return std::int64_t(double(words) * 1.3); }
inline std::int64_t estimate(QStringView text) { return tokensForWords(wordCount(text)); }

} // namespace TokenEstimate
