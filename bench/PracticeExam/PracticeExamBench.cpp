// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Work the practice exam does on the main thread, against its 50 ms budget: decoding and
// normalising a 20-question reply, the normaliser on dense math text, the layout of a long
// question when the window is resized (the C++ arrangement alone, and the real QML items
// offscreen), and the longest main-thread stall of a whole generation over HTTP against the
// backend stand-in with a 10,000-chunk course index.
#include "Backend/AIService.h"
#include "Backend/AuthService.h"
#include "Platform/NetworkSession.h"
#include "PracticeExam/ExamReply.h"
#include "PracticeExam/MathFlowLayout.h"
#include "PracticeExam/MathNormalizer.h"
#include "PracticeExam/MathTokens.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
#include "backend/BackendServer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

using nlohmann::json;

// About 30 KB: 20 questions whose texts carry LaTeX, tokens and Unicode as a model writes them.
QString twentyQuestionReply()
{
    json questions = json::array();
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        json choices = json::array();
        for (const char *label : {"a", "b", "c", "d"})
            choices.push_back({{"label", label},
                               {"text", std::string("Choice ") + label + ": \\frac{x^2 - " + n + "}{x + 1} with $x_1 \\leq "
                                            "\\sqrt{" + n + "}$ and lim(x->0) of (x+1)/(x+2) as x^{n+1} grows"}});
        questions.push_back(
            {{"number", i},
             {"text", "Question " + n + ": evaluate $\\lim_{x \\to " + n + "} \\frac{x^2 - 16}{x - 4}$ where "
                      "⟨frac§x² − 16§x − 4⟩ is undefined at x = 4; compare with \\sqrt[3]{27} + \\alpha \\cdot "
                      "\\beta and (x² − 1)/(x − 1). Which of the following holds for every x >= 0 and x != 4? "
                      "Consider the sum \\sum_{i=1}^{n} i^2 and the integral \\int_0^1 x^2 dx as well."},
             {"type", i % 5 == 0 ? "true_false" : "multiple_choice"},
             {"choices", choices},
             {"correct_answer", "b"},
             {"explanation", "Correct answer: b) Factor x^2 - 16 = (x - 4)(x + 4), so \\frac{x^2 - 16}{x - 4} = x + 4 "
                             "for x \\neq 4, and the limit as x \\to 4 is 8. The other choices confuse "
                             "\\sqrt{16} with 16^{1/2} or drop the $\\pm$ sign; (a) ignores the domain, (c) "
                             "computes \\frac{16}{4} and (d) uses x_0 = 0 instead. See the lecture notes, "
                             "section " + n + ", on limits of rational functions and removable discontinuities."},
             {"topic", "Limits " + std::to_string(i % 4)},
             {"difficulty", i % 3 == 0 ? "hard" : "medium"},
             {"source", "Week " + n + " Slides"}});
    }
    return QString::fromStdString(
        json{{"title", "Practice Exam: Limits"}, {"topic", "Calculus"}, {"questions", questions}}.dump());
}

// About 30 KB of text thick with carets, underscores, dollars, parentheses and \frac.
QString denseMath()
{
    QString text;
    int i = 0;
    while (text.size() < 30000) {
        const QString n = QString::number(i++);
        text += QStringLiteral("$x^%1 + y_%1$ and \\frac{a_%1}{b^{2}} with (x+%1)/(x+2) then sqrt(%1) -> inf, "
                               "lim(x->%1) of x^{n+1} <= \\alpha_{n-1} ")
                    .arg(n);
    }
    return text;
}

void BM_DecodeAndNormaliseTwentyQuestions(benchmark::State &state)
{
    const QString reply = twentyQuestionReply();
    for (auto _ : state) {
        auto exam = ExamReply::parse(reply);
        benchmark::DoNotOptimize(exam);
        if (!exam || exam->questions.size() != 20)
            state.SkipWithError("reply did not decode");
    }
    state.counters["reply_bytes"] = double(reply.toUtf8().size());
}
BENCHMARK(BM_DecodeAndNormaliseTwentyQuestions)->Unit(benchmark::kMillisecond)->ComputeStatistics(
    "p95", [](const std::vector<double> &v) {
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
    });

