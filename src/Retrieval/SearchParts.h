// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Retrieval/VectorScoring.h"

#include <cstddef>
#include <functional>
#include <vector>

// Splits a large course's exact search over a few threads. One thread reads the matrix at less
// than the memory's speed, so a 100,000-row course scans about twice as fast in parts. Each part
// keeps its own best rows; the best of their union, in the search's order (score, then row), is
// exactly what one pass over all rows keeps.
namespace SearchParts {

// Rows below this are scanned by the calling thread alone: the hand-off would cost more than it saves.
inline constexpr std::size_t minRowsPerPart = 16384;
inline constexpr std::size_t maxParts = 4;

std::size_t partCount(std::size_t rows, std::size_t threads);

// `scanRows(begin, end)` returns the best `limit` hits of rows [begin, end), best first. The
// calling thread scans the first part itself.
std::vector<VectorScoring::Hit> scan(std::size_t rows, std::size_t limit,
                                     const std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)> &scanRows);

// The best `limit` hits of several parts' hits.
std::vector<VectorScoring::Hit> merge(std::vector<std::vector<VectorScoring::Hit>> parts, std::size_t limit);

} // namespace SearchParts
