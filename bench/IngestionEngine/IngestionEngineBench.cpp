// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Ingests the demo school's big course and reports what the engine's targets are about:
//   - wall time against the pacing floor (R - 3)/6 + 0.2 L s, R the run's rate-limited requests
//     and L the links the resolver went through, both counted in the run;
//   - the run's CPU time per MB of documents against the parsers', chunker's and embedder's own
//     CPU time for the same documents and items;
//   - the longest stall of the main thread (a 5 ms timer's worst lateness);
//   - the incremental second run's time and requests;
//   - retrieve() p95 on the big course while another course's 5,000 chunks are indexed, against idle.
//
//   ingestion_engine_bench [--runs N]
//
// The demo school runs in a child process, so this process's CPU time is the client's alone.
// The word vectors are the set-up's GloVe file when it is there, else the tests' small vocabulary.
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "Ingestion/Content/ContentJson.h"
#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "demo-school/BigCourseDocuments.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "../BenchFigures.h"
#include "../BenchSchool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::range;

constexpr std::int64_t bigCourse = 102;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// What the engine and the resolver log during a run, read back for its counts.
struct RunLog
{
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { lines.append(message); }

    static std::int64_t apiCalls()
    {
        static const QRegularExpression calls(QStringLiteral("API calls: (\\d+) \\(throttled (\\d+) times\\)"));
        for (const QString &line : lines)
            if (const auto m = calls.match(line); m.hasMatch())
                return m.captured(1).toLongLong();
        return -1;
    }
    static std::int64_t linksWalked()
    {
        static const QRegularExpression found(QStringLiteral("\\[LinkedFiles\\] Page '.*': found (\\d+) file links"));
        std::int64_t links = 0;
        for (const QString &line : lines)
            if (const auto m = found.match(line); m.hasMatch())
                links += m.captured(1).toLongLong();
        return links;
    }
    static std::int64_t count(const QString &text)
    {
        return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
    }
};

// The worst lateness of a 5 ms timer on the main thread while it runs.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (now - m_last - 5'000'000 > m_worst) {
                m_worst = now - m_last - 5'000'000;
                m_worstDuring = step;
            }
            m_last = now;
            // The main thread's own work between two ticks: what a busy machine cannot stretch.
            const double cpu = threadCpuSeconds();
            m_worstBusy = std::max(m_worstBusy, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuSeconds();
        m_timer.start();
    }
    double worstMilliseconds() const { return double(m_worst) / 1e6; }
    double worstBusyMilliseconds() const { return m_worstBusy * 1000.0; }
    QString worstDuring() const { return m_worstDuring; }
    static inline QString step; // the run's latest progress message

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    double m_lastCpu = 0;
    double m_worstBusy = 0;
    QString m_worstDuring;
};

struct RunFigures
{
    double wall = 0, cpu = 0, stall = 0, busy = 0, mainCpu = 0;
    QString stallDuring;
    std::int64_t requests = 0, links = 0, downloads = 0;
    double floor() const { return double(requests - 3) / 6.0 + 0.2 * double(links); }
};

// One run; `watched` adds the main-thread watch (which costs CPU of its own, so runs whose CPU
// time counts go without it).
RunFigures ingestOnce(const std::shared_ptr<CourseIngestionEngine> &engine, bool watched)
{
    RunLog::lines.clear();
    std::optional<StallWatch> watch;
    if (watched)
        watch.emplace();
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    const double mainBefore = threadCpuSeconds();
    wall.start();
    const auto report = QCoro::waitFor(engine->ingest(bigCourse, QStringLiteral("Introduction to Statistics")));
    RunFigures figures;
    figures.wall = double(wall.nsecsElapsed()) / 1e9;
    figures.cpu = cpuSeconds() - cpuBefore;
    if (watch) {
        figures.stall = watch->worstMilliseconds();
        figures.stallDuring = watch->worstDuring();
        figures.busy = watch->worstBusyMilliseconds();
    }
    figures.mainCpu = threadCpuSeconds() - mainBefore;
    if (!report) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(report.error().message()));
        std::exit(1);
    }
    figures.requests = RunLog::apiCalls();
    figures.links = RunLog::linksWalked();
    figures.downloads = RunLog::count(QStringLiteral("⬇️ [API] Downloading file"));
    return figures;
}

// The parsers', chunker's and embedder's own CPU time for the documents and items of the run.
struct ComponentFigures
{
    double download = 0, parse = 0, chunk = 0, embed = 0, index = 0, megabytes = 0;
    qsizetype chunks = 0;
};

