// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Retrieval/VectorScoring.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

// Splits a large course's exact search over a few threads when that pays. One thread reads the
// matrix at less than the memory's speed, so on a quiet machine a 100,000-row course scans about
// twice as fast in parts; on a busy one the parts may wait for cores behind other work, or win
// because several threads get several shares of the processors. Which way is faster is not
// guessed from the load: the search times its own scans, both ways, and takes the faster. Each
// part keeps its own best rows; the best of their union, in the search's order (score, then row),
// is exactly what one pass over all rows keeps.
namespace SearchParts {

// Rows below this per part are scanned by the calling thread alone: the hand-off would cost more
// than it saves.
inline constexpr std::size_t minRowsPerPart = 16384;
inline constexpr std::size_t maxParts = 4;

// The parts a split of `rows` uses: one per `minRowsPerPart` rows, at most `maxParts` and at most
// the cores the process may run on. 1: the course is never split.
std::size_t splitParts(std::size_t rows, std::size_t cores);

// The running times of one-pass and split scans, per size of course (a power of two of rows),
// from the searches themselves. A size not yet measured both ways tries each in turn; after
// that the faster of the two is taken, and every `exploreEvery`-th scan takes the other one so a
// change in the machine's load is noticed. Thread-safe.
class SplitTimings
{
public:
    static constexpr int warmUpScans = 2;     // of each way before comparing
    static constexpr int exploreEvery = 16;   // scans of a size between two of the slower way
    static constexpr double newWeight = 0.25; // of a scan's time in the running measure

    // Whether the next scan of `rows` rows is split (only asked for a course that can be split).
    bool chooseSplit(std::size_t rows);
    // How long a scan of `rows` rows took, split or in one pass.
    void record(std::size_t rows, bool split, std::chrono::nanoseconds took);

    static SplitTimings &shared();

private:
    struct Way
    {
        int scans = 0;
        double nanosecondsPerRow = 0.0;
    };
    struct Size
    {
        Way onePass;
        Way split;
        int sinceOther = 0; // scans since the slower way was last tried
    };
    static constexpr std::size_t sizeClasses = 64;
    std::mutex m_mutex;
    std::array<Size, sizeClasses> m_sizes{};
};

using ScanRows = std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)>;

// `scanRows(begin, end)` returns the best `limit` hits of rows [begin, end), best first. A course
// too small to split is scanned by the caller alone; a larger one in one pass or in parts as its
// timings say, the time recorded.
std::vector<VectorScoring::Hit> scan(std::size_t rows, std::size_t limit, const ScanRows &scanRows);
// The same in exactly `parts` parts on `pool` (the search's own when none). The caller scans the
// first part and then every part no pool thread has started yet, so a search never waits for a
// busy pool (or for its own thread, when it runs on that pool): only for parts already running.
std::vector<VectorScoring::Hit> scanInParts(std::size_t rows, std::size_t limit, std::size_t parts,
                                            const ScanRows &scanRows, QThreadPool *pool = nullptr);

// The best `limit` hits of several parts' hits.
std::vector<VectorScoring::Hit> merge(std::vector<std::vector<VectorScoring::Hit>> parts, std::size_t limit);

// For measurements: every scan in exactly this many parts (nothing: from the timings again).
void fixPartCount(std::optional<std::size_t> parts);

} // namespace SearchParts
