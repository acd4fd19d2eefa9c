// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/SearchParts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#ifdef __linux__
#include <sched.h>
#endif

namespace SearchParts {

namespace {

// A pool of its own: the global pool may be busy with long reads (recognition, course loads),
// and a search must not queue behind them.
QThreadPool &searchPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(int(maxParts) - 1);
        created->setExpiryTimeout(30'000);
        return created;
    }();
    return *pool;
}

constexpr std::size_t fromTimings = 0;
std::atomic<std::size_t> fixedParts = fromTimings;

// The cores this process may run on (a timing run may hold it to some of them).
std::size_t usableCores()
{
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
#endif
    return std::size_t(std::max(1, QThread::idealThreadCount()));
}

// What a split scan's parts share. A part is scanned by whoever claims it first: a pool thread,
// or the caller once its own part is done. A pool task that starts after the caller has claimed
// its part touches nothing but this state, which it keeps alive.
struct Split
{
    Split(std::size_t parts, const ScanRows &scanRows) : claimed(parts), results(parts), scanRows(&scanRows) {}
    std::vector<std::atomic<bool>> claimed;
    std::vector<std::vector<VectorScoring::Hit>> results;
    const ScanRows *scanRows; // valid while a claimed part runs: the caller waits for those
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t doneByPool = 0;
};

} // namespace

std::size_t splitParts(std::size_t rows, std::size_t cores)
{
    return std::max<std::size_t>(1, std::min({rows / minRowsPerPart, maxParts, cores}));
}

SplitTimings &SplitTimings::shared()
{
    static SplitTimings timings;
    return timings;
}

bool SplitTimings::chooseSplit(std::size_t rows)
{
    std::lock_guard lock(m_mutex);
    Size &size = m_sizes[std::min<std::size_t>(std::bit_width(rows), sizeClasses - 1)];
    if (size.onePass.scans < warmUpScans || size.split.scans < warmUpScans)
        return size.split.scans < size.onePass.scans; // in turn, one pass first
    const bool splitIsFaster = size.split.nanosecondsPerRow < size.onePass.nanosecondsPerRow;
    if (++size.sinceOther >= exploreEvery) {
        size.sinceOther = 0;
        return !splitIsFaster;
    }
    return splitIsFaster;
}

void SplitTimings::record(std::size_t rows, bool split, std::chrono::nanoseconds took)
{
    if (rows == 0)
        return;
    const double perRow = double(took.count()) / double(rows);
    std::lock_guard lock(m_mutex);
    Size &size = m_sizes[std::min<std::size_t>(std::bit_width(rows), sizeClasses - 1)];
    Way &way = split ? size.split : size.onePass;
    way.nanosecondsPerRow = way.scans == 0 ? perRow : way.nanosecondsPerRow + newWeight * (perRow - way.nanosecondsPerRow);
    way.scans = std::min(way.scans + 1, warmUpScans);
}

void fixPartCount(std::optional<std::size_t> parts)
{
    fixedParts = parts ? std::max<std::size_t>(1, *parts) : fromTimings;
}

std::vector<VectorScoring::Hit> merge(std::vector<std::vector<VectorScoring::Hit>> parts, std::size_t limit)
{
    std::vector<VectorScoring::Hit> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    const std::size_t count = std::min(all.size(), limit);
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(count), all.end(), VectorScoring::outranks);
    all.resize(count);
    return all;
}

std::vector<VectorScoring::Hit> scan(std::size_t rows, std::size_t limit, const ScanRows &scanRows)
{
    if (const std::size_t fixed = fixedParts; fixed != fromTimings)
        return scanInParts(rows, limit, fixed, scanRows);
    // A course too small to split is neither timed nor split.
    if (rows / minRowsPerPart <= 1)
        return scanRows(0, rows);
    const std::size_t parts = splitParts(rows, usableCores());
    if (parts <= 1)
        return scanRows(0, rows);
    SplitTimings &timings = SplitTimings::shared();
    const bool split = timings.chooseSplit(rows);
    const auto start = std::chrono::steady_clock::now();
    std::vector<VectorScoring::Hit> hits = split ? scanInParts(rows, limit, parts, scanRows) : scanRows(0, rows);
    timings.record(rows, split, std::chrono::steady_clock::now() - start);
    return hits;
}

std::vector<VectorScoring::Hit> scanInParts(std::size_t rows, std::size_t limit, std::size_t parts,
                                            const ScanRows &scanRows, QThreadPool *pool)
{
    parts = std::min(parts, std::max<std::size_t>(1, rows / 64));
    if (parts <= 1 || limit == 0)
        return scanRows(0, rows);

    // Part boundaries on whole blocks of 64 rows keep each part's reads aligned.
    const auto boundary = [rows, parts](std::size_t part) {
        return std::min(rows, (rows * part / parts + 63) / 64 * 64);
    };
    auto split = std::make_shared<Split>(parts, scanRows);
    QThreadPool &helpers = pool ? *pool : searchPool();
    for (std::size_t part = 1; part < parts; ++part) {
        helpers.start([split, part, begin = boundary(part), end = boundary(part + 1)] {
            if (split->claimed[part].exchange(true))
                return; // the caller scanned it
            split->results[part] = (*split->scanRows)(begin, end);
            std::lock_guard lock(split->mutex);
            ++split->doneByPool;
            split->finished.notify_one();
        });
    }
    split->results[0] = scanRows(0, boundary(1));
    // The parts no pool thread has started: the last ones first, as the pool starts them in order.
    std::size_t takenByPool = 0;
    for (std::size_t part = parts - 1; part >= 1; --part) {
        if (split->claimed[part].exchange(true))
            ++takenByPool;
        else
            split->results[part] = scanRows(boundary(part), boundary(part + 1));
    }
    std::unique_lock lock(split->mutex);
    split->finished.wait(lock, [&] { return split->doneByPool == takenByPool; });
    return merge(std::move(split->results), limit);
}

} // namespace SearchParts
