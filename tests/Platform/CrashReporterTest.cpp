// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "LocalHttpServer.h"

#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <mutex>
#include <vector>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CrashReporterTest : public ::testing::Test
{
protected:
    QStringList filesIn(const QString &pattern) const
    {
        return QDir(CrashReporter::reportsFolder()).entryList({pattern}, QDir::Files);
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestEnvironment environment;
};

TEST_F(CrashReporterTest, CrashingChildLeavesReportAndStillDiesOfItsSignal)
{
    for (int sig : {SIGSEGV, SIGABRT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CrashReporter reporter;
            CrashReporterSettings settings;
            settings.release = QStringLiteral("9.8.7");
            reporter.start(settings);
            raise(sig);
            _exit(0); // not reached: the handler raises the signal again
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
    }

    const QStringList crashes = filesIn(QStringLiteral("crash-*.txt"));
    ASSERT_EQ(crashes.size(), 2);
    QStringList signalLines;
    for (const QString &name : crashes) {
        const QString report = QString::fromUtf8(readAll(CrashReporter::reportsFolder() + name));
        EXPECT_TRUE(report.contains(QStringLiteral("environment: production\n")));
        EXPECT_TRUE(report.contains(QStringLiteral("release: 9.8.7\n")));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\ntime: \\d{10,}\n")).match(report).hasMatch()) << report.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("backtrace:\n.+\n")).match(report).hasMatch()) << report.toStdString();
        signalLines << report.section(QStringLiteral("signal: "), 1).section(QLatin1Char('\n'), 0, 0);
    }
    signalLines.sort();
    EXPECT_EQ(signalLines, (QStringList{QStringLiteral("11 (SIGSEGV)"), QStringLiteral("6 (SIGABRT)")}));

    // Both are waiting to be sent by a later run, which also clears the empty file a run
    // without a crash leaves behind.
    QFile emptyFromCleanRun(CrashReporter::reportsFolder() + QStringLiteral("crash-1-1.txt"));
    ASSERT_TRUE(emptyFromCleanRun.open(QIODevice::WriteOnly));
    emptyFromCleanRun.close();
    CrashReporter later;
    later.start({});
    EXPECT_EQ(later.pendingReports().size(), 2);
    EXPECT_FALSE(emptyFromCleanRun.exists());
}

TEST_F(CrashReporterTest, CapturedErrorIsWrittenWithoutPersonalDataOrSecrets)
{
    CrashReporter reporter;
    reporter.start({});
    const QString eventId = reporter.captureError(
        QStringLiteral("AuthService"),
        QStringLiteral("Refresh for jane.doe@uni.example failed at https://api.example/v1/auth/refresh?token=abc123 "
                       "with header Bearer eyJhbGciOi.secret.part"));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(eventId).hasMatch()) << eventId.toStdString();

    const QByteArray raw = readAll(CrashReporter::reportsFolder() + QStringLiteral("error-%1.json").arg(eventId));
    for (const char *secret : {"jane.doe", "uni.example", "abc123", "eyJhbGciOi", "secret.part"})
        EXPECT_FALSE(raw.contains(secret)) << secret;
    const auto report = nlohmann::json::parse(raw.toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["event_id"], eventId.toStdString());
    EXPECT_EQ(report["component"], "AuthService");
    EXPECT_EQ(report["environment"], "production");
    EXPECT_NE(report["message"].get<std::string>().find("https://api.example/v1/auth/refresh"), std::string::npos);
    EXPECT_TRUE(report["stacktrace"].is_array());
    EXPECT_FALSE(report["stacktrace"].empty());
    EXPECT_EQ(reporter.pendingReports().size(), 1); // this run's empty crash file is not pending
}

constexpr int takenOverSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Someone else's handler, which ends the process its own way.
extern "C" void earlierHandler(int)
{
    _exit(42);
}

// What the process has in place for the signals the reporter takes over.
struct SignalState
{
    std::vector<void (*)(int)> handlers;
    std::vector<int> flags;
    void *altStack = nullptr;
    bool operator==(const SignalState &) const = default;

    static SignalState now()
    {
        SignalState state;
        for (int sig : takenOverSignals) {
            struct sigaction action{};
            sigaction(sig, nullptr, &action);
            state.handlers.push_back(action.sa_handler);
            state.flags.push_back(action.sa_flags);
        }
        stack_t stack{};
        sigaltstack(nullptr, &stack);
        state.altStack = (stack.ss_flags & SS_DISABLE) ? nullptr : stack.ss_sp;
        return state;
    }
};

// Stopping puts back what was there before the first start and leaves nothing that records:
// a crash after it ends the process without a report.
TEST_F(CrashReporterTest, StoppedReporterRecordsNothingAndPutsTheEarlierHandlersBack)
{
    CrashReporter &reporter = CrashReporter::shared();
    CrashReporterSettings settings;
    settings.environment = QStringLiteral("testing");
    {
        // Handlers and a signal stack of someone else's, and the test process's own put back after.
        struct sigaction original[std::size(takenOverSignals)];
        stack_t originalStack{};
        sigaltstack(nullptr, &originalStack);
        struct sigaction earlier{};
        earlier.sa_handler = earlierHandler;
        sigemptyset(&earlier.sa_mask);
        for (std::size_t i = 0; i < std::size(takenOverSignals); ++i)
            sigaction(takenOverSignals[i], &earlier, &original[i]);
        std::vector<char> earlierStackMemory(64 * 1024);
        stack_t earlierStack{};
        earlierStack.ss_sp = earlierStackMemory.data();
        earlierStack.ss_size = earlierStackMemory.size();
        sigaltstack(&earlierStack, nullptr);
        const auto restore = qScopeGuard([&] {
            reporter.stop();
            for (std::size_t i = 0; i < std::size(takenOverSignals); ++i)
                sigaction(takenOverSignals[i], &original[i], nullptr);
            sigaltstack(&originalStack, nullptr);
        });
        const SignalState before = SignalState::now();

        reporter.start(settings);
        reporter.start(settings); // a second start must not take the first's handlers for the earlier ones
        ASSERT_TRUE(reporter.isStarted());
        ASSERT_NE(SignalState::now(), before);
        EXPECT_EQ(filesIn(QStringLiteral("crash-*.txt")).size(), 1);

        reporter.stop();
        EXPECT_FALSE(reporter.isStarted());
        EXPECT_EQ(reporter.settings().environment, QStringLiteral("production"));
        EXPECT_EQ(SignalState::now(), before);
        EXPECT_TRUE(filesIn(QStringLiteral("crash-*.txt")).isEmpty());
        reporter.stop();
        EXPECT_EQ(SignalState::now(), before);
    }

    // A crash after a start and a stop goes to the earlier handler, in a child of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGABRT, earlierHandler);
        reporter.start(settings);
        reporter.stop();
        raise(SIGABRT);
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(filesIn(QStringLiteral("crash-*.txt")).isEmpty());
    EXPECT_TRUE(reporter.pendingReports().isEmpty());
}

TEST_F(CrashReporterTest, SettingsComeFromEnvironmentOverStoredValueAndDefaultToNone)
{
    qunsetenv("VEMPARISTO_CRASH_REPORT_URL");
    auto settings = CrashReporterSettings::fromConfiguration();
    EXPECT_TRUE(settings.endpoint.isEmpty());
    EXPECT_EQ(settings.environment, QStringLiteral("production"));
    EXPECT_DOUBLE_EQ(settings.tracesSampleRate, 0.2);

    DefaultsStore::standard().setString(CrashReporterSettings::endpointKey, QStringLiteral("https://stored.example/r"));
    DefaultsStore::standard().setNumber(CrashReporterSettings::tracesSampleRateKey, 0.5);
    settings = CrashReporterSettings::fromConfiguration();
    EXPECT_EQ(settings.endpoint, QUrl(QStringLiteral("https://stored.example/r")));
    EXPECT_DOUBLE_EQ(settings.tracesSampleRate, 0.5);

    qputenv("VEMPARISTO_CRASH_REPORT_URL", "https://env.example/r");
    EXPECT_EQ(CrashReporterSettings::fromConfiguration().endpoint, QUrl(QStringLiteral("https://env.example/r")));
    qunsetenv("VEMPARISTO_CRASH_REPORT_URL");
}

class CrashUploadTest : public CrashReporterTest
{
protected:
    void SetUp() override
    {
        server.server.Post("/report", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(mutex);
            bodies.push_back(request.body);
            contentTypes.push_back(request.get_header_value("Content-Type"));
            response.status = status;
            response.set_header("Connection", "close"); // lets the server stop without waiting
        });
        ASSERT_TRUE(server.start());
    }

    // An earlier run's crash file and one captured error.
    CrashReporterSettings prepareReports(const QUrl &endpoint)
    {
        QDir().mkpath(CrashReporter::reportsFolder());
        QFile old(CrashReporter::reportsFolder() + QStringLiteral("crash-1700000000000-42.txt"));
        EXPECT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("signal: 11 (SIGSEGV)\ntime: 1700000000\nbacktrace:\nframe\n");
        old.close();
        CrashReporterSettings settings;
        settings.endpoint = endpoint;
        return settings;
    }

    LocalHttpServer server;
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::vector<std::string> contentTypes;
    int status = 200;
};

