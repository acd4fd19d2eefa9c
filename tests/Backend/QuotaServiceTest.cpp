// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The usage mirror: parsing the reply, refreshing against the stand-in, polling.
#include "BackendTestEnvironment.h"

#include "Backend/QuotaService.h"
#include "support/HangTimeout.h"

#include <QTest>

namespace {

using backend::Fault;

class QuotaServiceTest : public ::testing::Test
{
protected:
    BackendTestEnvironment env{[](backend::Options &options) {
        options.dailyChatLimit = 42;
        options.dailyStudyToolLimit = 7;
        options.monthlyPremiumCap = 9;
    }};
    QuotaService quota{nullptr};
};

struct Figures
{
    int chatUsed, chatLimit, studyUsed, studyLimit, sonnetUsed, sonnetCap;
    bool operator==(const Figures &) const = default;
};

Figures figuresOf(const QuotaService &quota)
{
    return {quota.dailyChatUsed(), quota.dailyChatLimit(), quota.dailyStudyUsed(),
            quota.dailyStudyLimit(), quota.sonnetUsed(),    quota.sonnetCap()};
}

} // namespace

TEST(QuotaUsageReply, CopiesOnlyIntegerMembersThatArePresent)
{
    QuotaService quota{nullptr};
    EXPECT_EQ(figuresOf(quota), (Figures{0, 75, 0, 15, 0, 200}));
    EXPECT_FALSE(quota.isLoaded());

    EXPECT_FALSE(quota.applyUsage("[1,2]"));
    EXPECT_FALSE(quota.applyUsage("not json"));
    EXPECT_FALSE(quota.isLoaded());

    EXPECT_TRUE(quota.applyUsage("{}"));
    EXPECT_TRUE(quota.isLoaded());
    EXPECT_EQ(figuresOf(quota), (Figures{0, 75, 0, 15, 0, 200}));

    EXPECT_TRUE(quota.applyUsage(R"({"daily":{"chat_requests":3,"study_tool_requests":"4"}})"));
    EXPECT_EQ(figuresOf(quota), (Figures{3, 75, 0, 15, 0, 200}));

    EXPECT_TRUE(quota.applyUsage(
        R"({"daily":{"chat_requests":80.5},"limits":{"daily_chat_limit":50,"daily_study_tool_limit":-1,"sonnet_cap":9,"sonnet_used":10},"sonnet_used":99})"));
    EXPECT_EQ(figuresOf(quota), (Figures{3, 50, 0, -1, 10, 9})) << "values are published unchecked";
}

TEST_F(QuotaServiceTest, RefreshMirrorsTheBackendsCountersAndLimits)
{
    ASSERT_TRUE(env.signIn());
    QCoro::waitFor(quota.refresh());
    EXPECT_TRUE(quota.isLoaded());
    EXPECT_EQ(figuresOf(quota), (Figures{0, 42, 0, 7, 0, 9}));

    // A failure after a success leaves the earlier figures on screen and the session intact.
    for (const Fault &fault : {Fault::withStatus(500), Fault::withStatus(401), Fault::withHtml(200), Fault::dropped()}) {
        env.server().injectFault("/v1/ai/usage", fault.limitedTo(1));
        QCoro::waitFor(quota.refresh());
        EXPECT_TRUE(quota.isLoaded());
        EXPECT_EQ(figuresOf(quota), (Figures{0, 42, 0, 7, 0, 9}));
        EXPECT_TRUE(env.auth().isAuthenticated()) << "a refused usage fetch does not sign out";
    }
}

TEST_F(QuotaServiceTest, SignedOutRefreshMakesNoRequest)
{
    QCoro::waitFor(quota.refresh());
    EXPECT_FALSE(quota.isLoaded());
    EXPECT_TRUE(env.server().requests().empty());
}

TEST_F(QuotaServiceTest, PollingKeepsOneTimerAndRefreshesOnItsTicks)
{
    ASSERT_TRUE(env.signIn());
    quota.startPolling();
    const QTimer *first = quota.pollTimer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->interval(), 300'000);
    EXPECT_FALSE(quota.isLoaded()) << "starting the poll does not refresh by itself";

    quota.setPollIntervalForTesting(std::chrono::milliseconds(20));
    quota.startPolling();
    ASSERT_NE(quota.pollTimer(), nullptr);
    EXPECT_TRUE(quota.pollTimer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return quota.isLoaded(); }, hangTimeoutMs));
    EXPECT_EQ(quota.dailyChatLimit(), 42);
}
