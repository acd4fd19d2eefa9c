// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Retrieval/VectorScoring.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Splits a large course's exact search over a few threads when that pays. One thread reads the
// matrix at less than the memory's speed, so on a quiet machine a 100,000-row course scans about
// twice as fast in parts; on a busy one the parts wait for cores behind other work and the
// search's slow tail grows, so it is split only into as many parts as there are free cores. Each
// part keeps its own best rows; the best of their union, in the search's order (score, then row),
// is exactly what one pass over all rows keeps.
namespace SearchParts {

// Rows below this per part are scanned by the calling thread alone: the hand-off would cost more
// than it saves.
inline constexpr std::size_t minRowsPerPart = 16384;
inline constexpr std::size_t maxParts = 4;

// The machine at this moment: the cores this process may run on, and the threads running or
// ready to run besides the caller (on the whole machine, or that count's share of the cores when
// the process may use only some of them).
struct Load
{
    std::size_t cores = 1;
    std::size_t busyThreads = 0;
};
Load currentLoad();

// One part per `minRowsPerPart` rows, at most `maxParts`, and at most one more than the cores
// left free (the caller scans a part itself).
std::size_t partCount(std::size_t rows, const Load &load);

// `scanRows(begin, end)` returns the best `limit` hits of rows [begin, end), best first. The
// calling thread scans the first part itself; the number of parts comes from the load now.
std::vector<VectorScoring::Hit> scan(std::size_t rows, std::size_t limit,
                                     const std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)> &scanRows);
// The same in exactly `parts` parts.
std::vector<VectorScoring::Hit> scanInParts(std::size_t rows, std::size_t limit, std::size_t parts,
                                            const std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)> &scanRows);

// The best `limit` hits of several parts' hits.
std::vector<VectorScoring::Hit> merge(std::vector<std::vector<VectorScoring::Hit>> parts, std::size_t limit);

// For measurements: every scan in exactly this many parts (nothing: from the load again).
void fixPartCount(std::optional<std::size_t> parts);

} // namespace SearchParts
