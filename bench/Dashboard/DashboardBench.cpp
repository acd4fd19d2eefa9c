// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The dashboard tabs against a 60 Hz frame (16.7 ms): the Assignments tab over 40 courses of 100
// assignments (a hub publication to the first frame that shows it, a keystroke in the search to
// its recomputed lists, a scroll step through a course of 500 rows), focus totals over a record of
// 20,000 sessions, the Analytics figures over 50 courses of 3,000 assignments, and the Course
// Material tab with 40 courses of 300 cached files: the turn that opens it, and the longest
// main-thread stall while one course syncs from the demo school.
//
// Run under a display for the frame figures (xvfb-run with QT_QPA_PLATFORM=xcb); the offscreen
// platform draws with the software scene graph.
#include "DashboardTestSupport.h"

#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Dashboard/AnalyticsController.h"
#include "Dashboard/AssignmentsTabController.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Dashboard/CourseMaterialController.h"
#include "Dashboard/FocusSessionManager.h"
#include "Platform/DefaultsStore.h"
#include "demo-school/DemoSchoolServer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)

namespace {

// `courses` courses of `perCourse` assignments, due over the past and the coming two months,
// a third of them submitted.
struct School
{
    QList<CanvasCourse> courses;
    QList<CanvasAssignment> assignments;
    QHash<qint64, CanvasSubmission> submissions;

    School(int courseCount, int perCourse, int firstCourse = 1)
    {
        std::mt19937 random(11);
        for (int c = 0; c < courseCount; ++c) {
            const qint64 courseId = firstCourse + c;
            courses.append(dashboardtest::course(courseId, QStringLiteral("Course %1 of the school").arg(courseId),
                                                 QStringLiteral("C-%1").arg(courseId)));
            for (int i = 0; i < perCourse; ++i) {
                const qint64 id = courseId * 100000 + i;
                CanvasAssignment a = dashboardtest::assignment(
                    id, courseId, dashboardtest::dueIn(qint64(random() % (90 * 86400)) - 30 * 86400),
                    QStringLiteral("Assignment %1 on topic %2").arg(i).arg(random() % 50));
                a.pointsPossible = double(random() % 100);
                assignments.append(a);
                if (random() % 3 == 0)
                    submissions.insert(id, dashboardtest::submittedFor(id));
            }
        }
    }

    void publish(DashboardViewModel &hub) const
    {
        HubStateForTesting::setCourses(hub, courses);
        HubStateForTesting::setAssignments(hub, assignments);
        HubStateForTesting::setSubmissions(hub, submissions);
        HubStateForTesting::setLoaded(hub);
    }
};

class TabWindow
{
public:
    TabWindow(DashboardViewModel &hub, const char *view, QSize size = QSize(1280, 900))
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Vemparisto.Dashboard\n") + view + " {}\n", QUrl());
        tab.reset(qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext())));
        if (!tab)
            qFatal("%s", qPrintable(component.errorString()));
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        window.resize(size);
        tab->setParentItem(window.contentItem());
        tab->setSize(size);
        component.completeCreate();
        window.show();
        frame();
    }
    QImage frame()
    {
        QCoreApplication::processEvents();
        return window.grabWindow();
    }
    template <typename T> T *controller() const { return tab->property("controller").value<T *>(); }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> tab;
};