ComponentFigures components(const QString &dataDir, const std::shared_ptr<CanvasAPIService> &api)
{
    ComponentFigures figures;
    const DefaultParserRegistry registry;
    const auto files = QCoro::waitFor(api->fetchFiles(bigCourse));
    for (const CanvasFile &file : files.value_or(QList<CanvasFile>())) {
        const ContentParser *parser = registry.parser(file.filename, file.contentType);
        if (!parser || !file.url || file.size.value_or(0) > 50'000'000)
            continue;
        double before = cpuSeconds();
        const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(*file.url));
        figures.download += cpuSeconds() - before;
        if (!bytes)
            continue;
        figures.megabytes += double(bytes->bytes.size()) / 1e6;
        before = cpuSeconds();
        (void)parser->parse(bytes->bytes, file.filename);
        figures.parse += cpuSeconds() - before;
    }
    QFile saved(dataDir + QStringLiteral("/ingestion/102/parsed_content.json"));
    saved.open(QIODevice::ReadOnly);
    const QByteArray json = saved.readAll();
    QList<NormalizedContent> items;
    for (const auto &element : nlohmann::json::parse(json.constBegin(), json.constEnd()))
        if (auto item = normalizedContentFromJson(element))
            items.append(*item);
    double before = cpuSeconds();
    const QList<ContentChunk> chunks = ContentChunker::chunkAll(items);
    figures.chunk = cpuSeconds() - before;
    figures.chunks = chunks.size();
    before = cpuSeconds();
    (void)EmbeddingService::shared().embedChunks(chunks);
    figures.embed = cpuSeconds() - before;
    // The whole index step as the retriever does it: chunk, embed, replace and write the index.
    before = cpuSeconds();
    SemanticRetriever::shared().ingestBlocking(items, bigCourse);
    figures.index = cpuSeconds() - before;
    return figures;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

QCoro::Task<void> indexInBackground(QList<NormalizedContent> items, std::int64_t courseId, bool *done)
{
    co_await SemanticRetriever::shared().ingest(std::move(items), courseId);
    *done = true;
}

// retrieve() latencies on the big course: idle, then while 5,000 chunks of another course are indexed.
std::pair<double, double> retrievalUnderLoad()
{
    const QStringList questions = {QStringLiteral("what is the standard error of the mean"),
                                   QStringLiteral("when is the project due"),
                                   QStringLiteral("explain the central limit theorem"),
                                   QStringLiteral("how do I read a residual plot")};
    const auto ask = [&](int i) {
        QElapsedTimer t;
        t.start();
        (void)QCoro::waitFor(SemanticRetriever::shared().retrieve(questions[i % questions.size()], bigCourse, 8, false));
        return double(t.nsecsElapsed()) / 1e6;
    };
    std::vector<double> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(ask(i));

    QList<NormalizedContent> items;
    for (int i = 0; i < 500; ++i) {
        NormalizedContent item;
        item.id = QStringLiteral("page_load_%1").arg(i);
        item.courseId = 9001;
        item.title = QStringLiteral("Load page %1").arg(i);
        QString text;
        for (const std::string &paragraph : demoschool::bigcourse::prose("load " + std::to_string(i), i, 20))
            text += QString::fromStdString(paragraph) + QStringLiteral("\n\n");
        item.textContent = text;
        item.ingestedAt = QDateTime::currentDateTimeUtc();
        items.append(item);
    }
    const auto chunks = ContentChunker::chunkAll(items).size();
    bool done = false;
    auto indexing = indexInBackground(items, 9001, &done);
    std::vector<double> loaded;
    for (int i = 0; !done; ++i)
        loaded.push_back(ask(i));
    QCoro::waitFor(indexing);
    std::printf("retrieve during indexing of %lld chunks: %zu queries\n", static_cast<long long>(chunks), loaded.size());
    return {percentile(idle, 0.95), percentile(loaded, 0.95)};
}

struct School
{
    pid_t pid = 0;
    std::string baseUrl, outsideOrigin;
};

