// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Retrieval benchmarks: the whole retrieve (embedding the question, search, keyword re-ranking)
// with its 95th percentile, exact search against FAISS IndexFlatIP and against a plain streaming
// read of the same bytes, the re-ranking from kept counts against counting the texts, chunking
// and embedding throughput, and prewarm time and peak memory.
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/ChunkTerms.h"
#include "Retrieval/SearchParts.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorFile.h"
#include "Retrieval/VectorScan.h"
#include "Retrieval/VectorStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#ifdef VEMPARISTO_HAVE_FAISS
#include <faiss/IndexFlat.h>
#endif

namespace {

// The app's vectors: 64 word-vector dimensions, beside a sparse keyword part.
constexpr int dimension = 64;

// A text's keyword part as the app makes it (every word weighted as the rarest: the synthetic
// words are in no vocabulary), at the keywords' share of the vector.
SentenceEmbeddingKeywords::Vector benchKeywords(const QString &text)
{
    const auto unknown = [](QStringView) -> std::optional<std::uint32_t> { return std::nullopt; };
    auto keywords = SentenceEmbeddingKeywords::embed(text, unknown, 150000);
    for (SentenceEmbeddingKeywords::Keyword &keyword : keywords)
        keyword.weight *= float(std::sqrt(SentenceEmbedding::keywordShare));
    return keywords;
}

// A dense part at its share of the vector, beside the text's keywords.
void addKeywordPart(VectorEntry &entry)
{
    entry.keywords = benchKeywords(entry.text);
    for (float &value : entry.embedding)
        value *= float(std::sqrt(1.0 - SentenceEmbedding::keywordShare));
}

std::vector<float> randomUnitVectors(std::size_t count, unsigned seed, int dimension = ::dimension)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<float> data(count * std::size_t(dimension));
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

// About 300 words drawn from a few thousand, so the chunks' vocabularies differ as real ones do.
QString chunkBody(std::size_t seed)
{
    static const QStringList words = [] {
        const QStringList roots = {"cell", "membrane", "energy", "protein", "gene", "enzyme", "water", "light",
                                   "carbon", "osmosis", "mitosis", "theory", "model", "market", "price", "supply",
                                   "demand", "equation", "vector", "matrix", "sample", "variance", "orbit", "star"};
        QStringList list;
        for (int i = 0; i < 4000; ++i)
            list.append(roots[i % roots.size()] + QString::number(i / roots.size()));
        return list;
    }();
    std::mt19937 random(unsigned(seed) * 2654435761u);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    QString text;
    for (int w = 0; w < 300; ++w) {
        text += words[pick(random)];
        text += (w % 15 == 14) ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

// `variedText` false gives the chunks of earlier measurements: one sentence repeated 30 times;
// `keywordPart` false leaves the keyword part out, as the vectors of earlier embeddings had none.
VectorEntry syntheticEntry(std::int64_t course, std::size_t i, const float *vector, int dimension = ::dimension,
                           bool variedText = true, bool keywordPart = true)
{
    VectorEntry entry;
    entry.chunkId = QStringLiteral("page_%1_chunk_%2").arg(i / 4).arg(i % 4);
    entry.courseId = course;
    entry.sourceContentId = QStringLiteral("page_%1").arg(i / 4);
    entry.title = QStringLiteral("Lecture %1").arg(i / 4);
    entry.category = ContentCategory(i % 14);
    entry.tags = {QStringLiteral("exam"), QStringLiteral("week-%1").arg(i % 15)};
    entry.text = QStringLiteral("Title: Lecture %1\nType: Lecture Notes\n\n").arg(i / 4)
                 + (variedText ? chunkBody(i)
                               : QStringLiteral("The cell membrane controls what enters and leaves the cell. ").repeated(30));
    entry.embedding.assign(vector, vector + dimension);
    entry.lastModified = QDateTime::currentDateTimeUtc().addDays(-qint64(i % 10));
    if (keywordPart)
        addKeywordPart(entry);
    return entry;
}

VectorStore::ModelProvider benchModel(int dimension = ::dimension)
{
    return [dimension] { return std::optional(std::pair{QStringLiteral("bench-model"), dimension}); };
}

// A store holding one course of `rows` synthetic entries (replaced in memory and written once).
struct SearchFixture
{
    explicit SearchFixture(std::size_t rows) : vectors(randomUnitVectors(rows, 7)), query(randomUnitVectors(1, 99))
    {
        // Four of the chunks' words, each in about 7 % of the chunks.
        queryVector.dense = query;
        for (float &value : queryVector.dense)
            value *= float(std::sqrt(1.0 - SentenceEmbedding::keywordShare));
        queryVector.keywords = benchKeywords(QStringLiteral("osmosis3 water7 cell12 membrane5"));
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
    SentenceVector queryVector;
    QStringList queryTokens = SemanticRetriever::tokenize(QStringLiteral("osmosis3 water7 cell12 membrane5"));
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
        benchmark::DoNotOptimize(f.store->search(f.queryVector, 1, 15, QueryIntent::examInfo, 0.25f));
    state.SetBytesProcessed(state.iterations() * state.range(0) * dimension * 4);
}
BENCHMARK(BM_VectorStoreSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same with the best 15 of the course's BM25 beside the vector search's 15 (the retriever's
// candidates).
void BM_VectorStoreSearchWithKeywordCandidates(benchmark::State &state)
{
    SearchFixture &f = fixture(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.store->searchWithKeywordCandidates(f.queryVector, f.queryTokens, 1, 15, 15, QueryIntent::examInfo, 0.25f));
    state.SetBytesProcessed(state.iterations() * state.range(0) * dimension * 4);
}
BENCHMARK(BM_VectorStoreSearchWithKeywordCandidates)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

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

// A course of `rows` entries for the whole retrieve: vectors of the installed embedding's
// dimension (random, unit length), texts of varied words, written once like a real index.
struct RetrieveFixture
{
    explicit RetrieveFixture(std::size_t rows)
    {
        qputenv("VEMPARISTO_DATA_DIR", dir.path().toUtf8());
        const auto identity = EmbeddingService::shared().modelIdentity();
        dimension = identity ? identity->second : 0;
        store = std::make_unique<VectorStore>([identity] { return identity; });
        std::mt19937 random(11);
        std::normal_distribution<float> normal;
        QList<VectorEntry> entries;
        std::vector<float> vector(static_cast<std::size_t>(dimension));
        for (std::size_t i = 0; i < rows; ++i) {
            float norm = 0;
            for (float &value : vector) {
                value = normal(random);
                norm += value * value;
            }
            for (float &value : vector)
                value /= std::sqrt(norm);
            entries.append(syntheticEntry(1, i, vector.data(), dimension));
        }
        store->replaceAll(entries, 1);
        retriever = std::make_unique<SemanticRetriever>(EmbeddingService::shared(), *store);
    }
    QTemporaryDir dir;
    int dimension = 0;
    std::unique_ptr<VectorStore> store;
    std::unique_ptr<SemanticRetriever> retriever;
};

const QStringList &benchQuestions()
{
    // Most name words of the chunks (each in about 7 % of them), so the keyword part has lists to read.
    static const QStringList questions = {
        "How does osmosis3 move water7 across the cell12 membrane5?", "When is the midterm exam?",
        "Explain the difference between mitosis4 and meiosis", "What is the variance9 of a sample2?",
        "How do supply1 and demand8 set a market6 price3?", "What does the rubric say about the essay?",
        "Why do star10 in orbit11 follow an ellipse?", "What is an enzyme5 and how does it use energy4?",
        "How many points is homework 3 worth?", "Define a matrix2 equation7 with a vector6 of unknowns",
    };
    return questions;
}

// The whole retrieve as the tutor asks it (adaptive result count, intent threshold): classify,
// embed the question, search the course, re-rank the candidates. Reports the median and the
// 95th percentile of single calls. The second argument fixes the search's parts (0: as shipped,
// from the timings of its own scans; 1: one thread; 4: four parts whatever the load).
void BM_Retrieve(benchmark::State &state)
{
    SearchParts::fixPartCount(state.range(1) > 0 ? std::optional<std::size_t>(std::size_t(state.range(1))) : std::nullopt);
    static std::map<std::int64_t, std::unique_ptr<RetrieveFixture>> fixtures;
    auto &fixture = fixtures[state.range(0)];
    if (!fixture)
        fixture = std::make_unique<RetrieveFixture>(std::size_t(state.range(0)));
    if (fixture->dimension == 0) {
        state.SkipWithError("no sentence embedding available");
        return;
    }
    std::vector<double> micros;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            fixture->retriever->retrieveBlocking(benchQuestions()[qsizetype(i++ % benchQuestions().size())], 1, 0, true));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    SearchParts::fixPartCount(std::nullopt);
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    state.counters["dims"] = fixture->dimension;
}
BENCHMARK(BM_Retrieve)
    ->ArgsProduct({{10000, 100000}, {0, 1, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// The keyword re-ranking of 15 candidates: with the BM25 the search gave them (arg 1), and by
// scoring the candidates' texts among themselves (arg 0, for hits made elsewhere).
void BM_Rerank15(benchmark::State &state)
{
    SearchFixture &f = fixture(10000);
    const QString query = QStringLiteral("How does osmosis3 move water7 across the cell12 membrane?");
    QList<VectorSearchResult> hits = f.store->searchWithKeywordCandidates(f.queryVector, SemanticRetriever::tokenize(query), 1,
                                                                          15, 0, QueryIntent::generalQuestion, -2.0f);
    if (state.range(0) == 0) {
        for (VectorSearchResult &hit : hits)
            hit.keywordScore.reset();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SemanticRetriever::hybridRerank(query, hits, 8));
}
BENCHMARK(BM_Rerank15)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// A question as the retriever embeds it (the question alone).
void BM_EmbedQuestion(benchmark::State &state)
{
    auto path = SentenceEmbedding::locateModelFile();
    auto model = SentenceEmbeddingModel::load(path ? *path : QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin"));
    if (!model) {
        state.SkipWithError("no word-vector file");
        return;
    }
    SentenceEmbedding embedding(*model);
    std::size_t i = 0;
    for (auto _ : state) {
        const QString &question = benchQuestions()[qsizetype(i++ % benchQuestions().size())];
        benchmark::DoNotOptimize(embedding.embed(question));
    }
    state.SetLabel(path ? "real vocabulary" : "test vocabulary");
}
BENCHMARK(BM_EmbedQuestion)->Unit(benchmark::kMicrosecond);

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

// User and system time of every thread of the process so far.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts a new peak: VmHWM is set back to the current resident size.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Prewarm of 10 courses × 5,000 chunks from their files (made once, before timing). Reports the
// files' total size, the process's peak resident memory during the prewarm, and how much of
// it the loaded indexes keep. Arguments: the vectors' dense dimension, whether the chunks' texts
// vary (1) or repeat one sentence (0), and whether the vectors have a keyword part (1). 64/1/1 are
// the app's vectors; 128/1/0 the previous embedding's (64 hashed keyword dimensions in the dense
// part); 100/0/0 the files of the earlier measurements, for comparing builds on the very same files.
void BM_Prewarm10x5000(benchmark::State &state)
{
    const int dims = int(state.range(0));
    const bool variedText = state.range(1) != 0;
    const bool keywordPart = state.range(2) != 0;
    static std::map<std::tuple<int, bool, bool>, std::unique_ptr<QTemporaryDir>> dirs;
    std::unique_ptr<QTemporaryDir> &dir = dirs[{dims, variedText, keywordPart}];
    const bool written = dir != nullptr;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    qputenv("VEMPARISTO_DATA_DIR", dir->path().toUtf8());
    if (!written) {
        const std::vector<float> vectors = randomUnitVectors(5000, 3, dims);
        for (int course = 1; course <= 10; ++course) {
            QList<VectorEntry> entries;
            for (std::size_t i = 0; i < 5000; ++i)
                entries.append(
                    syntheticEntry(course, i, vectors.data() + i * std::size_t(dims), dims, variedText, keywordPart));
            VectorStore(benchModel(dims)).replaceAll(entries, course);
        }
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
    double cpuSeconds = 0;
    double firstSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        VectorStore store(benchModel(dims));
        store.prewarm(ids);
        benchmark::DoNotOptimize(store.totalEntryCount());
        state.PauseTiming();
        if (firstSeconds == 0)
            firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpuSeconds += processCpuSeconds() - cpuBefore;
        retainedKiB = statusKiB("VmRSS:") - beforeKiB;
        state.ResumeTiming();
    }
    // Every thread's processor time: steadier than the wall time on a shared machine.
    state.counters["cpu_s"] = cpuSeconds / double(state.iterations());
    // The app prewarms once a process: the first run meets memory no earlier run has freed.
    state.counters["first_s"] = firstSeconds;
    state.counters["files_MiB"] = double(fileBytes) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = double(beforeKiB) / 1024.0;
    state.counters["peak_MiB"] = double(statusKiB("VmHWM:")) / 1024.0;
    state.counters["retained_MiB"] = double(retainedKiB) / 1024.0;
    if (!peakReset)
        state.SetLabel("peak includes earlier work: /proc/self/clear_refs not writable");
}
BENCHMARK(BM_Prewarm10x5000)
    ->Args({dimension, 1, 1})
    ->Args({128, 1, 0})
    ->Args({100, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One course of 5,000 chunks read from its file on the calling thread: one prewarm worker's
// work without the other workers beside it, steadier on a busy machine and the one to profile.
void BM_LoadCourse5000(benchmark::State &state)
{
    static QTemporaryDir dir;
    qputenv("VEMPARISTO_DATA_DIR", dir.path().toUtf8());
    static bool written = false;
    if (!written) {
        const std::vector<float> vectors = randomUnitVectors(5000, 3);
        QList<VectorEntry> entries;
        for (std::size_t i = 0; i < 5000; ++i)
            entries.append(syntheticEntry(1, i, vectors.data() + i * dimension));
        VectorStore(benchModel()).replaceAll(entries, 1);
        written = true;
    }
    for (auto _ : state) {
        VectorStore store(benchModel());
        store.loadCourse(1);
        benchmark::DoNotOptimize(store.entryCount(1));
    }
    state.counters["file_MiB"] = double(QFileInfo(VectorStore::filePath(1)).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadCourse5000)->Unit(benchmark::kMillisecond);

// The parts of that load: reading and parsing the file alone (entries handed to nothing), and
// counting the chunks' tokens alone.
void BM_LoadCourse5000Parts(benchmark::State &state)
{
    static std::vector<QByteArray> texts = [] {
        std::vector<QByteArray> list;
        for (std::size_t i = 0; i < 5000; ++i)
            list.push_back((QStringLiteral("Title: Lecture %1\nType: Lecture Notes\n\n").arg(i / 4) + chunkBody(i)).toUtf8());
        return list;
    }();
    if (state.range(0) == 0) {
        const QString path = VectorStore::filePath(1);
        for (auto _ : state) {
            std::size_t entries = 0;
            auto read = VectorFile::decodeFile(path, QStringLiteral("bench-model"), dimension, {},
                                               [&](const VectorFile::EntryView &) { ++entries; });
            benchmark::DoNotOptimize(entries);
            if (!read)
                state.SkipWithError("run BM_LoadCourse5000 first: it writes the file");
        }
        state.SetLabel("parse only");
    } else {
        std::size_t tableBytes = 0;
        for (auto _ : state) {
            ChunkTerms::Table table;
            for (const QByteArray &text : texts)
                table.add(std::string_view(text.constData(), std::size_t(text.size())));
            table.finish();
            benchmark::DoNotOptimize(table.rows());
            tableBytes = table.memoryBytes();
        }
        state.counters["table_KiB"] = double(tableBytes) / 1024.0;
        state.SetLabel("token counts only");
    }
}
BENCHMARK(BM_LoadCourse5000Parts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
