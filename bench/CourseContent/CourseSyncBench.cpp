// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Syncs the demo school's big course into the course cache with the sync's real pauses and
// reports:
//   - the cold sync's wall time against its pacing floor 0.15 (5 + P) + 0.2 (F + M + L) s, with
//     P the pages fetched, F the downloads, M the module items and L the links of the linked-file
//     step, all counted in the run;
//   - the longest stall of the main thread (a 5 ms timer's worst lateness, and the main thread's
//     longest busy stretch between two ticks);
//   - the process's peak memory;
//   - the warm re-sync's time and requests;
//   - creating a view model over the big course's cache (its cached load, on the main thread).
//
//   course_sync_bench [--runs N]
//
// The demo school runs in this process on its own thread. After each sync the deep ingestion it
// hands the course to is waited out, so the next round starts idle.
#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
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
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::range;
using bench::waitUntil;

constexpr qint64 bigCourse = 102;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Peak resident memory of the process so far, in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The sync's own log lines, read back for the links its pages hold.
struct RunLog
{
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { lines.append(message); }
    static qint64 links()
    {
        static const QRegularExpression found(QStringLiteral("\\[Content\\] Page '.*' has (\\d+) file links"));
        qint64 total = 0;
        for (const QString &line : lines)
            if (const auto m = found.match(line); m.hasMatch())
                total += m.captured(1).toLongLong();
        return total;
    }
};

// The worst lateness of a 5 ms timer on the main thread, and the main thread's longest busy
// stretch between two ticks (which a loaded machine cannot stretch).
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - 5'000'000);
            m_last = now;
            const double cpu = threadCpuSeconds();
            if (cpu - m_lastCpu > m_worstBusy) {
                m_worstBusy = cpu - m_lastCpu;
                m_busyDuring = step;
            }
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadCpuSeconds();
        m_timer.start();
    }
    double lateMs() const { return double(m_worst) / 1e6; }
    double busyMs() const { return m_worstBusy * 1000.0; }
    QString busyDuring() const { return m_busyDuring; }
    static inline QString step; // the sync's latest status line

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    double m_lastCpu = 0;
    double m_worstBusy = 0;
    QString m_busyDuring;
};

struct SyncFigures
{
    double wall = 0, late = 0, busy = 0;
    QString busyDuring;
    qint64 pages = 0, downloads = 0, moduleItems = 0, links = 0, requests = 0;
    double floor() const { return 0.15 * double(5 + pages) + 0.2 * double(downloads + moduleItems + links); }
};