// Waits out the filter's 16 ms debounce so the tab's lists are current.
void settle(int ms = 40)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A publication of 40 × 100 assignments (one changed each time, as a sync brings) up to the frame
// that shows it. The filter's debounce is waited out untimed; the timed part is the
// recomputation, the tab's lists and the frame.
void BM_AssignmentsPublishToFirstFrame(benchmark::State &state)
{
    DashboardViewModel hub;
    School school(40, 100);
    school.publish(hub);
    TabWindow window(hub, "AssignmentsListView");
    auto *tab = window.controller<AssignmentsTabController>();
    settle();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        school.assignments[round++ % school.assignments.size()].name += QLatin1Char('!');
        HubStateForTesting::setAssignments(hub, school.assignments);
        state.ResumeTiming();
        tab->filter()->recompute();
        tab->refresh();
        benchmark::DoNotOptimize(window.frame());
    }
}
BENCHMARK(BM_AssignmentsPublishToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// One keystroke in the search over 40 × 100 assignments: the filter's recomputation and the
// tab's tiles and counts (the frame after it is the publication's).
void BM_AssignmentsKeystroke(benchmark::State &state)
{
    DashboardViewModel hub;
    School(40, 100).publish(hub);
    AssignmentsTabController tab;
    tab.setHub(&hub);
    settle();
    const QString words[] = {QStringLiteral("topic 1"), QStringLiteral("topic 12")};
    int which = 0;
    for (auto _ : state) {
        tab.filter()->setSearchText(words[which ^= 1]);
        tab.filter()->recompute();
        tab.refresh();
        benchmark::DoNotOptimize(tab.courseTiles()->count());
    }
}
BENCHMARK(BM_AssignmentsKeystroke)->Unit(benchmark::kMillisecond);

// A course of 500 assignments open in the tab: one scroll step of a third of the window and its
// frame.
void BM_AssignmentsScrollDetail(benchmark::State &state)
{
    DashboardViewModel hub;
    School(1, 500, 7).publish(hub);
    TabWindow window(hub, "AssignmentsListView");
    auto *tab = window.controller<AssignmentsTabController>();
    settle();
    tab->openCourse(7);
    settle();
    window.frame();
    QQuickItem *list = nullptr;
    const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
        if (!list && item->inherits("QQuickFlickable") && item->property("contentHeight").toDouble() > 2000)
            list = item;
        for (QQuickItem *child : item->childItems())
            find(child);
    };
    find(window.tab.get());
    if (!list) {
        state.SkipWithError("no scrolling list in the course detail");
        return;
    }
    const double end = list->property("contentHeight").toDouble() - list->height();
    double y = 0;
    for (auto _ : state) {
        y += 300;
        if (y > end)
            y = 0;
        list->setProperty("contentY", y);
        benchmark::DoNotOptimize(window.frame());
    }
    state.counters["rows"] = double(tab->detailRows()->count());
}
BENCHMARK(BM_AssignmentsScrollDetail)->Unit(benchmark::kMillisecond)->MinTime(2);

// A record of 20,000 sessions (about ten years of use) in a file of its own, with day totals for
// the last 60 days recorded through the store, as the streak reads them.
QString writeFocusHistory(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("focus-time.json"));
    CanvasWebviewTimeStore store(path);
    const QDateTime now = QDateTime::currentDateTime();
    QList<FocusSessionEntry> entries;
    for (int i = 0; i < 20000; ++i) {
        const QDateTime ended = now.addSecs(-qint64(i) * 4 * 3600);
        FocusSessionEntry entry;
        entry.date = CanvasWebviewTimeStore::dayKey(ended.date());
        entry.duration = 600;
        entry.timestamp = double(ended.toSecsSinceEpoch());
        entries.append(entry);
    }
    (void)store.saveEntries(entries);
    for (int day = 0; day < 60; ++day)
        (void)store.record(std::nullopt, std::nullopt, now.addDays(-day), 900);
    (void)store.flush();
    return path;
}

