// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study tools' work around the main thread, each with the longest gap of a 1 ms timer on it:
//  - catalogue: 1,000 materials of 50 KB (pages and downloaded files as the course sync stores
//    them) loaded by the view model, against reading the same files once in this process;
//  - generate: Select All over 20 MB of material, then Generate, until the request reaches the
//    backend stand-in over HTTP (and until the reply is shown);
//  - history: 5,000 entries of 12 KB loaded from and saved to "study_tool_history.json".
//   studytools_bench [rounds [catalogue|history|generate]]   (5 rounds of all three without arguments)

#include "Backend/AuthService.h"
#include "Canvas/CanvasFile.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"
#include "Platform/NetworkSession.h"
#include "StudyTools/StudyToolHistoryEntry.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "backend/BackendServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The main thread's longest stretch without running its event loop, from a 1 ms timer.
class GapWatch : public QObject
{
public:
    GapWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    void restart()
    {
        m_worst = 0;
        m_last = m_clock.nsecsElapsed();
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
        if (onTick)
            onTick();
    }
    double worstMs() const { return double(m_worst) / 1e6; }
    std::function<void()> onTick;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds (checked after every event batch) or a minute passes.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// About `size` bytes of lecture prose, different for every `seed`.
QByteArray prose(int seed, int size)
{
    QByteArray text = "Lecture " + QByteArray::number(seed) + "\n\n";
    const QByteArray sentence = "The membrane controls what enters and leaves the cell, while the nucleus keeps the "
                                "genetic material that directs its work; mitochondria supply the energy. ";
    int n = 0;
    while (text.size() < size) {
        text += sentence.left(40 + (seed + n) % 60) + QByteArray::number(n) + ". ";
        ++n;
    }
    text.truncate(size);
    return text;
}

// A course cache in the sync's shapes: half pages (page JSON plus its text rendering), half
// downloaded files (the stored copy, the file record, and the rendering "file_<id>.txt").
void writeCourse(qint64 courseId, int materials, int bytesEach, int firstSeed = 0)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    StoredFileIndex index;
    for (int i = 0; i < materials; ++i) {
        const QByteArray text = prose(firstSeed + i, bytesEach);
        if (i % 2 == 0) {
            const QString url = QStringLiteral("lecture-%1").arg(i);
            const QByteArray page = "{\"url\":\"" + url.toUtf8() + "\",\"title\":\"Lecture " + QByteArray::number(i) +
                                    "\",\"body\":\"<p>Lecture " + QByteArray::number(i) + "</p>\"}";
            writeFile(storage.pagesDirectory(courseId) + QLatin1Char('/') + url + QStringLiteral(".json"), page);
            writeFile(storage.textDirectory(courseId) + QStringLiteral("/page_") + url + QStringLiteral(".txt"), text);
        } else {
            const QString name = QStringLiteral("Slides %1.pdf").arg(i);
            const qint64 fileId = 50000 + i;
            writeFile(storage.filesDirectory(courseId) + QLatin1Char('/') + name, QByteArray("%PDF-1.4\n"));
            writeFile(storage.textDirectory(courseId) + QStringLiteral("/file_%1.txt").arg(fileId),
                      "File: " + name.toUtf8() + "\n\n" + text);
            CanvasFile file;
            file.id = fileId;
            file.displayName = name;
            file.filename = name;
            file.updatedAt = QStringLiteral("2026-01-01T00:00:00Z");
            index.record(name, file);
        }
    }
    writeFile(storage.courseDirectory(courseId) + QLatin1Char('/') + StoredFileIndex::fileName, index.encode());
}

// Every file under the course folder read once, as plain bytes; with `keep`, every file's bytes
// stay in memory until all are read, as the catalogue keeps every text.
qint64 readAllOnce(qint64 courseId, bool keep)
{
    qint64 total = 0;
    QList<QByteArray> kept;
    QDirIterator it(CourseContentStorage::shared().courseDirectory(courseId), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        total += bytes.size();
        if (keep)
            kept.append(std::move(bytes));
    }
    return total;
}