void BM_NormaliseDenseMath(benchmark::State &state)
{
    const QString text = denseMath();
    for (auto _ : state)
        benchmark::DoNotOptimize(MathNormalizer::normalize(text));
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_NormaliseDenseMath)->Unit(benchmark::kMillisecond);

// A 200-piece question laid out once per resize step: parse, cut into pieces and arrange twice
// (size, then placement), as the view does.
void BM_LayoutTwoHundredPieces(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 180; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("⟨frac§x² − %1§x − 4⟩").arg(i);
    QList<QSizeF> sizes;
    for (const MathToken &token : MathText::parseTokens(text)) {
        if (token.kind == MathToken::Kind::plain)
            for (const QString &piece : MathText::wordPieces(token.arguments.first()))
                sizes.append(QSizeF(7.5 * piece.size(), 20));
        else
            sizes.append(QSizeF(48, 38));
    }
    double width = 300;
    for (auto _ : state) {
        const auto tokens = MathText::parseTokens(text);
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(MathFlowLayout::arrange(width, sizes));
        benchmark::DoNotOptimize(MathFlowLayout::arrange(width, sizes));
        width = width >= 1400 ? 300 : width + 10;
    }
    state.counters["pieces"] = double(sizes.size());
}
BENCHMARK(BM_LayoutTwoHundredPieces)->Unit(benchmark::kMicrosecond);

// The 200-piece question of the layout figures: 180 words and 20 fractions.
QString twoHundredPieceQuestion()
{
    QString text;
    for (int i = 0; i < 180; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("⟨frac§x² − %1§x − 4⟩").arg(i);
    return text;
}

// The question drawn by the exam's own MathTextView (MathFlow with Text pieces and FractionView
// constructs) in an offscreen window.
struct QuickQuestion
{
    QuickQuestion()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1440, 900);
        window.show();
    }

    // Creates the view; returns it placed in the window at `width`, or null.
    QQuickItem *create(double width)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.PracticeExam\n"
                          "MathTextView { font.pixelSize: 15 }\n",
                          QUrl(QStringLiteral("qrc:/bench/Question.qml")));
        auto *view = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!view)
            return nullptr;
        view->setProperty("text", twoHundredPieceQuestion());
        view->setParentItem(window.contentItem());
        view->setWidth(width);
        component.completeCreate();
        return view;
    }

    static MathFlow *flowOf(QQuickItem *view) { return view->findChild<MathFlow *>(); }

    QQmlEngine engine;
    QQuickWindow window;
};

// Creating the question's items: every word piece and fraction is a QML item whose text Qt Quick
// measures, then the first arrangement.
void BM_QuickQuestionCreate(benchmark::State &state)
{
    QuickQuestion quick;
    for (auto _ : state) {
        QQuickItem *view = quick.create(600);
        if (!view) {
            state.SkipWithError("MathTextView did not load");
            return;
        }
        MathFlow *flow = QuickQuestion::flowOf(view);
        flow->ensurePolished();
        state.PauseTiming();
        state.counters["pieces"] = double(flow->childItems().size() - 1); // less the Repeater's own item
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickQuestionCreate)->Unit(benchmark::kMillisecond);

// One resize step of the drawn question: the width reaches the view's bindings and the flow
// arranges its measured items again (what the next frame's polish does).
void BM_QuickQuestionResize(benchmark::State &state)
{
    QuickQuestion quick;
    QQuickItem *view = quick.create(600);
    if (!view) {
        state.SkipWithError("MathTextView did not load");
        return;
    }
    MathFlow *flow = QuickQuestion::flowOf(view);
    flow->ensurePolished();
    double width = 300;
    for (auto _ : state) {
        view->setWidth(width);
        flow->ensurePolished();
        benchmark::DoNotOptimize(view->implicitHeight());
        width = width >= 1400 ? 300 : width + 10;
    }
    state.counters["height_at_1400"] = view->implicitHeight();
}
BENCHMARK(BM_QuickQuestionResize)->Unit(benchmark::kMicrosecond);

// A whole frame of the 1440×900 offscreen window (the window's own grab: polish, scene-graph sync,
// the software render of the 200 pieces and the read-back), with a resize step of the question
// (arg 1) and without (arg 0), so the difference is what the layout adds to a frame.
void BM_QuickQuestionResizeFrame(benchmark::State &state)
{
    QuickQuestion quick;
    QQuickItem *view = quick.create(600);
    if (!view) {
        state.SkipWithError("MathTextView did not load");
        return;
    }
    const bool resize = state.range(0) == 1;
    double width = 300;
    for (auto _ : state) {
        if (resize)
            view->setWidth(width);
        benchmark::DoNotOptimize(quick.window.grabWindow());
        width = width >= 1400 ? 300 : width + 10;
    }
}
BENCHMARK(BM_QuickQuestionResizeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The main thread's worst stretch between two ticks of a 5 ms timer: the timer's lateness, and the
// thread's own CPU time in that stretch (which other processes on a loaded machine cannot add to).
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_clock.start();
        m_lastCpu = threadCpuSeconds();
        m_timer.start();
    }
    // The stretch up to now counts too (the last one ends with the work, not with a tick).
    void finish() { tick(); }
    double lateMs() const { return double(m_worst) / 1e6; }
    double busyMs() const { return m_worstBusy * 1000.0; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last - 5'000'000);
        m_last = now;
        const double cpu = threadCpuSeconds();
        m_worstBusy = std::max(m_worstBusy, cpu - m_lastCpu);
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    double m_lastCpu = 0;
    double m_worstBusy = 0;
};

