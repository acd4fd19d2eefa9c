// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Due-date lookups as the screens make them: the same few thousand texts asked for over and over
// from several threads at once (sorting, filtering, calendar layout), plus the cost of a first
// parse. The lock variants show what the cache's choice of lock costs under contention.
#include "Canvas/DueDateCache.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr int textCount = 5000;
constexpr int totalLookups = 1'000'000;

const std::vector<QString> &dueTexts()
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> result;
        result.reserve(textCount);
        for (int i = 0; i < textCount; ++i) {
            const QString base = QStringLiteral("2024-%1-%2T%3:%4:59")
                                     .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i / 12 % 28 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i / 336 % 24, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            // Mostly "Z", some with milliseconds, some with an offset, as Canvas and its
            // integrations send them.
            if (i % 5 == 0)
                result.push_back(base + QStringLiteral(".%1Z").arg(i % 1000, 3, 10, QLatin1Char('0')));
            else if (i % 7 == 0)
                result.push_back(base + QStringLiteral("-06:00"));
            else
                result.push_back(base + QStringLiteral("Z"));
        }
        Q_ASSERT(std::set<QString>(result.begin(), result.end()).size() == result.size());
        return result;
    }();
    return texts;
}

// The cache's own algorithm with the lock as a parameter, for the comparison only.
template <class Mutex, bool Shared>
class LockVariant
{
public:
    std::optional<CanvasInstant> date(const QString &text)
    {
        {
            if constexpr (Shared) {
                std::shared_lock guard(m_lock);
                if (const auto found = m_cache.find(text); found != m_cache.end())
                    return found->second;
            } else {
                std::lock_guard guard(m_lock);
                if (const auto found = m_cache.find(text); found != m_cache.end())
                    return found->second;
            }
        }
        const auto instant = DueDateCache::parse(text);
        if (!instant)
            return std::nullopt;
        std::unique_lock guard(m_lock);
        m_cache.insert_or_assign(text, *instant);
        return instant;
    }

private:
    Mutex m_lock;
    std::unordered_map<QString, CanvasInstant, DueDateCache::TextHash> m_cache;
};

// Each iteration makes 1,000,000 lookups in all, split over the benchmark's threads; each thread
// walks the 5,000 texts from its own starting point.
template <class Cache>
void lookups(benchmark::State &state, Cache &cache)
{
    const auto &texts = dueTexts();
    const int perThread = totalLookups / state.threads();
    std::size_t index = std::size_t(state.thread_index()) * 977;
    for (auto _ : state) {
        for (int i = 0; i < perThread; ++i) {
            benchmark::DoNotOptimize(cache.date(texts[index % textCount]));
            index += 13;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * perThread);
}

void BM_DueDateCacheLookups(benchmark::State &state)
{
    static DueDateCache cache;
    lookups(state, cache);
}
BENCHMARK(BM_DueDateCacheLookups)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SharedMutexVariantLookups(benchmark::State &state)
{
    static LockVariant<std::shared_mutex, true> cache;
    lookups(state, cache);
}
BENCHMARK(BM_SharedMutexVariantLookups)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ParseWithoutCache(benchmark::State &state)
{
    const auto &texts = dueTexts();
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DueDateCache::parse(texts[index % textCount]));
        ++index;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ParseWithoutCache);

} // namespace

BENCHMARK_MAIN();