void catalogueFigures(GapWatch &watch, int rounds)
{
    constexpr qint64 course = 1001;
    writeCourse(course, 1000, 50 * 1024);
    StudyToolsViewModel vm;
    std::vector<double> loads, reads, keptReads;
    double worstGap = 0;
    qint64 bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        bytes = readAllOnce(course, false);
        reads.push_back(msSince(clock));
        clock.restart();
        readAllOnce(course, true);
        keptReads.push_back(msSince(clock));

        bool loaded = false;
        const auto connection = QObject::connect(&vm, &StudyToolsViewModel::materialsLoaded, [&] { loaded = true; });
        watch.restart();
        clock.restart();
        vm.loadMaterials(course, {}); // finishes on its own
        spinUntil([&] { return loaded; });
        loads.push_back(msSince(clock));
        watch.tick();
        worstGap = std::max(worstGap, watch.worstMs());
        QObject::disconnect(connection);
        if (vm.materialCount() != 1000) {
            std::printf("catalogue: %d materials instead of 1000\n", vm.materialCount());
            return;
        }
    }
    std::printf("catalogue: %d materials, %.1f MB on disk, %d rounds\n", vm.materialCount(), double(bytes) / 1e6, rounds);
    std::printf("  read every file once: median %.1f ms\n", median(reads));
    std::printf("  read every file once, keeping all bytes: median %.1f ms\n", median(keptReads));
    std::printf("  view model load:      median %.1f ms (%.2fx the plain read, %.2fx the kept read)\n", median(loads),
                median(loads) / median(reads), median(loads) / median(keptReads));
    // The first load faults in fresh pages for every text; later ones reuse the memory of the
    // catalogue they replace, as a course switch in the app does.
    std::printf("  first round: view model load %.1f ms, plain read %.1f ms\n", loads.front(), reads.front());
    std::printf("  longest main-thread gap while loading: %.1f ms\n", worstGap);
}

struct SignedInBackend
{
    explicit SignedInBackend(TestEnvironment &environment) : environment(environment)
    {
        backend::Options options;
        options.passwordIterations = 1000;
        options.logRequests = false;
        options.dailyStudyToolLimit = 1'000'000;
        options.recordRequests = true;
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
        ready = AuthService::shared().isAuthenticated();
    }
    ~SignedInBackend()
    {
        AuthService::setSharedForTesting(nullptr);
        NetworkSession::shared().manager().clearConnectionCache();
        if (server)
            server->stop();
    }
    std::size_t studyToolRequests() const
    {
        std::size_t count = 0;
        for (const auto &request : server->requests())
            count += request.path == "/v1/ai/study-tool" ? 1 : 0;
        return count;
    }

    TestEnvironment &environment;
    std::unique_ptr<backend::BackendServer> server;
    bool ready = false;
};

void generateFigures(GapWatch &watch, TestEnvironment &environment, int rounds)
{
    SignedInBackend backend(environment);
    if (!backend.ready) {
        std::printf("generate: no stand-in or account\n");
        return;
    }
    // The stand-in answers at once; holding each answer 100 ms lets the 1 ms poll see the request
    // arrive before the reply ends the run.
    backend.server->injectFault("/v1/ai/study-tool", backend::Fault::delayed(std::chrono::milliseconds(100)));
    StudyToolsViewModel vm;
    std::vector<double> toSent, toShown;
    double worstGap = 0;
    for (int round = 0; round < rounds; ++round) {
        // A course of its own per round: the same prompt twice would be answered from the cache.
        const qint64 course = 2002 + round;
        writeCourse(course, 400, 50 * 1024, 1000 * round); // 20 MB
        bool loaded = false;
        const auto loading = QObject::connect(&vm, &StudyToolsViewModel::materialsLoaded, [&] { loaded = true; });
        vm.loadMaterials(course, {});
        spinUntil([&] { return loaded; });
        QObject::disconnect(loading);
        vm.selectAll();
        const std::size_t before = backend.studyToolRequests();
        double sentMs = -1;
        QElapsedTimer clock;
        // The stand-in records a request once it has read it whole: that is when it was sent.
        watch.onTick = [&] {
            if (sentMs < 0 && backend.studyToolRequests() > before)
                sentMs = msSince(clock);
        };
        bool finished = false;
        const auto connection = QObject::connect(&vm, &StudyToolsViewModel::generationFinished, [&] { finished = true; });
        watch.restart();
        clock.start();
        vm.generate(AIStudyTool::studyGuide, false, 3.0, 5.0);
        spinUntil([&] { return finished; });
        const double shownMs = msSince(clock);
        watch.onTick = nullptr;
        watch.tick();
        QObject::disconnect(connection);
        if (vm.generationFailed() || sentMs < 0) {
            std::printf("generate: failed (%s, request seen: %s): %s\n", vm.generationFailed() ? "failure" : "answer",
                        sentMs < 0 ? "no" : "yes", qPrintable(vm.generatedContent().left(200)));
            return;
        }
        worstGap = std::max(worstGap, watch.worstMs());
        toSent.push_back(sentMs);
        toShown.push_back(shownMs);
        vm.dismissResult();
    }
    std::printf("generate: Select All over %d materials (%.1f MB of text), %d rounds\n", vm.selectedCount(),
                double(vm.selectedTotalChars()) / 1e6, rounds);
    std::printf("  generate -> request at the stand-in: median %.1f ms, max %.1f ms (1 ms polling)\n", median(toSent),
                *std::max_element(toSent.begin(), toSent.end()));
    std::printf("  generate -> reply shown (the stand-in holds it 100 ms): median %.1f ms\n", median(toShown));
    std::printf("  longest main-thread gap while generating: %.1f ms\n", worstGap);
}

