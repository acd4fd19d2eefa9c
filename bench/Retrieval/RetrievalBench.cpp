// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Retrieval benchmarks: exact search against FAISS IndexFlatIP and against a plain streaming read
// of the same bytes, chunking and embedding throughput, and prewarm time and peak memory.
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorScan.h"
#include "Retrieval/VectorStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>

#ifdef VEMPARISTO_HAVE_FAISS
#include <faiss/IndexFlat.h>
#endif

namespace {

constexpr int dimension = 100;

std::vector<float> randomUnitVectors(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<float> data(count * dimension);
    for (std::size_t r = 0; r < count; ++r) {
        float norm = 0;
        for (int d = 0; d < dimension; ++d) {
            data[r * dimension + d] = normal(random);
            norm += data[r * dimension + d] * data[r * dimension + d];
        }
        for (int d = 0; d < dimension; ++d)
            data[r * dimension + d] /= std::sqrt(norm);
    }
    return data;
}

VectorEntry syntheticEntry(std::int64_t course, std::size_t i, const float *vector)
{
    VectorEntry entry;
    entry.chunkId = QStringLiteral("page_%1_chunk_%2").arg(i / 4).arg(i % 4);
    entry.courseId = course;
    entry.sourceContentId = QStringLiteral("page_%1").arg(i / 4);
    entry.title = QStringLiteral("Lecture %1").arg(i / 4);
    entry.category = ContentCategory(i % 14);
    entry.tags = {QStringLiteral("exam"), QStringLiteral("week-%1").arg(i % 15)};
    entry.text = QStringLiteral("Title: Lecture %1\nType: Lecture Notes\n\n").arg(i / 4)
                 + QStringLiteral("The cell membrane controls what enters and leaves the cell. ").repeated(30);
    entry.embedding.assign(vector, vector + dimension);
    entry.lastModified = QDateTime::currentDateTimeUtc().addDays(-qint64(i % 10));
    return entry;
}

VectorStore::ModelProvider benchModel()
{
    return [] { return std::optional(std::pair{QStringLiteral("bench-model"), dimension}); };
}

// A store holding one course of `rows` synthetic entries (replaced in memory and written once).
struct SearchFixture
{
    explicit SearchFixture(std::size_t rows) : vectors(randomUnitVectors(rows, 7)), query(randomUnitVectors(1, 99))
    {
        qputenv("VEMPARISTO_DATA_DIR", dir.path().toUtf8());
        store = std::make_unique<VectorStore>(benchModel());
        QList<VectorEntry> entries;
        for (std::size_t i = 0; i < rows; ++i)
            entries.append(syntheticEntry(1, i, vectors.data() + i * dimension));
        store->replaceAll(entries, 1);
    }
    QTemporaryDir dir;
    std::vector<float> vectors;
    std::vector<float> query;
    std::unique_ptr<VectorStore> store;
};

SearchFixture &fixture(std::size_t rows)
{
    static std::map<std::size_t, std::unique_ptr<SearchFixture>> fixtures;
    auto &slot = fixtures[rows];
    if (!slot)
        slot = std::make_unique<SearchFixture>(rows);
    return *slot;
}

// The whole search: scan, boosts, threshold and top 15 with their entries copied out.
void BM_VectorStoreSearch(benchmark::State &state)
{
    SearchFixture &f = fixture(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->search(f.query, 1, 15, QueryIntent::examInfo, 0.25f));
    state.SetBytesProcessed(state.iterations() * state.range(0) * dimension * 4);
}
BENCHMARK(BM_VectorStoreSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The scan alone (the vectorised dot products over the course matrix).
void BM_ScanKernel(benchmark::State &state)
{
    SearchFixture &f = fixture(std::size_t(state.range(0)));
    std::vector<float> out(std::size_t(state.range(0)));
    for (auto _ : state) {
        VectorScan::dotProducts(f.vectors.data(), out.size(), dimension, f.query.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * dimension * 4);
}
BENCHMARK(BM_ScanKernel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A plain streaming read (sum) of `count` floats, built for the same processors as the scan.
__attribute__((target_clones("arch=x86-64-v3", "default"), noinline)) float streamingSum(const float *data, std::size_t count)
{
    float lanes[16] = {};
    for (std::size_t i = 0; i + 16 <= count; i += 16)
        for (int l = 0; l < 16; ++l)
            lanes[l] += data[i + l];
    float sum = 0;
    for (float lane : lanes)
        sum += lane;
    return sum;
}

// The memory-bandwidth floor: a plain streaming read of the same bytes.
void BM_StreamingRead(benchmark::State &state)
{
    SearchFixture &f = fixture(std::size_t(state.range(0)));
    const std::size_t count = f.vectors.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(streamingSum(f.vectors.data(), count));
    state.SetBytesProcessed(state.iterations() * std::int64_t(count) * 4);
}
BENCHMARK(BM_StreamingRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

#ifdef VEMPARISTO_HAVE_FAISS
void BM_FaissFlatIP(benchmark::State &state)
{
    SearchFixture &f = fixture(std::size_t(state.range(0)));
    faiss::IndexFlatIP index(dimension);
    index.add(state.range(0), f.vectors.data());
    std::vector<float> distances(15);
    std::vector<faiss::Index::idx_t> labels(15);
    for (auto _ : state) {
        index.search(1, f.query.data(), 15, distances.data(), labels.data());
        benchmark::DoNotOptimize(labels.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * dimension * 4);
}
BENCHMARK(BM_FaissFlatIP)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
#endif

QList<NormalizedContent> chunkingCorpus()
{
    QList<NormalizedContent> items;
    const QString paragraph = QStringLiteral(
        "Photosynthesis takes place in the chloroplasts of plant cells. The light reactions capture energy. "
        "The Calvin cycle in the stroma uses carbon dioxide to build sugar. ");
    for (int i = 0; i < 50; ++i) {
        NormalizedContent item;
        item.id = QStringLiteral("page_%1").arg(i);
        item.title = QStringLiteral("Lecture %1").arg(i);
        QStringList paragraphs;
        for (int p = 0; p < 12; ++p)
            paragraphs.append(paragraph.repeated(4 + p % 5));
        item.textContent = paragraphs.join(QStringLiteral("\n\n"));
        items.append(item);
    }
    return items;
}

void BM_Chunking(benchmark::State &state)
{
    const QList<NormalizedContent> items = chunkingCorpus();
    qint64 bytes = 0;
    for (const auto &item : items)
        bytes += item.textContent.size() * 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(ContentChunker::chunkAll(items));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_Chunking)->Unit(benchmark::kMillisecond);

// Embedding of 400-token chunks with the real converted vocabulary when present, else the test one.
void BM_EmbedChunk(benchmark::State &state)
{
    auto path = SentenceEmbedding::locateModelFile();
    auto model = SentenceEmbeddingModel::load(path ? *path : QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin"));
    if (!model) {
        state.SkipWithError("no word-vector file");
        return;
    }
    SentenceEmbedding embedding(*model);
    const QList<ContentChunk> chunks = ContentChunker::chunkAll(chunkingCorpus());
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(embedding.embed(chunks[qsizetype(i++ % std::size_t(chunks.size()))].text));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(path ? "real vocabulary" : "test vocabulary");
}
BENCHMARK(BM_EmbedChunk)->Unit(benchmark::kMicrosecond);

long statusKiB(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts a new peak: VmHWM is set back to the current resident size.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Prewarm of 10 courses × 5,000 chunks from their files (made once, before timing). Reports the
// files' total size, the process's peak resident memory during the prewarm, and how much of
// it the loaded indexes keep.
void BM_Prewarm10x5000(benchmark::State &state)
{
    static QTemporaryDir dir;
    qputenv("VEMPARISTO_DATA_DIR", dir.path().toUtf8());
    static bool written = false;
    if (!written) {
        const std::vector<float> vectors = randomUnitVectors(5000, 3);
        for (int course = 1; course <= 10; ++course) {
            QList<VectorEntry> entries;
            for (std::size_t i = 0; i < 5000; ++i)
                entries.append(syntheticEntry(course, i, vectors.data() + i * dimension));
            VectorStore(benchModel()).replaceAll(entries, course);
        }
        written = true;
    }
    QList<std::int64_t> ids;
    qint64 fileBytes = 0;
    for (int course = 1; course <= 10; ++course) {
        ids.append(course);
        fileBytes += QFileInfo(VectorStore::filePath(course)).size();
    }
    malloc_trim(0); // what writing the files freed does not count as the prewarm's
    const long beforeKiB = statusKiB("VmRSS:");
    const bool peakReset = resetPeakMemory();
    long retainedKiB = 0;
    for (auto _ : state) {
        VectorStore store(benchModel());
        store.prewarm(ids);
        benchmark::DoNotOptimize(store.totalEntryCount());
        state.PauseTiming();
        retainedKiB = statusKiB("VmRSS:") - beforeKiB;
        state.ResumeTiming();
    }
    state.counters["files_MiB"] = double(fileBytes) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = double(beforeKiB) / 1024.0;
    state.counters["peak_MiB"] = double(statusKiB("VmHWM:")) / 1024.0;
    state.counters["retained_MiB"] = double(retainedKiB) / 1024.0;
    if (!peakReset)
        state.SetLabel("peak includes earlier work: /proc/self/clear_refs not writable");
}
BENCHMARK(BM_Prewarm10x5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "com.vemparisto.*=false");
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