// Chunk bodies of about 300 words drawn from a few thousand, so texts differ as real ones do.
QString chunkBody(std::size_t seed)
{
    static const QStringList words = [] {
        const QStringList roots = {"sample", "variance", "mean", "median", "regression", "probability", "normal",
                                   "hypothesis", "test", "interval", "confidence", "error", "distribution",
                                   "correlation", "outlier", "quartile", "deviation", "estimate", "population",
                                   "census", "bias", "random", "variable", "exam"};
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

// A signed-in student on the backend stand-in (offline model), and a course of 10,000 indexed
// chunks in the shared vector store, as after a sync of a large course.
struct GenerationFixture
{
    static constexpr std::int64_t course = 7;
    static constexpr std::size_t chunks = 10000;

    GenerationFixture()
    {
        backend::Options options;
        options.passwordIterations = 1000;
        options.logRequests = false;
        options.dailyStudyToolLimit = 1'000'000;
        options.recordRequests = true; // the bench checks that the review passages reached the prompt
        options.outboxDir = (environment.root() + QStringLiteral("/outbox")).toStdString();
        server = std::make_unique<backend::BackendServer>(options);
        if (server->start() <= 0)
            return;
        qputenv("VEMPARISTO_BACKEND_URL", QByteArray::fromStdString(server->baseUrl()));
        AuthService::Options authOptions;
        authOptions.restoreAtCreation = false;
        authOptions.openBrowser = [](const QUrl &) {};
        AuthService::setSharedForTesting(std::make_unique<AuthService>(authOptions));
        const QString email = QStringLiteral("bench@example.edu");
        QCoro::waitFor(AuthService::shared().registerAccount(email, QStringLiteral("correct horse 1")));
        const auto code = server->lastCodeFor(email.toStdString());
        if (!code)
            return;
        QCoro::waitFor(AuthService::shared().verifyEmail(email, QString::fromStdString(*code)));
        if (!AuthService::shared().isAuthenticated())
            return;

        // The installed sentence embedding, as the app uses it.
        VectorStore::resetShared();
        const auto identity = EmbeddingService::shared().modelIdentity();
        if (!identity)
            return;
        dimension = identity->second;
        std::mt19937 random(11);
        std::normal_distribution<float> normal;
        QList<VectorEntry> entries;
        std::vector<float> vector(static_cast<std::size_t>(dimension));
        for (std::size_t i = 0; i < chunks; ++i) {
            float norm = 0;
            for (float &value : vector) {
                value = normal(random);
                norm += value * value;
            }
            for (float &value : vector)
                value /= std::sqrt(norm);
            VectorEntry entry;
            entry.chunkId = QStringLiteral("file_%1_chunk_%2").arg(i / 8).arg(i % 8);
            entry.courseId = course;
            entry.sourceContentId = QStringLiteral("file_%1").arg(i / 8);
            entry.sourceType = ContentSourceType::file;
            entry.title = QStringLiteral("Lecture %1").arg(i / 8);
            entry.category = i % 9 == 0 ? ContentCategory::exam : ContentCategory::lecture;
            entry.text = QStringLiteral("Title: Lecture %1\nType: Lecture Notes\n\n").arg(i / 8) + chunkBody(i);
            entry.chunkIndex = std::int64_t(i % 8);
            entry.embedding = vector;
            entry.lastModified = QDateTime::currentDateTimeUtc().addDays(-qint64(i % 10));
            entries.append(std::move(entry));
        }
        if (!VectorStore::shared().replaceAll(entries, course))
            return;

        // Three selected files of about 25,000 characters each: more than the prompt's cut.
        for (int m = 0; m < 3; ++m) {
            StudyMaterialItem item;
            item.id = QStringLiteral("file_%1").arg(m);
            item.title = QStringLiteral("Week %1 Slides").arg(m + 1);
            item.type = StudyMaterialItem::MaterialType::file;
            item.courseId = course;
            item.courseName = QStringLiteral("Introduction to Statistics");
            QString content;
            for (std::size_t c = 0; content.size() < 25000; ++c)
                content += chunkBody(100000 + std::size_t(m) * 100 + c) + QStringLiteral("\n\n");
            item.content = content;
            materials.append(item);
        }
        ready = true;
    }

    ~GenerationFixture()
    {
        AuthService::setSharedForTesting(nullptr);
        VectorStore::resetShared();
        NetworkSession::shared().manager().clearConnectionCache();
        if (server)
            server->stop();
    }

    TestEnvironment environment;
    std::unique_ptr<backend::BackendServer> server;
    int dimension = 0;
    QList<StudyMaterialItem> materials;
    bool ready = false;
};

// From `generate` to the ready phase through the shared retriever (four review searches of the
// 10,000-chunk course on the thread pool) and the AI client over HTTP: the main thread's longest
// stall over all runs, as timer lateness and as the thread's own busy time.
void BM_GenerateToReadyStall(benchmark::State &state)
{
    static GenerationFixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("no stand-in, account, sentence embedding or index");
        return;
    }
    double worstLate = 0, worstBusy = 0;
    std::vector<double> busy;
    for (auto _ : state) {
        PracticeExamViewModel vm;
        StallWatch watch;
        QElapsedTimer wall;
        wall.start();
        // The event loop sleeps between events as the window's does, so busy time is work only.
        QEventLoop loop;
        QObject::connect(&vm, &PracticeExamViewModel::phaseChanged, &loop, [&] {
            if (vm.phaseKind() != PracticeExamPhase::Kind::generating)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        vm.generate(fixture.materials, QStringLiteral("Intermediate"), QString(), 0.5);
        if (vm.phaseKind() == PracticeExamPhase::Kind::generating)
            loop.exec();
        watch.finish();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (vm.phaseKind() != PracticeExamPhase::Kind::ready) {
            state.SkipWithError(qPrintable(QStringLiteral("generation ended in %1: %2")
                                               .arg(vm.phaseName(), vm.errorMessage())));
            return;
        }
        worstLate = std::max(worstLate, watch.lateMs());
        worstBusy = std::max(worstBusy, watch.busyMs());
        busy.push_back(watch.busyMs());
    }
    // The prompt of the last run carried passages found in the index, so the searches did real work.
    std::string body;
    for (const auto &request : fixture.server->requests())
        if (request.path == "/v1/ai/study-tool")
            body = request.body;
    std::size_t passages = 0;
    for (std::size_t at = body.find("[Lecture "); at != std::string::npos; at = body.find("[Lecture ", at + 1))
        ++passages;
    if (passages == 0)
        state.SkipWithError("no review passage reached the prompt");
    state.counters["review_passages"] = double(passages);
    state.counters["prompt_kb"] = double(body.size()) / 1024.0;
    std::sort(busy.begin(), busy.end());
    state.counters["stall_late_max_ms"] = worstLate;
    state.counters["stall_busy_max_ms"] = worstBusy;
    state.counters["stall_busy_p50_ms"] = busy[busy.size() / 2];
    state.counters["chunks"] = double(GenerationFixture::chunks);
}
BENCHMARK(BM_GenerateToReadyStall)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The QML figures draw into an offscreen window unless a platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
