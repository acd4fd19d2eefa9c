// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A full dashboard-hub load of the demo school while the school enforces Canvas's request budget
// per token (each request costs, the budget refills over time, what is left is in the headers),
// set low enough that the load meets it. Prints the wall time, the requests the school refused,
// the retries and paced requests of the client, and whether anything failed, for each setting,
// repeated; the load runs over real HTTP on loopback and really waits.
//
//   ThrottledHubLoad [repetitions]
#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/SecretStore.h"
#include "demo-school/DemoSchoolServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Setting
{
    const char *label;
    demoschool::ThrottleSettings budget;
    bool pacing;
};

struct Run
{
    double loadSeconds = 0;      // loadInitialData, awaited
    double allSeconds = 0;       // until the background refreshes (submissions, teachers) are in
    int refused = 0;             // requests the school answered with its throttle
    int retries = 0;
    int paced = 0;
    double plannedWaitSeconds = 0;
    int requests = 0;
    bool failed = false;         // any failure, message or sign-out
};

Run loadOnce(const Setting &setting)
{
    QTemporaryDir root;
    qputenv("VEMPARISTO_DATA_DIR", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", (root.path() + QStringLiteral("/config")).toUtf8());
    DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(root.path() + QStringLiteral("/settings.json")));
    auto secrets = std::make_unique<SecretStore>(SecretStore::Backend::Memory, root.path() + QStringLiteral("/secrets.json"));
    QCoro::waitFor(secrets->load());
    SecretStore::setSharedForTesting(std::move(secrets));
    NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
    CanvasThrottle::resetForTesting();

    demoschool::Options options;
    options.today = "2026-03-02";
    options.throttle = setting.budget;
    demoschool::DemoSchoolServer school(options);
    school.start();
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(school.baseUrl()));
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    KeychainHelper::save(QString::fromStdString(options.acceptedToken), QStringLiteral("canvas_access_token"));
    KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                         QStringLiteral("canvas_token_expiry"));

    Run run;
    {
        CanvasAuthManager manager;
        DashboardViewModel hub;
        hub.configure(&manager);
        if (!setting.pacing) {
            auto policy = hub.apiService()->throttle->policy();
            policy.pacing = false;
            hub.apiService()->throttle->setPolicy(policy);
        }
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(hub.loadInitialData());
        run.loadSeconds = double(clock.nsecsElapsed()) / 1e9;
        // The background refreshes: every available course's submissions and each teacher's address.
        (void)QTest::qWaitFor([&] { return hub.teacherEmails().size() == 3 && hub.submissions().size() >= 150; }, 300'000);
        run.allSeconds = double(clock.nsecsElapsed()) / 1e9;

        const auto counters = hub.apiService()->throttle->counters();
        run.refused = school.throttledCount();
        run.retries = counters.retries;
        run.paced = counters.pacedRequests;
        run.plannedWaitSeconds = double(counters.waited.count()) / 1000.0;
        run.requests = int(school.requests().size());
        run.failed = hub.errorMessage().has_value() || !hub.lastLoadComplete() || hub.showSessionExpiredAlert()
                     || manager.sessionExpired() || hub.teacherEmails().size() != 3;
    }
    school.stop();
    NetworkSession::setSharedForTesting(nullptr);
    SecretStore::setSharedForTesting(nullptr);
    DefaultsStore::setStandardForTesting(nullptr);
    return run;
}

template <class T>
void printRange(const char *what, std::vector<T> values, const char *format)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-28s", what);
    std::printf(format, double(values.front()));
    std::printf(" / ");
    std::printf(format, double(values[values.size() / 2]));
    std::printf(" / ");
    std::printf(format, double(values.back()));
    std::printf("   (min / median / max)\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false\ncom.vemparisto.*.warning=false"));
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    demoschool::ThrottleSettings off;
    demoschool::ThrottleSettings tight;
    tight.enabled = true;
    tight.highWater = 120;      // Canvas: 600
    tight.maximum = 320;
    tight.outflowPerSecond = 10; // Canvas's default refill
    tight.upFrontCost = 50;     // Canvas's default
    tight.requestCost = 25;     // Canvas: the request's CPU and database seconds, well under 1
    const Setting settings[] = {
        {"no budget", off, true},
        {"budget 120, refill 10/s, pacing", tight, true},
        {"budget 120, refill 10/s, retries only", tight, false},
    };
    for (const Setting &setting : settings) {
        std::vector<double> load, all, waited;
        std::vector<int> refused, retries, paced, requests;
        int failures = 0;
        for (int i = 0; i < repetitions; ++i) {
            const Run run = loadOnce(setting);
            load.push_back(run.loadSeconds);
            all.push_back(run.allSeconds);
            waited.push_back(run.plannedWaitSeconds);
            refused.push_back(run.refused);
            retries.push_back(run.retries);
            paced.push_back(run.paced);
            requests.push_back(run.requests);
            failures += run.failed ? 1 : 0;
        }
        std::printf("%s (%d runs, %d with a failure or sign-out)\n", setting.label, repetitions, failures);
        printRange("load, s", load, "%.2f");
        printRange("load + background, s", all, "%.2f");
        printRange("requests", requests, "%.0f");
        printRange("refused by the throttle", refused, "%.0f");
        printRange("retries", retries, "%.0f");
        printRange("paced requests", paced, "%.0f");
        printRange("planned waits, s", waited, "%.2f");
    }
    return 0;
}
