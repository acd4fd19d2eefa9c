// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The system calendar over a calendars folder on disk: an export of 1,000 assignments (cold into
// an empty folder, then a re-run), an import from 20 calendars of 1,000 events each, and the
// reading of one zoned event dated this decade or far in the future. Figures:
// files written, events imported, wall time, and the longest stall of the main thread while the
// work runs on the manager's worker (a 1 ms timer on the main thread measures the gaps between
// its ticks), against a 60 Hz frame (16.7 ms), beside the same timer on an idle main thread.
#include "Calendar/AppleCalendarManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ICalendarFile.h"
#include "Platform/SecretStore.h"
#include "Platform/VdirCalendarStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>

namespace {

QList<CanvasAssignment> assignments(int count)
{
    QList<CanvasAssignment> out;
    const QDateTime first(QDate(2030, 1, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        CanvasAssignment a;
        a.id = 1000 + i;
        a.name = QStringLiteral("Assignment %1").arg(i);
        a.courseId = 7;
        a.dueAt = first.addSecs(3600 * i).toString(Qt::ISODate);
        a.pointsPossible = 10;
        a.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
        a.htmlUrl = QStringLiteral("https://school.example/courses/7/assignments/%1").arg(a.id);
        out.append(a);
    }
    return out;
}

int filesIn(const QString &folder)
{
    int count = 0;
    for (const QString &calendar : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += int(QDir(folder + QLatin1Char('/') + calendar).entryList({QStringLiteral("*.ics")}, QDir::Files).size());
    return count;
}

// A connected manager over a calendars folder in a fresh settings folder.
struct Session
{
    Session()
    {
        DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(settings.filePath("settings.json")));
        SecretStore::setSharedForTesting(std::make_unique<SecretStore>(SecretStore::Backend::Memory, settings.filePath("s.json")));
        manager = std::make_unique<AppleCalendarManager>(std::make_shared<VdirCalendarStore>(root()), root());
        QCoro::waitFor(manager->requestAccess());
    }
    ~Session()
    {
        manager.reset();
        DefaultsStore::setStandardForTesting(nullptr);
    }
    QString root() const { return calendars.path(); }

    QTemporaryDir settings;
    QTemporaryDir calendars;
    std::unique_ptr<AppleCalendarManager> manager;
};

// Runs `task` to its end while a 1 ms timer on the main thread records the longest gap between
// its ticks; answers the wall time and that gap, in milliseconds.
std::pair<double, double> measure(QCoro::Task<void> task)
{
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer sinceTick;
    sinceTick.start();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    QCoro::waitFor(std::move(task));
    return {double(wall.nsecsElapsed()) / 1e6, longest};
}

void BM_SystemExport(benchmark::State &state)
{
    const QList<CanvasAssignment> list = assignments(1000);
    const QHash<qint64, QString> names{{7, QStringLiteral("Biology")}};
    for (auto _ : state) {
        Session session;
        const auto [coldTime, coldStall] = measure(session.manager->syncAssignments(list, names));
        const int coldFiles = filesIn(session.root());
        const auto [rerunTime, rerunStall] = measure(session.manager->syncAssignments(list, names));
        state.counters["files"] = coldFiles;
        state.counters["files_after_rerun"] = filesIn(session.root());
        state.counters["cold_ms"] = coldTime;
        state.counters["cold_stall_ms"] = coldStall;
        state.counters["rerun_ms"] = rerunTime;
        state.counters["rerun_stall_ms"] = rerunStall;
        if (!session.manager->errorMessage().isEmpty())
            state.SkipWithError(session.manager->errorMessage().toStdString().c_str());
    }
}

void BM_SystemImport(benchmark::State &state)
{
    Session session;
    // 20 calendars of 1,000 events each over three months; every tenth event repeats weekly.
    const QDateTime first(QDate(2030, 3, 1), QTime(8, 0), Qt::UTC);
    for (int c = 0; c < 20; ++c) {
        const QString folder = session.root() + QStringLiteral("/calendar-%1").arg(c);
        QDir().mkpath(folder);
        for (int i = 0; i < 1000; ++i) {
            const QDateTime start = first.addSecs(qint64(i) * 7800 + c * 60);
            QFile file(folder + QStringLiteral("/event-%1.ics").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
                                      "UID:event-%1-%2\r\nSUMMARY:Event %2\r\nLOCATION:Room %2\r\n"
                                      "DTSTART:%3\r\nDTEND:%4\r\n%5END:VEVENT\r\nEND:VCALENDAR\r\n")
                           .arg(c)
                           .arg(i)
                           .arg(start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")),
                                start.addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")),
                                i % 10 == 0 ? QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=8\r\n") : QString())
                           .toUtf8());
        }
    }
    for (auto _ : state) {
        // Another month each time, so every import publishes a new list.
        static int shift = 0;
        const auto [time, stall] = measure(session.manager->refreshPersonalEvents(QDateTime(QDate(2030, 4, 1 + shift++ % 2), QTime(12, 0))));
        state.counters["events"] = double(session.manager->importedEvents().size());
        state.counters["import_ms"] = time;
        state.counters["stall_ms"] = stall;
    }
}

// One event in New York's zone (the file's own VTIMEZONE, as Thunderbird writes it) read for a
// three-month window in 2025, dated in the year given: a hostile file may date an event in the
// far future, and every calendar read pays for it.
void BM_ParseZonedEvent(benchmark::State &state)
{
    const int year = int(state.range(0));
    const QByteArray day = QByteArray::number(year).rightJustified(4, '0') + "0310";
    const QByteArray file =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\n"
        "DTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\n"
        "DTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:far\r\nSUMMARY:Far\r\n"
        "DTSTART;TZID=America/New_York:" + day + "T090000\r\nDTEND;TZID=America/New_York:" + day + "T100000\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const QDateTime start(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    qsizetype found = 0;
    for (auto _ : state)
        found = ICalendarFile::occurrences(file, QStringLiteral("c/far"), start, end).size();
    state.counters["events"] = double(found);
}

// The same timer on an idle main thread: what this machine's scheduling alone costs.
QCoro::Task<void> idle(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

void BM_IdleMainThread(benchmark::State &state)
{
    for (auto _ : state) {
        const auto [time, stall] = measure(idle(std::chrono::seconds(3)));
        state.counters["stall_ms"] = stall;
    }
}

} // namespace

BENCHMARK(BM_IdleMainThread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SystemExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SystemImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseZonedEvent)->Unit(benchmark::kMillisecond)->Arg(2025)->Arg(2999)->Arg(3000)->Arg(9999);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