// Today, week and streak totals over that record, as each ended session reloads them. The
// tracker's creation over the unread file (once per run of the application) and the time until its
// first totals show are counters beside it.
void BM_FocusTotalsOver20000Entries(benchmark::State &state)
{
    QTemporaryDir dir;
    CanvasWebviewTimeStore store(writeFocusHistory(dir));
    QElapsedTimer firstRead;
    firstRead.start();
    FocusSessionManager manager(&store);
    // The tracker's creation on the main thread; the file is read on the store's worker, and the
    // totals show once it is in.
    state.counters["create_ms"] = double(firstRead.nsecsElapsed()) / 1e6;
    while (manager.currentStreak() == 0 && firstRead.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.counters["totals_in_ms"] = double(firstRead.nsecsElapsed()) / 1e6;
    for (auto _ : state) {
        manager.refreshTotals();
        manager.refreshStreak();
        benchmark::DoNotOptimize(manager.todayTotal());
    }
    state.counters["entries"] = double(store.loadEntries().size());
}
BENCHMARK(BM_FocusTotalsOver20000Entries)->Unit(benchmark::kMillisecond);

// A session ending over that record: the main thread's share (the record and the refreshed totals
// and streak). The file is written on the store's worker; its time is the counter beside.
void BM_FocusRecordOver20000Entries(benchmark::State &state)
{
    QTemporaryDir dir;
    CanvasWebviewTimeStore store(writeFocusHistory(dir));
    FocusSessionManager manager(&store);
    const QDateTime now = QDateTime::currentDateTime();
    double writeMs = 0;
    for (auto _ : state) {
        (void)store.record(7, 3, now, 600);
        manager.refreshTotals();
        benchmark::DoNotOptimize(manager.todayTotal());
        state.PauseTiming();
        QElapsedTimer write;
        write.start();
        (void)store.flush();
        writeMs = std::max(writeMs, double(write.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["write_ms_max"] = writeMs;
}
BENCHMARK(BM_FocusRecordOver20000Entries)->Iterations(20)->Unit(benchmark::kMillisecond);

// Every Analytics figure over 50 courses of 3,000 assignments, counted afresh as after a
// publication. The count runs on the thread pool: "Time" is the wall time until the new figures
// are shown, "CPU" the main thread's share (it sleeps in the event loop while the pool counts).
void BM_AnalyticsFigures(benchmark::State &state)
{
    DashboardViewModel hub;
    School(50, 3000).publish(hub);
    QTemporaryDir dir;
    CanvasWebviewTimeStore store(dir.filePath(QStringLiteral("focus-time.json")));
    FocusSessionManager focus(&store);
    AnalyticsController analytics;
    analytics.setFocusManager(&focus);
    analytics.setHub(&hub);
    for (auto _ : state) {
        analytics.refresh();
        while (analytics.isCounting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(analytics.figures().size());
    }
}
BENCHMARK(BM_AnalyticsFigures)->Unit(benchmark::kMillisecond);

// The figures rebuilt from the counts, as a focus total or a course's grade changes them.
void BM_AnalyticsFiguresFromCounts(benchmark::State &state)
{
    DashboardViewModel hub;
    School(50, 3000).publish(hub);
    QTemporaryDir dir;
    CanvasWebviewTimeStore store(dir.filePath(QStringLiteral("focus-time.json")));
    FocusSessionManager focus(&store);
    AnalyticsController analytics;
    analytics.setFocusManager(&focus);
    analytics.setHub(&hub);
    while (analytics.isCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        Q_EMIT hub.courseGradesChanged();
        benchmark::DoNotOptimize(analytics.figures().size());
    }
}
BENCHMARK(BM_AnalyticsFiguresFromCounts)->Unit(benchmark::kMillisecond);

// For lining the gaps up with `perf record -k CLOCK_MONOTONIC`.
double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The longest time the event loop went without a turn while the probe ran, from a 5 ms timer that
// notes each gap. With `describe`, every gap over a frame is printed as it says (for lining gaps up
// with a profile).
class GapProbe
{
public:
    explicit GapProbe(std::function<QString(qint64 gapMs)> describe = {}) : m_describe(std::move(describe))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceLast.restart();
            m_longest = std::max(m_longest, gap);
            if (m_describe && gap > 16)
                fprintf(stderr, "%s\n", qPrintable(m_describe(gap)));
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceLast.start();
        m_timer.start();
    }
    // The longest gap since start().
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    std::function<QString(qint64)> m_describe;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

// 40 courses, each with 300 cached files and a fresh sync record (the tab refreshes none of them).
// Written once per process; both Course Material benchmarks read the same folder.
QList<CanvasCourse> cachedCourses()
{
    static bool written = false;
    const CourseContentStorage &storage = CourseContentStorage::shared();
    QList<CanvasCourse> courses;
    for (int c = 0; c < 40; ++c) {
        const qint64 id = 2000 + c;
        courses.append(dashboardtest::course(id, QStringLiteral("Course %1").arg(id)));
        if (written)
            continue;
        for (int f = 0; f < 300; ++f)
            storage.saveFile(QByteArray(512 + f, 'x'), QStringLiteral("handout-%1.pdf").arg(f), id);
        CourseContentStorage::SyncMetadata metadata;
        metadata.lastSynced = QDateTime::currentDateTimeUtc();
        metadata.lastSynced.setTime(QTime(metadata.lastSynced.time().hour(), metadata.lastSynced.time().minute()));
        metadata.fileCount = 300;
        (void)storage.saveSyncMetadata(metadata, id);
    }
    written = true;
    return courses;
}

// Opening the Course Material tab over those 40 courses in a window already on screen, as when the
// student picks the tab. The time is the turn of the event loop that makes the tab (the window
// cannot draw meanwhile); the counters are the time until its first frame is on screen, until the
// cards in view are made and show their course's cache, and the longest gap of a 5 ms probe timer
// over the next second, while the cards below the visible ones are made between frames.
struct TabOpening
{
    double madeMs = 0;
    double firstFrameMs = 0;
    double cardsReadyMs = 0;
    double longestGapMs = 0;
};

// The app's one window: its render thread, fonts and shaders are ready before any tab opens.
struct OpeningWindow
{
    QQmlEngine engine;
    QQuickWindow window;
    std::atomic<int> frames = 0; // counted on the render thread

    OpeningWindow()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 900);
        // As the app's window does: delegates beyond the visible ones are made between frames.
        engine.setIncubationController(window.incubationController());
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; }, Qt::DirectConnection);
        window.show();
        waitForFrame();
    }
    // Until the window has drawn a frame after this call.
    void waitForFrame()
    {
        const int before = frames.load();
        window.update();
        QElapsedTimer waiting;
        waiting.start();
        while (frames.load() == before && waiting.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void collectCardSlots(QQuickItem *item, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == QLatin1String("courseCardSlot"))
            found.append(child);
        else
            collectCardSlots(child, found);
    }
}

// The course cards in view, each made and showing its course's cache.
bool cardsInViewReady(QQuickItem *tab)
{
    QList<QQuickItem *> cardSlots;
    collectCardSlots(tab, cardSlots);
    int inView = 0;
    for (QQuickItem *slot : cardSlots) {
        const QRectF shown = slot->mapRectToItem(tab, QRectF(0, 0, slot->width(), slot->height()));
        if (shown.bottom() <= 0 || shown.top() >= tab->height())
            continue;
        ++inView;
        if (!slot->property("ready").toBool())
            return false;
    }
    return inView > 0;
}

TabOpening openCourseMaterialTab(OpeningWindow &host, const QList<CanvasCourse> &courses)
{
    DashboardViewModel hub;
    HubStateForTesting::setCourses(hub, courses);
    QQuickWindow &window = host.window;

    TabOpening result;
    // VEMPARISTO_BENCH_GAPS=1 prints the opening's turns over a frame, to line up with a profile.
    const bool logGaps = qEnvironmentVariableIsSet("VEMPARISTO_BENCH_GAPS");
    if (logGaps)
        fprintf(stderr, "opening starts, monotonic %.3f s\n", monotonicSeconds());
    QElapsedTimer opening;
    opening.start();
    QQmlComponent component(&host.engine);
    component.setData("import QtQuick\nimport Vemparisto.Dashboard\nCourseMaterialView {}\n", QUrl());
    std::unique_ptr<QQuickItem> tab(qobject_cast<QQuickItem *>(component.beginCreate(host.engine.rootContext())));
    if (!tab)
        qFatal("%s", qPrintable(component.errorString()));
    tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
    tab->setParentItem(window.contentItem());
    tab->setSize(window.size());
    component.completeCreate();
    result.madeMs = double(opening.nsecsElapsed()) / 1e6;

    GapProbe probe(logGaps ? [](qint64 gap) {
        return QStringLiteral("  gap %1 ms ending at monotonic %2 s").arg(gap).arg(monotonicSeconds(), 0, 'f', 3);
    } : std::function<QString(qint64)>());
    probe.start();
    const int framesBefore = host.frames.load();
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (result.firstFrameMs == 0 && host.frames.load() != framesBefore)
            result.firstFrameMs = double(opening.nsecsElapsed()) / 1e6;
        if (result.cardsReadyMs == 0 && cardsInViewReady(tab.get()))
            result.cardsReadyMs = double(opening.nsecsElapsed()) / 1e6;
    }
    result.longestGapMs = double(probe.stop());
    // The tab goes before its hub; the window draws without it before the next opening.
    tab.reset();
    host.waitForFrame();
    return result;
}

void BM_CourseMaterialTabOpen(benchmark::State &state)
{
    const QList<CanvasCourse> courses = cachedCourses();
    OpeningWindow host;
    // The process's first opening also loads the tab's QML types: reported apart.
    const TabOpening first = openCourseMaterialTab(host, courses);
    double firstFrameSum = 0;
    double cardsReadySum = 0;
    double longestSum = 0;
    double longestMax = 0;
    for (auto _ : state) {
        const TabOpening opening = openCourseMaterialTab(host, courses);
        state.SetIterationTime(opening.madeMs / 1000.0);
        firstFrameSum += opening.firstFrameMs;
        cardsReadySum += opening.cardsReadyMs;
        longestSum += opening.longestGapMs;
        longestMax = std::max(longestMax, opening.longestGapMs);
    }
    state.counters["first_open_ms"] = first.madeMs;
    state.counters["first_frame_ms"] = firstFrameSum / double(state.iterations());
    state.counters["cards_ready_ms"] = cardsReadySum / double(state.iterations());
    state.counters["stall_after_ms"] = longestSum / double(state.iterations());
    state.counters["stall_after_max_ms"] = longestMax;
}
BENCHMARK(BM_CourseMaterialTabOpen)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The Course Material tab showing 40 courses of 300 cached files each while one course syncs from
// the demo school: the longest gap between two turns of a 5 ms probe timer, that is the longest
// the window could not draw.
void BM_CourseMaterialStallDuringSync(benchmark::State &state)
{
    demoschool::Options options;
    options.today = "2026-03-02";
    options.acceptedToken = "demo-student-token";
    demoschool::DemoSchoolServer school(options);
    if (school.start() <= 0) {
        state.SkipWithError("demo school did not start");
        return;
    }
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(school.baseUrl()));
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    KeychainHelper::save(QStringLiteral("demo-student-token"), QStringLiteral("canvas_access_token"));
    KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                         QStringLiteral("canvas_token_expiry"));
    CourseContentViewModel::setPacingForTesting(
        CourseContentViewModel::Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    auto auth = std::make_shared<CanvasAuthManager>();
    auto client = std::make_shared<CanvasAPIService>(auth, QString::fromStdString(school.baseUrl()));

    QList<CanvasCourse> courses = cachedCourses();
    courses.append(dashboardtest::course(103, QStringLiteral("World History")));
    DashboardViewModel hub;
    HubStateForTesting::setCourses(hub, courses);
    HubStateForTesting::setApiService(hub, client);
    TabWindow window(hub, "CourseMaterialView");
    auto *tab = window.controller<CourseMaterialController>();

    CourseContentViewModel *content = tab->contentFor(103);
    // Showing the tab syncs the never-synced course: let that run end first.
    while (CourseRunRegistry::shared().runningSync(103) || content->isSyncing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool logGaps = qEnvironmentVariableIsSet("VEMPARISTO_BENCH_GAPS");
    for (auto _ : state) {
        content->clearCourseData();
        QElapsedTimer sinceStart;
        // VEMPARISTO_BENCH_GAPS=1 lists every gap over a frame with the sync step it ended in.
        GapProbe probe(logGaps ? [&](qint64 gap) {
            return QStringLiteral("gap %1 ms ending at %2 ms, monotonic %3 s (%4)")
                .arg(gap, 4).arg(sinceStart.elapsed(), 5).arg(monotonicSeconds(), 0, 'f', 3).arg(content->syncStatus());
        } : std::function<QString(qint64)>());
        sinceStart.start();
        probe.start();
        bool done = false;
        auto run = [](CourseContentViewModel *model, bool *finished) -> QCoro::Task<void> {
            co_await model->syncAll();
            *finished = true;
        };
        std::atomic<int> frames = 0; // counted on the render thread
        const auto counting = QObject::connect(&window.window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        if (logGaps)
            fprintf(stderr, "sync starts, monotonic %.3f s\n", monotonicSeconds());
        run(content, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 longest = probe.stop();
        QObject::disconnect(counting);
        if (logGaps)
            fprintf(stderr, "sync ends, monotonic %.3f s, %d frames\n", monotonicSeconds(), frames.load());
        if (content->lastSynced() == std::nullopt)
            state.SkipWithError("the course did not sync");
        state.SetIterationTime(double(longest) / 1000.0);
        state.counters["stall_ms"] = double(longest);
    }
    CourseContentViewModel::setPacingForTesting(std::nullopt);
    school.stop();
}
BENCHMARK(BM_CourseMaterialStallDuringSync)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VEMPARISTO_DATA_DIR", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("VEMPARISTO_SECRET_BACKEND", "memory");
    qunsetenv("GEMINI_API_KEY");
    qputenv("VEMPARISTO_GEMINI_URL", "http://127.0.0.1:9");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