SyncFigures syncOnce(demoschool::DemoSchoolServer &school, const std::shared_ptr<CanvasAPIService> &api)
{
    RunLog::lines.clear();
    school.clearRequests();
    CourseContentViewModel model(bigCourse, QStringLiteral("Introduction to Statistics"), api);
    SyncFigures figures;
    static const QRegularExpression downloading(QStringLiteral("^Downloading files \\(\\d+/(\\d+)\\)"));
    static const QRegularExpression items(QStringLiteral("^Processing module items \\(0/(\\d+)\\)"));
    QObject::connect(&model, &CourseContentViewModel::syncStatusChanged, &model, [&] {
        StallWatch::step = model.syncStatus();
        if (const auto m = downloading.match(model.syncStatus()); m.hasMatch())
            figures.downloads = m.captured(1).toLongLong();
        if (const auto m = items.match(model.syncStatus()); m.hasMatch())
            figures.moduleItems = m.captured(1).toLongLong();
    });
    std::optional<StallWatch> watch(std::in_place);
    QElapsedTimer wall;
    wall.start();
    const CourseSyncOutcome outcome = QCoro::waitFor(model.syncAll());
    figures.wall = double(wall.nsecsElapsed()) / 1e9;
    figures.late = watch->lateMs();
    figures.busy = watch->busyMs();
    figures.busyDuring = watch->busyDuring();
    watch.reset();
    if (outcome != CourseSyncOutcome::completed) {
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(model.errorMessage().value_or(QString())));
        std::exit(1);
    }
    const std::string pagePrefix = "/api/v1/courses/" + std::to_string(bigCourse) + "/pages/";
    for (const auto &request : school.requests()) {
        ++figures.requests;
        if (request.path.rfind(pagePrefix, 0) == 0)
            ++figures.pages;
    }
    figures.links = RunLog::links();
    // The deep ingestion the sync started runs to its end before the next round.
    if (!waitUntil([&] { return !model.isHandingOff() && !model.isEmbedding(); }, 600'000)) {
        std::fprintf(stderr, "deep ingestion never ended\n");
        std::exit(1);
    }
    return figures;
}


} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[i + 1]));

    QTemporaryDir root;
    bench::isolate(root);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(&RunLog::handler);

    demoschool::Options options = bench::schoolOptions();
    demoschool::DemoSchoolServer school(options);
    if (school.start() <= 0)
        return 1;
    const QString base = QString::fromStdString(school.baseUrl());
    bench::pointAt(base, school.overlay().outsideSiteOrigin());
    bench::signIn(QStringLiteral("bench-student-token"));
    // The client only watches its session manager: it lives as long as the client.
    const auto auth = std::make_shared<CanvasAuthManager>();
    auto api = std::make_shared<CanvasAPIService>(auth, base);

    std::vector<double> ratios, walls, lates, busies, warmWalls, warmRequests, loads, peaks;
    for (int round = 0; round < runs; ++round) {
        QDir(root.filePath(QStringLiteral("data"))).removeRecursively();
        VectorStore::resetShared();
        const SyncFigures cold = syncOnce(school, api);
        const SyncFigures warm = syncOnce(school, api);

        // The cached load of the big course, as a screen creating its view model pays it.
        double load = 1e9;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            CourseContentViewModel model(bigCourse, QStringLiteral("Introduction to Statistics"), api);
            load = std::min(load, double(timer.nsecsElapsed()) / 1e6);
        }
        ratios.push_back(cold.wall / cold.floor());
        walls.push_back(cold.wall);
        lates.push_back(cold.late);
        busies.push_back(cold.busy);
        warmWalls.push_back(warm.wall);
        warmRequests.push_back(double(warm.requests));
        loads.push_back(load);
        peaks.push_back(peakMiB());
        std::printf("round %d: cold %.2f s, floor %.2f s (P %lld, F %lld, M %lld, L %lld), ratio %.3f, %lld requests; "
                    "main thread late by up to %.1f ms, busy up to %.1f ms (at '%s'); warm %.2f s, %lld requests "
                    "(P %lld, F %lld); cached load %.1f ms; peak %.0f MiB\n",
                    round + 1, cold.wall, cold.floor(), static_cast<long long>(cold.pages),
                    static_cast<long long>(cold.downloads), static_cast<long long>(cold.moduleItems),
                    static_cast<long long>(cold.links), cold.wall / cold.floor(), static_cast<long long>(cold.requests),
                    cold.late, cold.busy, qPrintable(cold.busyDuring), warm.wall, static_cast<long long>(warm.requests),
                    static_cast<long long>(warm.pages), static_cast<long long>(warm.downloads), load, peaks.back());
        std::fflush(stdout);
    }
    std::printf("\nsummary over %d rounds (min–max):\n", runs);
    std::printf("  cold sync / pacing floor: %s (wall %s s)\n", range(ratios, "%.3f").c_str(), range(walls, "%.1f").c_str());
    std::printf("  main thread: timer late by %s ms, busy stretch %s ms\n", range(lates, "%.1f").c_str(),
                range(busies, "%.1f").c_str());
    std::printf("  warm re-sync: %s s, %s requests\n", range(warmWalls, "%.1f").c_str(), range(warmRequests, "%.0f").c_str());
    std::printf("  cached load of the big course: %s ms\n", range(loads, "%.1f").c_str());
    std::printf("  peak memory: %s MiB\n", range(peaks, "%.0f").c_str());
    school.stop();
    return 0;
}
