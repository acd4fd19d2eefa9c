// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A full sync of the demo school's big course — the course sync and the deep ingestion it hands
// the course to — against Canvas's request budget, as "Sync Data" does it: over real HTTP, with
// the sync's own pauses, the ingestion's rate limiter, the file bytes on Canvas's file store, and
// real waits. The school's bucket holds `--bucket` (a request reserves 50 while it runs), every
// accepted API request costs `--cost` and the bucket refills `--refill` a second; `--demo-default`
// takes the demo school's own budget instead, `--no-budget` none (the run's own time).
//
// Reports per round: the time from the first API request to the last against the pacing floor the
// budget implies, the wall time of the whole run (its work after the last request too), the API requests
// (accepted and refused, and the distinct listings and records they asked for), the client's paced
// requests and planned waits, and the downloads (each file's bytes fetched, and how many files
// were fetched more than once).
//
// The floor: Canvas lets a request in while its bucket's level stays below the bucket minus the
// reservation, so with N accepted requests the last can go no earlier than
// ((N - 1) * cost - (bucket - 50)) / refill seconds after the first. Without the reservation the
// budget would allow ((N - 1) * cost - bucket) / refill: printed beside it. A budget the run never
// drains imposes no wait (a floor of zero): its times are then compared with the run's own,
// measured with `--no-budget`.
//
// The sync's own pauses (0.15 s and 0.2 s a step, the resolver's 0.2 s a link, the ingestion's
// six requests a second) are set aside unless `--own-pauses` is given, so that the budget is the
// only pacing and the ratio tells how close the client's pacing comes to it; with them, the floor
// is no longer the budget's alone (idle pauses let the bucket refill only up to its brim).
//
//   course_sync_budget_bench [--runs N] [--bucket B] [--cost C] [--refill R] [--own-pauses]
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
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
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::range;
using bench::waitUntil;

constexpr qint64 bigCourse = 102;

struct Round
{
    double wall = 0;
    double span = 0; // from the first API request the school received to the last
    long long accepted = 0, refused = 0, paced = 0, downloads = 0, files = 0, fetchedTwice = 0;
    double plannedWait = 0;
};

QCoro::Task<void> noWait(std::chrono::nanoseconds, std::shared_ptr<IngestionStop>)
{
    co_return;
}