// The demo school in a child process (started before any Qt object exists).
School startSchool()
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        demoschool::Options options;
        options.today = "2026-03-02";
        options.requireAuth = false;
        options.identityProviderHost.clear();
        demoschool::DemoSchoolServer server(options);
        server.start();
        const std::string line = server.baseUrl() + " " + server.overlay().outsideSiteOrigin() + "\n";
        (void)!write(fds[1], line.data(), line.size());
        close(fds[1]);
        for (;;)
            pause(); // until the parent's SIGTERM
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 && text.find('\n') == std::string::npos)
        text.append(buffer, std::size_t(n));
    close(fds[0]);
    const auto space = text.find(' ');
    return {pid, text.substr(0, space), text.substr(space + 1, text.find('\n') - space - 1)};
}


} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    bool runsOnly = false; // --runs-only: the course runs alone (for a profiler)
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[i + 1]));
        runsOnly = runsOnly || std::string(argv[i]) == "--runs-only";
    }

    const School school = startSchool();
    if (school.baseUrl.empty())
        return 1;

    QTemporaryDir root;
    bench::isolate(root);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(&RunLog::handler);

    const QString base = QString::fromStdString(school.baseUrl);
    bench::pointAt(base, school.outsideOrigin);
    EmbeddingService::shared().loadModelIfNeeded();

    auto api = std::make_shared<CanvasAPIService>(std::make_shared<CanvasAuthManager>(), base);
    std::vector<double> ratios, walls, cpus, mainCpus, stalls, busies, incrementalWalls, toComponents, toIndexStep,
        withDownloads;
    RunFigures first, incremental;
    ComponentFigures parts;
    const auto fresh = [&] {
        QDir(root.filePath(QStringLiteral("data"))).removeRecursively();
        VectorStore::resetShared();
        auto engine = CourseIngestionEngine::create(api);
        engine->setProgressHandler([](const IngestionProgress &p) { StallWatch::step = p.message; });
        return engine;
    };
    for (int round = 0; round < runs; ++round) {
        auto engine = fresh();
        first = ingestOnce(engine, false);
        incremental = ingestOnce(engine, false);
        const RunFigures watched = ingestOnce(fresh(), true);
        ratios.push_back(first.wall / first.floor());
        walls.push_back(first.wall);
        cpus.push_back(first.cpu);
        mainCpus.push_back(first.mainCpu);
        stalls.push_back(watched.stall);
        busies.push_back(watched.busy);
        incrementalWalls.push_back(incremental.wall);
        std::printf("round %d: wall %.2f s, floor %.2f s (R %lld, L %lld), ratio %.3f, CPU %.2f s (main thread %.2f s); "
                    "incremental %.2f s, R %lld, downloads %lld; main thread: longest busy stretch %.1f ms, timer late "
                    "by up to %.1f ms (during '%s')\n",
                    round + 1, first.wall, first.floor(), static_cast<long long>(first.requests),
                    static_cast<long long>(first.links), first.wall / first.floor(), first.cpu, first.mainCpu,
                    incremental.wall, static_cast<long long>(incremental.requests),
                    static_cast<long long>(incremental.downloads), watched.busy, watched.stall,
                    qPrintable(watched.stallDuring));
        if (runsOnly)
            continue;
        parts = components(root.filePath(QStringLiteral("data")), api);
        toComponents.push_back(first.cpu / (parts.parse + parts.chunk + parts.embed));
        toIndexStep.push_back(first.cpu / (parts.parse + parts.index));
        withDownloads.push_back(first.cpu / (parts.download + parts.parse + parts.index));
        std::printf("  same bytes: download %.2f s, parse %.2f s, chunk %.2f s, embed %.2f s (%lld chunks), whole "
                    "index step %.2f s\n",
                    parts.download, parts.parse, parts.chunk, parts.embed, static_cast<long long>(parts.chunks),
                    parts.index);
    }
    if (runsOnly) {
        kill(school.pid, SIGTERM);
        waitpid(school.pid, nullptr, 0);
        return 0;
    }

    std::printf("\nfirst run: wall %s s, floor %.2f s (R = %lld requests, L = %lld links), wall/floor %s (target <= 1.1)\n",
                range(walls, "%.2f").c_str(), first.floor(), static_cast<long long>(first.requests),
                static_cast<long long>(first.links), range(ratios, "%.3f").c_str());
    std::printf("first run CPU: %s s (main thread %s s) for %.2f MB of documents\n", range(cpus, "%.2f").c_str(),
                range(mainCpus, "%.2f").c_str(), parts.megabytes);
    std::printf("run CPU / (parse + chunk + embed) of the same bytes: %s (target <= 1.5)\n",
                range(toComponents, "%.2f").c_str());
    std::printf("run CPU / (parse + the retriever's whole index step): %s; with the downloads too: %s\n",
                range(toIndexStep, "%.2f").c_str(), range(withDownloads, "%.2f").c_str());
    std::printf("main thread: longest busy stretch %s ms (target <= 50); 5 ms timer late by up to %s ms on this "
                "shared machine\n",
                range(busies, "%.1f").c_str(), range(stalls, "%.1f").c_str());
    std::printf("incremental run: %s s, R = %lld requests, %lld downloads (the resolver's linked files)\n",
                range(incrementalWalls, "%.2f").c_str(), static_cast<long long>(incremental.requests),
                static_cast<long long>(incremental.downloads));

    std::vector<double> idle, loaded;
    for (int round = 0; round < runs; ++round) {
        const auto [quiet, busy] = retrievalUnderLoad();
        idle.push_back(quiet);
        loaded.push_back(busy);
    }
    std::vector<double> slowdown;
    for (size_t i = 0; i < idle.size(); ++i)
        slowdown.push_back(loaded[i] / idle[i]);
    std::printf("retrieve p95: idle %s ms, during indexing %s ms, ratio %s (target <= 2)\n", range(idle, "%.2f").c_str(),
                range(loaded, "%.2f").c_str(), range(slowdown, "%.2f").c_str());

    kill(school.pid, SIGTERM);
    waitpid(school.pid, nullptr, 0);
    return 0;
}