void historyFigures(GapWatch &watch, int rounds)
{
    const QString path = QDir::temp().filePath(QStringLiteral("studytools-bench-history-%1.json").arg(QCoreApplication::applicationPid()));
    QList<StudyToolHistoryEntry> entries;
    for (int i = 0; i < 5000; ++i) {
        StudyToolHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = 800'000'000.0 + i;
        entry.tool = i % 2 ? AIStudyTool::indexCard : AIStudyTool::studyGuide;
        entry.content = QString::fromUtf8(prose(i, 12 * 1024));
        entry.courseName = QStringLiteral("Biology %1").arg(i % 7);
        entry.materialTitles = {QStringLiteral("Lecture %1").arg(i), QStringLiteral("Slides %1.pdf").arg(i)};
        if (i % 2) {
            entry.cardWidthInches = 4.0;
            entry.cardHeightInches = 6.0;
            entry.cardDoubleSided = true;
        }
        entries.append(std::move(entry));
    }
    const double megabytes = double(StudyToolHistoryFile::encode(entries).size()) / 1e6;

    std::vector<double> loads, saves;
    double worstLoadGap = 0, worstSaveGap = 0;
    const QByteArray file = StudyToolHistoryFile::encode(entries);
    for (int round = 0; round < rounds; ++round) {
        writeFile(path, file);
        watch.restart();
        QElapsedTimer clock;
        clock.start();
        StudyToolHistoryStore store(path);
        spinUntil([&] { return store.isLoaded(); });
        loads.push_back(msSince(clock));
        watch.tick();
        worstLoadGap = std::max(worstLoadGap, watch.worstMs());
        if (store.count() != 5000) {
            std::printf("history: %d entries loaded instead of 5000\n", store.count());
            return;
        }

        // A save replaces the file by renaming: the name reappears once the write is done.
        QFile::remove(path);
        StudyToolHistoryEntry newest = entries.first();
        newest.id = QUuid::createUuid();
        watch.restart();
        clock.restart();
        store.insertAtFront(newest);
        store.save();
        spinUntil([&] { return QFileInfo::exists(path); });
        saves.push_back(msSince(clock));
        watch.tick();
        worstSaveGap = std::max(worstSaveGap, watch.worstMs());
        store.waitForPendingWork();
    }
    QFile::remove(path);
    std::printf("history: 5000 entries of 12 KB, %.1f MB file, %d rounds\n", megabytes, rounds);
    std::printf("  load: median %.1f ms, longest main-thread gap %.1f ms\n", median(loads), worstLoadGap);
    std::printf("  save: median %.1f ms, longest main-thread gap %.1f ms\n", median(saves), worstSaveGap);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    TestEnvironment environment;
    GapWatch watch;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("catalogue"))
        catalogueFigures(watch, rounds);
    if (only.isEmpty() || only == QLatin1String("history"))
        historyFigures(watch, rounds);
    if (only.isEmpty() || only == QLatin1String("generate"))
        generateFigures(watch, environment, rounds);
    return 0;
}
