// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a tutor question costs before the request leaves: retrieval from a 5,000-chunk course,
// the passages rendered within 4,000 tokens, and the system prompt with every part at its cap.
// Each benchmark reports the median and the 95th percentile of single questions.
#include "Canvas/CanvasAssignment.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "Tutor/Session/TutorPrompt.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The one course id used both to ingest the chunks and to retrieve from them, so every question
// searches the 5,000 items built below.
constexpr std::int64_t courseId = 1;
constexpr int chunkCount = 5000;

// Ten topics: titles, texts and questions all pick one with an index modulo 10, so each question's
// topic appears in 500 of the 5,000 items.
const char *const topics[] = {"photosynthesis", "cell membrane", "mitosis", "enzymes", "natural selection",
                              "DNA replication", "osmosis", "ecosystems", "genetics", "respiration"};

// Builds the course once per process: an embedding service, a reset vector store, and 5,000
// ingested items, all set up before any timed question.
struct Course
{
    Course()
    {
        // Set before the shared services are reset below, so any of them that read this variable
        // on creation use the temporary folder.
        qputenv("VEMPARISTO_DATA_DIR", dir.path().toUtf8());
        const auto path = SentenceEmbedding::locateModelFile();
        // Records whether the model's file was found; without it the service loads the test
        // vocabulary, and the benchmark's label says which one ran.
        realVocabulary = path.has_value();
        EmbeddingService::resetShared(
            EmbeddingService::fileLoader(path ? *path : QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")));
        VectorStore::resetShared();
        QList<NormalizedContent> items;
        for (int i = 0; i < chunkCount; ++i) {
            NormalizedContent item;
            item.id = QStringLiteral("page_%1").arg(i);
            item.courseId = courseId;
            item.title = QStringLiteral("Lecture %1: %2").arg(i).arg(QString::fromLatin1(topics[i % 10]));
            item.sourceType = ContentSourceType::page;
            // Cycles the category through 14 values with i % 14, so the enum must have values 0 to
            // 13.
            item.category = ContentCategory(i % 14);
            // About one chunk each: a paragraph of course text.
            item.textContent = QStringLiteral("Week %1 covers %2. ").arg(i % 15).arg(QString::fromLatin1(topics[i % 10]))
                        + QStringLiteral("The cell membrane controls what enters and leaves the cell, and the "
                                         "mitochondria release energy from glucose. ")
                              .repeated(6);
            items.append(item);
        }
        // Returns only once ingestion is done, so the timed loop measures retrieval and never
        // indexing.
        SemanticRetriever::shared().ingestBlocking(items, courseId);
    }
    ~Course()
    {
        VectorStore::resetShared();
        EmbeddingService::resetShared();
    }
    QTemporaryDir dir;
    bool realVocabulary = false;
};

// A function-local static: built on the first call, which BM_RetrievalAndPrompt makes before its
// loop. BM_PromptAtCaps never calls it, so running that benchmark alone skips the ingest.
Course &course()
{
    static Course instance;
    return instance;
}

// Repeats `unit` until the text reaches at least `n` characters, so it can overshoot by up to one
// unit less a character: n = 10 with a 4-character unit gives 12.
QString filled(qsizetype n, const QString &unit)
{
    QString text;
    while (text.size() < n)
        text += unit;
    return text;
}

// Page, linked pages and description over their caps; course material from retrieval.
TutorPrompt::Inputs fullInputs(const CanvasAssignment &assignment, const QString &courseContext)
{
    TutorPrompt::Inputs inputs;
    // Stores a pointer, so the assignment must outlive the inputs; both callers keep it alive
    // across their whole loop.
    inputs.assignment = &assignment;
    inputs.courseName = QStringLiteral("Biology 101");
    inputs.currentURL = QUrl(QStringLiteral("https://school.example/courses/1/assignments/5"));
    inputs.pageTitle = QStringLiteral("Essay 1");
    // The emoji is two UTF-16 units in a QString, so the 40,000 counts it as 2.
    inputs.pageContent = filled(40000, QStringLiteral("The essay asks about the cell membrane. 🧬 "));
    inputs.courseContextText = courseContext;
    inputs.linkedPagesContext = QStringLiteral("--- Content from: Reading (https://school.example/p) ---\n")
                                + filled(40000, QStringLiteral("Osmosis moves water across membranes. "));
    return inputs;
}

CanvasAssignment assignment()
{
    CanvasAssignment a;
    a.name = QStringLiteral("Essay 1");
    a.pointsPossible = 20;
    a.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    a.dueAt = QStringLiteral("2026-03-05T23:59:00Z");
    a.description = filled(12000, QStringLiteral("<p>Explain how the <b>cell membrane</b> works.</p>"));
    return a;
}

// Sorts in place and picks by index: with 200 samples the p50 is element 100 and the p95 element
// 190.
void report(benchmark::State &state, std::vector<double> &microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p95_us"] = microseconds[microseconds.size() * 95 / 100];
}

void BM_RetrievalAndPrompt(benchmark::State &state)
{
    course();
    const CanvasAssignment a = assignment();
    std::vector<double> samples;
    std::vector<double> promptShare;
    std::vector<double> retrievalOnly;
    qsizetype passages = 0;
    int i = 0;
    for (auto _ : state) {
        // The post-increment steps through the ten topics, so consecutive questions differ.
        const QString question = QStringLiteral("How does %1 relate to the essay?").arg(QString::fromLatin1(topics[i++ % 10]));
        const auto start = std::chrono::steady_clock::now();
        const auto results = SemanticRetriever::shared().retrieveBlocking(question, courseId, 0, true);
        // A budget of 4,000 tokens; an empty result becomes an empty string, so the prompt is
        // still built.
        const QString context = SemanticRetriever::formatContext(results, 4000).value_or(QString());
        const auto built = std::chrono::steady_clock::now();
        passages += results.size();
        const QString prompt = TutorPrompt::build(fullInputs(a, context));
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(prompt);
        const double total = std::chrono::duration<double, std::micro>(end - start).count();
        samples.push_back(total);
        // The fraction of the question's time spent building the prompt: 300 µs of 1,000 µs gives
        // 0.3.
        promptShare.push_back(std::chrono::duration<double, std::micro>(end - built).count() / total);
        retrievalOnly.push_back(std::chrono::duration<double, std::micro>(built - start).count());
    }
    std::sort(retrievalOnly.begin(), retrievalOnly.end());
    state.counters["retrieval_p50_us"] = retrievalOnly[retrievalOnly.size() / 2];
    // The average number of passages retrieved per question.
    state.counters["passages"] = double(passages) / double(samples.size());
    report(state, samples);
    std::sort(promptShare.begin(), promptShare.end());
    state.counters["prompt_share_p50"] = promptShare[promptShare.size() / 2];
    state.SetLabel(course().realVocabulary ? "real vocabulary" : "test vocabulary");
}
BENCHMARK(BM_RetrievalAndPrompt)->Unit(benchmark::kMillisecond)->Iterations(200);

// Times the prompt build alone, with a 20,000-character context in place of retrieval; the inputs
// are made once, outside the loop.
void BM_PromptAtCaps(benchmark::State &state)
{
    const CanvasAssignment a = assignment();
    const QString context = filled(20000, QStringLiteral("--- [1] [Lecture Notes] Week 1:\nCells divide. "));
    const TutorPrompt::Inputs inputs = fullInputs(a, context);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TutorPrompt::build(inputs));
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, samples);
}
BENCHMARK(BM_PromptAtCaps)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Turns off every info message, so logging does not take time inside the measurements.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
