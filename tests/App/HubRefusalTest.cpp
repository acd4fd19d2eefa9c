// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The hub against Canvas's refusals: a throttle is waited out or reported, never read as a lost
// session; a course Canvas refuses fails alone; an expired token is renewed, and only a refused
// renewal ends the session; a window that closes mid-load leaves nothing running on its manager.
#include "HubTestFixture.h"

#include "demo-school/CanvasErrorBodies.h"
#include "support/HangTimeout.h"

#include <QTimer>

namespace {

using HubRefusal = HubTestFixture;

TEST_F(HubRefusal, ALoadThatMeetsTheThrottleWaitsAndCompletes)
{
    m_school.injectFault(assignmentsPath(102), throttled(2));
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());

    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 102, 103}));
    EXPECT_TRUE(hub.lastLoadComplete());
    EXPECT_FALSE(hub.errorMessage().has_value());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_EQ(requestCount(profilePath), 0u) << "a throttle raises no question about the session";
    EXPECT_EQ(hub.apiService()->throttle->counters().retries, 2);
}

TEST_F(HubRefusal, AThrottleThatDoesNotLiftFailsThatCourseOrTheListButSignsNoOneOut)
{
    // One course stays throttled: it fails alone (keeping what it had), the others load.
    m_school.injectFault(assignmentsPath(102), throttled());
    auto &hub = makeHub();
    LogCapture log;
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 103}));
    EXPECT_FALSE(hub.lastLoadComplete());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_FALSE(m_auth->sessionExpired());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Failed assignments for course 102: Too many requests. Please try again later.")).size(), 1);

    // The course list stays throttled: the student is told, once, and the fallback list is not asked.
    m_school.clearFaults();
    m_school.clearRequests();
    m_school.injectFault(favoritesPath, throttled());
    QCoro::waitFor(hub.fullSync());
    EXPECT_EQ(hub.errorMessage(), QStringLiteral("Sync failed: Too many requests. Please try again later."));
    EXPECT_EQ(requestCount("/api/v1/courses"), 0u);
    EXPECT_FALSE(hub.isSyncing());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_TRUE(hub.isAutoSyncRunning());
}

TEST_F(HubRefusal, AThrottledProfileCheckKeepsTheSession)
{
    // A course answers as if signed out, and the profile that would confirm it is throttled:
    // nothing says the session is gone, so it stands.
    m_school.injectFault(assignmentsPath(102), status(401));
    m_school.injectFault(profilePath, throttled());
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_FALSE(m_auth->sessionExpired());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_TRUE(hub.isAutoSyncRunning());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 103}));
}

TEST_F(HubRefusal, ACourseCanvasRefusesFailsAloneWithoutAQuestionAboutTheSession)
{
    demoschool::Fault refused = status(401);
    refused.body = demoschool::errorbody::notAuthorized;
    m_school.injectFault(assignmentsPath(101), refused);
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{102, 103}));
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_EQ(requestCount(profilePath), 0u);
}

