// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/SearchParts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <latch>
#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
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

constexpr std::size_t fromLoad = 0;
std::atomic<std::size_t> fixedParts = fromLoad;

#ifdef __linux__
// The threads running or ready to run on the whole machine, the caller included: the fourth
// field of /proc/loadavg ("3/512"). Read without allocating: a search asks at every call.
std::optional<std::size_t> runnableThreads()
{
    const int file = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    char buffer[128];
    const ssize_t length = ::read(file, buffer, sizeof buffer - 1);
    ::close(file);
    if (length <= 0)
        return std::nullopt;
    buffer[length] = '\0';
    // Skip the three load averages.
    const char *at = buffer;
    for (int field = 0; field < 3; ++field) {
        while (*at && *at != ' ')
            ++at;
        while (*at == ' ')
            ++at;
    }
    char *end = nullptr;
    const unsigned long running = std::strtoul(at, &end, 10);
    if (end == at || *end != '/')
        return std::nullopt;
    return std::size_t(running);
}
#endif

} // namespace

Load currentLoad()
{
    Load load;
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    load.cores = sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::size_t(CPU_COUNT(&cores))
                                                                 : std::size_t(std::max(1, QThread::idealThreadCount()));
    // The count covers every core of the machine; a process held to some of them (as a timing run
    // may be) meets its share of that work.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (const auto running = runnableThreads(); running && *running > 1) {
        const std::size_t others = *running - 1;
        load.busyThreads = online > 0 && std::size_t(online) > load.cores
            ? (others * load.cores + std::size_t(online) - 1) / std::size_t(online)
            : others;
    }
#else
    load.cores = std::size_t(std::max(1, QThread::idealThreadCount()));
#endif
    load.cores = std::max<std::size_t>(1, load.cores);
    return load;
}

std::size_t partCount(std::size_t rows, const Load &load)
{
    const std::size_t byRows = rows / minRowsPerPart;
    const std::size_t freeCores = load.cores > load.busyThreads + 1 ? load.cores - load.busyThreads - 1 : 0;
    return std::max<std::size_t>(1, std::min({byRows, freeCores + 1, maxParts}));
}

void fixPartCount(std::optional<std::size_t> parts)
{
    fixedParts = parts ? std::max<std::size_t>(1, *parts) : fromLoad;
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

std::vector<VectorScoring::Hit> scan(std::size_t rows, std::size_t limit,
                                     const std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)> &scanRows)
{
    // A course too small to split never asks about the load.
    if (rows / minRowsPerPart <= 1 && fixedParts == fromLoad)
        return scanRows(0, rows);
    const std::size_t fixed = fixedParts;
    return scanInParts(rows, limit, fixed != fromLoad ? fixed : partCount(rows, currentLoad()), scanRows);
}

std::vector<VectorScoring::Hit> scanInParts(std::size_t rows, std::size_t limit, std::size_t parts,
                                            const std::function<std::vector<VectorScoring::Hit>(std::size_t, std::size_t)> &scanRows)
{
    parts = std::min(parts, std::max<std::size_t>(1, rows / 64));
    if (parts <= 1 || limit == 0)
        return scanRows(0, rows);

    // Part boundaries on whole blocks of 64 rows keep each part's reads aligned.
    const auto boundary = [&](std::size_t part) { return std::min(rows, (rows * part / parts + 63) / 64 * 64); };
    std::vector<std::vector<VectorScoring::Hit>> results(parts);
    std::latch done(std::ptrdiff_t(parts - 1));
    for (std::size_t part = 1; part < parts; ++part) {
        searchPool().start([&, part] {
            results[part] = scanRows(boundary(part), boundary(part + 1));
            done.count_down();
        });
    }
    results[0] = scanRows(0, boundary(1));
    done.wait();
    return merge(std::move(results), limit);
}

} // namespace SearchParts
