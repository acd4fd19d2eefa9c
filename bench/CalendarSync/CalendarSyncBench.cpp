// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Google export of 300 assignments against the Google stand-in at 50 ms per request, with
// Google's quota of 600 requests a minute: requests sent, answers throttled, failures and wall
// time of a cold run, a re-run, and two runs back to back.
#include "Calendar/GoogleCalendarManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/SecretStore.h"
#include "fakes/FakeGoogle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <QCoro/QCoroTask>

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
        a.htmlUrl = QStringLiteral("https://school.example/courses/7/assignments/%1").arg(a.id);
        out.append(a);
    }
    return out;
}

// A signed-in manager in a fresh settings folder, talking to `google`.
struct Session
{
    explicit Session(FakeGoogle &google)
    {
        qputenv("VEMPARISTO_GOOGLE_CLIENT_ID", "test-client.apps.googleusercontent.com");
        qputenv("VEMPARISTO_GOOGLE_TOKEN_URL", QByteArray::fromStdString(google.tokenUrl()));
        qputenv("VEMPARISTO_GOOGLE_REVOKE_URL", QByteArray::fromStdString(google.revokeUrl()));
        qputenv("VEMPARISTO_GOOGLE_API_URL", QByteArray::fromStdString(google.baseUrl()));
        DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(folder.filePath("settings.json")));
        SecretStore::setSharedForTesting(std::make_unique<SecretStore>(SecretStore::Backend::Memory, folder.filePath("s.json")));
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        const auto [access, refresh] = google.issueTokens();
        SecretStore::shared().setValues({{GoogleCalendarManager::accessTokenKey, QString::fromStdString(access)},
                                         {GoogleCalendarManager::refreshTokenKey, QString::fromStdString(refresh)}});
        DefaultsStore::standard().setStrings(
            {{GoogleCalendarManager::tokenExpiryKey, DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3600.0)},
             {GoogleCalendarManager::grantedScopeKey, GoogleCalendarSettings::requiredScopes.join(QLatin1Char(' '))}});
        manager = std::make_unique<GoogleCalendarManager>();
    }
    ~Session()
    {
        manager.reset();
        NetworkSession::setSharedForTesting(nullptr);
        DefaultsStore::setStandardForTesting(nullptr);
        SecretStore::setSharedForTesting(nullptr);
    }

    // One export; its wall time in seconds.
    double run(const QList<CanvasAssignment> &list)
    {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(manager->syncAssignments(list, {{7, QStringLiteral("Biology")}}));
        if (!manager->errorMessage().isEmpty())
            ++failedRuns;
        return double(timer.nsecsElapsed()) / 1e9;
    }

    QTemporaryDir folder;
    std::unique_ptr<GoogleCalendarManager> manager;
    int failedRuns = 0;
};

int throttled(const FakeGoogle &google)
{
    int n = 0;
    for (const auto &request : google.requests())
        n += request.status == 403 || request.status == 429;
    return n;
}

// mode 0: cold run; 1: re-run after a cold run; 2: cold run and re-run back to back.
void BM_GoogleSync300(benchmark::State &state)
{
    const int mode = int(state.range(0));
    const auto list = assignments(300);
    for (auto _ : state) {
        FakeGoogle google;
        Session session(google);
        double wall = 0;
        if (mode == 1)
            session.run(list);
        google.clearRequests();
        google.setLatency(std::chrono::milliseconds(50));
        if (mode == 1) // a re-run some time later: the quota window starts empty
            google.setQuota(600, std::chrono::minutes(1));
        wall += session.run(list);
        if (mode == 2)
            wall += session.run(list);
        state.SetIterationTime(wall);
        state.counters["requests"] = double(google.requests().size());
        state.counters["throttled"] = throttled(google);
        state.counters["failed_runs"] = session.failedRuns;
        state.counters["wall_s"] = wall;
        state.counters["req_per_min"] = double(google.requests().size()) / wall * 60.0;
    }
}

} // namespace

BENCHMARK(BM_GoogleSync300)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