// A refusal in the school's own words reaches the student as those words, on one line; words that
// happen to say "Authentication required" still raise no question about the session.
TEST_F(HubRefusal, TheSchoolsWordsForARefusedCourseListReachTheStudent)
{
    struct Case
    {
        const char *what;
        std::string body;
        QString shown;
    };
    const Case cases[] = {
        {"the school's words",
         R"({"errors":[{"message":"Access denied: off-campus access is blocked.\nContact the IT help desk."}]})",
         QStringLiteral("Access denied: off-campus access is blocked. Contact the IT help desk.")},
        {"words that name authentication",
         R"({"message":"Authentication required by the library proxy. Contact the IT help desk."})",
         QStringLiteral("Authentication required by the library proxy. Contact the IT help desk.")},
        {"Canvas's stock refusal", demoschool::errorbody::notAuthorized,
         QStringLiteral("You don't have permission to access this resource.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_school.clearFaults();
        m_school.clearRequests();
        for (const char *path : {favoritesPath, "/api/v1/courses"})
            m_school.injectFault(path, demoschool::Fault{.status = 403, .body = c.body});
        m_hub.reset();
        auto &hub = makeHub();
        QCoro::waitFor(hub.loadInitialData());
        EXPECT_EQ(hub.errorMessage(), c.shown);
        EXPECT_FALSE(hub.showSessionExpiredAlert());
        EXPECT_EQ(requestCount(profilePath), 0u) << "a refusal is no question about the session";

        QCoro::waitFor(hub.fullSync());
        EXPECT_EQ(hub.errorMessage(), QStringLiteral("Sync failed: ") + c.shown);
        EXPECT_FALSE(hub.showSessionExpiredAlert());
    }
}

TEST_F(HubRefusal, AFullLoadWithinATightRequestBudgetCompletes)
{
    demoschool::ThrottleSettings budget;
    budget.enabled = true;
    budget.highWater = 150;
    budget.maximum = 350;
    budget.outflowPerSecond = 10;
    budget.upFrontCost = 50;
    budget.requestCost = 30;
    m_school.setThrottle(budget);
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    waitForBackgroundRefreshes(hub); // they spend the same budget
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 102, 103}));
    EXPECT_TRUE(hub.lastLoadComplete());
    EXPECT_FALSE(hub.errorMessage().has_value());
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_EQ(hub.teacherEmails().size(), 3);
    EXPECT_FALSE(m_pauses.empty()) << "the budget was met";
}

class HubTokenMode : public HubTestFixture
{
protected:
    void SetUp() override
    {
        HubTestFixture::SetUp();
        KeychainHelper::save(QStringLiteral("oauth"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(QString::fromStdString(m_school.issueAccessToken()), QStringLiteral("canvas_access_token"));
        KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 7200.0),
                             QStringLiteral("canvas_token_expiry"));
        KeychainHelper::save(QString::fromStdString(m_school.options().refreshToken),
                             QStringLiteral("canvas_refresh_token"));
    }
};

TEST_F(HubTokenMode, AnExpiredTokenIsRenewedAndTheLoadCompletes)
{
    m_school.expireAccessTokens();
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_EQ(assignmentCourses(hub.allAssignments()), (QSet<qint64>{101, 102, 103}));
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    EXPECT_EQ(requestCount("/login/oauth2/token"), 1u);
}

TEST_F(HubTokenMode, ARefusedRenewalEndsTheSession)
{
    m_school.refuseRefreshToken();
    m_school.expireAccessTokens();
    auto &hub = makeHub();
    QCoro::waitFor(hub.loadInitialData());
    EXPECT_TRUE(m_auth->sessionExpired());
    EXPECT_TRUE(hub.showSessionExpiredAlert());
    EXPECT_FALSE(hub.isAutoSyncRunning());
    EXPECT_FALSE(hub.isLoadingInitial());
    EXPECT_EQ(requestCount(profilePath), 0u) << "the refused renewal is verdict enough";
    EXPECT_EQ(requestCount("/login/oauth2/token"), 1u);
}

TEST_F(HubRefusal, AWindowThatClosesMidLoadLeavesNothingRunningOnItsManager)
{
    // The second course answers slowly; the window (and its session manager) goes meanwhile.
    demoschool::Fault slow;
    slow.delay = std::chrono::milliseconds(400);
    m_school.injectFault(assignmentsPath(102), slow);
    auto &hub = makeHub();
    auto load = hub.loadInitialData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount(assignmentsPath(102)) == 1; }, hangTimeoutMs));
    m_auth.reset();
    QCoro::waitFor(load);
    roundTrip();
    EXPECT_EQ(requestCount(assignmentsPath(103)), 0u) << "nothing is sent for a closed window";
    EXPECT_EQ(requestCount(profilePath), 0u);
    EXPECT_FALSE(hub.isLoadingInitial());
    m_hub.reset();
}

} // namespace
