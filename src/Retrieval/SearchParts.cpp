// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/SearchParts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <latch>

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

} // namespace

std::size_t partCount(std::size_t rows, std::size_t threads)
{
    const std::size_t byRows = rows / minRowsPerPart;
    return std::max<std::size_t>(1, std::min({byRows, threads, maxParts}));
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
    const std::size_t parts = partCount(rows, std::size_t(std::max(1, QThread::idealThreadCount())));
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
