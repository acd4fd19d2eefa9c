// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the account service and the AI request client hand to the crash and error reporter:
// failures the backend did not report itself (no answer, unreadable reply), every failed token
// renewal and AI transfer errors; never HTTP error statuses or time-outs.
#include "AIServiceTestSupport.h"
#include "BackendTestEnvironment.h"

#include "Platform/CrashReporter.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {

using backend::Fault;
using namespace std::chrono_literals;

void startReporter()
{
    CrashReporterSettings settings; // no endpoint: reports stay in the data folder
    CrashReporter::shared().start(settings);
    ASSERT_TRUE(CrashReporter::shared().isStarted());
}

QStringList errorReports()
{
    return QDir(CrashReporter::reportsFolder()).entryList({QStringLiteral("error-*.json")}, QDir::Files);
}

void removeErrorReports()
{
    for (const QString &name : errorReports())
        QFile::remove(CrashReporter::reportsFolder() + name);
}

nlohmann::json readReport(const QString &name)
{
    QFile file(CrashReporter::reportsFolder() + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

class AccountCrashReportTest : public ::testing::Test
{
protected:
    void SetUp() override { startReporter(); }

    // Short renewal margin: every token of the stand-in is due for renewal at once.
    BackendTestEnvironment env{[](backend::Options &options) { options.accessTokenLifetime = 200s; }};
};

class AIServiceCrashReportTest : public AIServiceFixture
{
protected:
    void SetUp() override
    {
        AIServiceFixture::SetUp();
        startReporter();
        removeErrorReports();
    }
};

const QList<AIChatMessage> question{{QStringLiteral("user"), QStringLiteral("What is due?")}};

} // namespace

TEST_F(AccountCrashReportTest, OperationFailuresAreReportedOnlyWhenTheBackendDidNotAnswer)
{
    const struct
    {
        const char *what;
        Fault fault;
        int reports;
    } cases[] = {
        {"connection dropped", Fault::dropped(), 1},
        {"refused with a message", Fault::withStatus(401, R"({"error":"invalid_credentials","message":"Wrong password"})"), 0},
        {"server error page", Fault::withHtml(500), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeErrorReports();
        env.server().clearFaults();
        env.server().injectFault("/v1/auth/login", c.fault);
        QCoro::waitFor(env.auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
        EXPECT_TRUE(env.auth().errorMessage().has_value());
        EXPECT_EQ(errorReports().size(), c.reports);
    }
}

TEST_F(AccountCrashReportTest, UnreadableRegistrationReplyIsReported)
{
    removeErrorReports();
    env.server().injectFault("/v1/auth/register", Fault::withHtml(200));
    QCoro::waitFor(env.auth().registerAccount(QStringLiteral("new@example.edu"), QStringLiteral("pw123456")));
    EXPECT_EQ(env.auth().errorMessage(), QStringLiteral("Registration failed. Please try again."));
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(readReport(reports.first()).value("component", ""), "AuthService");
}

TEST_F(AccountCrashReportTest, AccountDeletionReportsADroppedConnectionButNotAnErrorStatus)
{
    ASSERT_TRUE(env.signIn());
    // Deletion first renews the short-lived token; let that succeed untouched.
    QCoro::waitFor(env.auth().getValidToken());
    removeErrorReports();

    env.server().injectFault("/v1/auth/account", Fault::withStatus(500, R"({"message":"Database unavailable"})"));
    EXPECT_FALSE(QCoro::waitFor(env.auth().deleteAccount()));
    EXPECT_EQ(env.auth().errorMessage(), QStringLiteral("Database unavailable"));
    EXPECT_TRUE(errorReports().isEmpty());

    env.server().clearFaults();
    env.server().injectFault("/v1/auth/account", Fault::dropped());
    EXPECT_FALSE(QCoro::waitFor(env.auth().deleteAccount()));
    EXPECT_EQ(env.auth().errorMessage(), QStringLiteral("Failed to delete account. Please try again."));
    EXPECT_EQ(errorReports().size(), 1);
    EXPECT_TRUE(env.auth().isAuthenticated());
}

TEST_F(AccountCrashReportTest, EveryFailedRenewalIsReported)
{
    ASSERT_TRUE(env.signIn());
    const struct
    {
        const char *what;
        Fault fault;
    } cases[] = {
        {"connection dropped", Fault::dropped()},
        {"server error", Fault::withStatus(500)},
        {"unreadable reply", Fault::withHtml(200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeErrorReports();
        env.server().clearFaults();
        env.server().injectFault("/v1/auth/refresh", c.fault.limitedTo(1));
        QCoro::waitFor(env.auth().refreshSession());
        const QStringList reports = errorReports();
        ASSERT_EQ(reports.size(), 1);
        const auto report = readReport(reports.first());
        EXPECT_EQ(report.value("component", ""), "AuthService");
        // No token or address of the student in the report.
        const std::string message = report.value("message", "");
        EXPECT_EQ(message.find("student@example.edu"), std::string::npos);
        EXPECT_EQ(message.find(env.auth().storedRefreshToken().value_or(QStringLiteral("-")).toStdString()),
                  std::string::npos);
    }
}

TEST_F(AIServiceCrashReportTest, TransferErrorsAreReportedEachAttempt)
{
    env.server().injectFault("/v1/ai/chat", Fault::dropped());
    const QString text = chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to connect to AI service: "))) << text.toStdString();
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(readReport(reports.first()).value("component", ""), "AIService");
}

TEST_F(AIServiceCrashReportTest, StatusesTimeOutsAndUnreadableAnswersAreNotReported)
{
    const struct
    {
        const char *what;
        Fault fault;
    } cases[] = {
        {"server error", Fault::withStatus(500)},
        {"bad request", Fault::withStatus(400, R"({"error":"bad","message":"No"})")},
        {"time-out", Fault::delayed(10s)},
        {"answer that is not JSON", Fault::withHtml(200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        env.server().clearFaults();
        env.server().injectFault("/v1/ai/chat", c.fault.limitedTo(1));
        chat(QStringLiteral("S"), question, testConfig(QStringLiteral("chat"), 0, 1, 0.2));
        EXPECT_TRUE(errorReports().isEmpty());
    }
}