TEST_F(CrashUploadTest, AcceptedReportsAreSentAsJsonAndDeleted)
{
    CrashReporter reporter;
    reporter.start(prepareReports(server.url(QStringLiteral("/report"))));
    const QString eventId = reporter.captureError(QStringLiteral("AIService"), QStringLiteral("connection lost"));

    EXPECT_EQ(QCoro::waitFor(reporter.uploadPending()), 2);
    EXPECT_TRUE(reporter.pendingReports().isEmpty());
    ASSERT_EQ(bodies.size(), 2u);
    bool sawCrash = false, sawError = false;
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(contentTypes[i], "application/json");
        const auto body = nlohmann::json::parse(bodies[i], nullptr, false);
        ASSERT_TRUE(body.is_object()) << bodies[i];
        if (body.value("type", "") == "crash") {
            sawCrash = true;
            EXPECT_NE(body.value("report", "").find("SIGSEGV"), std::string::npos);
        } else {
            sawError = body.value("event_id", "") == eventId.toStdString();
        }
    }
    EXPECT_TRUE(sawCrash);
    EXPECT_TRUE(sawError);
}

TEST_F(CrashUploadTest, ReportsStayWhenRefusedOrWhenNoSafeEndpointIsSet)
{
    status = 500;
    CrashReporter refused;
    refused.start(prepareReports(server.url(QStringLiteral("/report"))));
    EXPECT_EQ(QCoro::waitFor(refused.uploadPending()), 0);
    EXPECT_EQ(refused.pendingReports().size(), 1);
    EXPECT_EQ(bodies.size(), 1u);

    for (const QUrl &endpoint : {QUrl(), QUrl(QStringLiteral("http://reports.example/report")),
                                 QUrl(QStringLiteral("ftp://127.0.0.1/report"))}) {
        CrashReporter reporter;
        reporter.start(prepareReports(endpoint));
        EXPECT_EQ(QCoro::waitFor(reporter.uploadPending()), 0);
        EXPECT_EQ(reporter.pendingReports().size(), 1);
    }
    EXPECT_EQ(bodies.size(), 1u); // nothing went anywhere but the loopback server
}

} // namespace