bool spendsBudget(const demoschool::RecordedRequest &request)
{
    return request.path.rfind("/api/v1/", 0) == 0 && request.path.rfind("/api/v1/accounts/search", 0) != 0;
}


} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    double bucket = 100, cost = 1, refill = 2;
    bool ownPauses = false, demoDefault = false, noBudget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--own-pauses" || flag == "--demo-default" || flag == "--no-budget") {
            (flag == "--own-pauses" ? ownPauses : flag == "--demo-default" ? demoDefault : noBudget) = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const double value = std::atof(argv[++i]);
        if (flag == "--runs")
            runs = std::max(1, int(value));
        else if (flag == "--bucket")
            bucket = value;
        else if (flag == "--cost")
            cost = value;
        else if (flag == "--refill")
            refill = value;
    }
    demoschool::ThrottleSettings budget = demoschool::ThrottleSettings::bucket(bucket, cost, refill);
    if (demoDefault)
        budget = demoschool::ThrottleSettings{.enabled = true};
    if (noBudget)
        budget.enabled = false;

    QTemporaryDir root;
    bench::isolate(root);
    QGuiApplication app(argc, argv);

    demoschool::Options options = bench::schoolOptions();
    options.fileHost = true;
    demoschool::DemoSchoolServer school(options);
    if (school.start() <= 0)
        return 1;
    const QString base = QString::fromStdString(school.baseUrl());
    bench::pointAt(base, school.overlay().outsideSiteOrigin());
    bench::signIn(QStringLiteral("bench-student-token"));
    if (!ownPauses) {
        CourseContentViewModel::setPacingForTesting(
            CourseContentViewModel::Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        LinkedFileResolver::setPauseForTesting(std::chrono::milliseconds(0));
        CourseContentViewModel::setRateLimiterForTesting(
            std::make_shared<IngestionRateLimiter>(1.0 / 6.0, 3, IngestionRateLimiter::Clock(), &noWait));
    }
    if (budget.enabled)
        std::printf("bucket %.0f (50 reserved while a request runs), cost %.1f a request, refill %.1f a second; "
                    "the sync's own pauses %s\n",
                    budget.highWater, budget.requestCost, budget.outflowPerSecond, ownPauses ? "kept" : "set aside");
    else
        std::printf("no request budget; the sync's own pauses %s\n", ownPauses ? "kept" : "set aside");

    std::vector<double> ratios, walls, spans, floors, plainFloors;
    for (int round = 0; round < runs; ++round) {
        QDir(root.filePath(QStringLiteral("data"))).removeRecursively();
        VectorStore::resetShared();
        CanvasThrottle::resetForTesting();
        school.setThrottle(budget); // every round starts with a full bucket
        const int refusedBefore = school.throttledCount();
        school.clearRequests();
        const auto auth = std::make_shared<CanvasAuthManager>();
        auto api = std::make_shared<CanvasAPIService>(auth, base);

        Round figures;
        QElapsedTimer wall;
        wall.start();
        {
            CourseContentViewModel model(bigCourse, QStringLiteral("Introduction to Statistics"), api);
            if (QCoro::waitFor(model.syncAll()) != CourseSyncOutcome::completed) {
                std::fprintf(stderr, "sync failed: %s\n", qPrintable(model.errorMessage().value_or(QString())));
                return 1;
            }
            if (!waitUntil([&] { return !model.isHandingOff() && !model.isEmbedding(); }, 1'800'000)) {
                std::fprintf(stderr, "deep ingestion never ended\n");
                return 1;
            }
        }
        figures.wall = double(wall.nsecsElapsed()) / 1e9;
        std::map<std::string, int> listings; // a listing's further pages aside
        std::optional<std::chrono::steady_clock::time_point> first, last;
        for (const auto &request : school.requests()) {
            if (!spendsBudget(request))
                continue;
            ++figures.accepted;
            first = first.value_or(request.receivedAt);
            last = request.receivedAt;
            if (const auto page = request.param("page"); !page || *page == "1" || *page == "first")
                ++listings[request.path + (request.param("only_announcements") ? "?announcements" : "")];
        }
        if (first)
            figures.span = std::chrono::duration<double>(*last - *first).count();
        const auto askedAgain = std::count_if(listings.begin(), listings.end(), [](const auto &entry) { return entry.second > 1; });
        figures.refused = school.throttledCount() - refusedBefore;
        figures.accepted -= figures.refused;
        const CanvasThrottle::Counters counters = api->throttle->counters();
        figures.paced = counters.pacedRequests;
        figures.plannedWait = double(counters.waited.count()) / 1000.0;
        for (const auto &[id, count] : school.fileDownloadCounts()) {
            figures.downloads += count;
            ++figures.files;
            if (count > 1)
                ++figures.fetchedTwice;
        }
        const double spent = double(figures.accepted - 1) * budget.requestCost;
        const double floor = budget.enabled
                                 ? std::max(0.0, (spent - (budget.highWater - budget.upFrontCost)) / budget.outflowPerSecond)
                                 : 0.0;
        const double plainFloor = budget.enabled ? std::max(0.0, (spent - budget.highWater) / budget.outflowPerSecond) : 0.0;
        if (floor > 0)
            ratios.push_back(figures.span / floor);
        walls.push_back(figures.wall);
        spans.push_back(figures.span);
        floors.push_back(floor);
        plainFloors.push_back(plainFloor);
        std::printf("round %d: first to last request %.1f s, floor %.1f s (%.1f s without the reservation), ratio %s; "
                    "wall %.1f s; API requests %lld accepted (%zu listings and records, %td asked more than once), %lld "
                    "refused; paced %lld (planned waits %.1f s); downloads %lld of %lld files (%lld fetched more than "
                    "once)\n",
                    round + 1, figures.span, floor, plainFloor,
                    floor > 0 ? QByteArray::number(figures.span / floor, 'f', 3).constData() : "- (no wait due)",
                    figures.wall, figures.accepted, listings.size(), askedAgain, figures.refused, figures.paced,
                    figures.plannedWait, figures.downloads, figures.files, figures.fetchedTwice);
        std::fflush(stdout);
    }
    std::printf("\nsummary over %d rounds (min–max): first to last request %s s, floor %s s (%s s without the "
                "reservation), ratio %s; wall %s s\n",
                runs, range(spans, "%.1f").c_str(), range(floors, "%.1f").c_str(), range(plainFloors, "%.1f").c_str(),
                ratios.empty() ? "- (no wait due)" : range(ratios, "%.3f").c_str(), range(walls, "%.1f").c_str());
    school.stop();
    return 0;
}
