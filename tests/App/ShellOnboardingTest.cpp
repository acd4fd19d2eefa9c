// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The first-run tour: its cards, their placement, the counter and how it ends.
#include "App/Shell/OnboardingTour.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(ShellOnboarding, SixStepsWithTheirTextsAndTabs)
{
    // A card about a tab names it as the sidebar does. The AI chat is no tab: it opens beside an
    // assignment, whose "Start" opens the study session with its "AI Chat" panel, so its card
    // points at Assignments and says so. The Settings card speaks of Google
    // Calendar only when Google sign-in is set up, as the settings screen shows it only then.
    const struct
    {
        bool googleConfigured;
        const char *settingsBody;
    } cases[] = {
        {true, "Connect Google Calendar, manage your account, and check for updates."},
        {false, "Manage your account and check for updates."},
    };
    for (const auto &c : cases) {
        const auto steps = OnboardingTour::steps(c.googleConfigured);
        ASSERT_EQ(steps.size(), 6);
        const std::pair<const char *, qint64> expected[] = {
            {"Your Assignments", 0}, {"Course Material", 2}, {"AI Study Tools", 3},
            {"AI Chat", 0}, {"Calendar", 1}, {"Settings", 6},
        };
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(steps[i].title, QString::fromUtf8(expected[i].first));
            EXPECT_EQ(steps[i].tabIndex, expected[i].second);
        }
        EXPECT_EQ(steps[1].body, QString::fromUtf8("All your course files, pages, and modules \u2014 synced from "
                                                   "Canvas and ready to study."));
        EXPECT_EQ(steps[3].body, QStringLiteral("Press Start on an assignment to open it with AI Chat beside it. Ask "
                                                "questions about any assignment or topic. The AI has context from "
                                                "all your course materials."));
        EXPECT_EQ(steps[5].body, QString::fromUtf8(c.settingsBody)) << c.googleConfigured;
    }
    // This build has no Google client, so its tour takes the second form.
    EXPECT_EQ(OnboardingTour::steps().at(5).body, "Manage your account and check for updates.");
}

TEST(ShellOnboarding, CardOffsetByTabIndex)
{
    const std::pair<qint64, int> table[] = {
        {0, -100}, {1, -68}, {2, -8}, {3, 24}, {4, 56}, {5, 116}, {6, 176}, {7, -100}, {-1, -100},
    };
    for (const auto &[tabIndex, offset] : table)
        EXPECT_EQ(OnboardingTour::offsetForTabIndex(tabIndex), offset) << tabIndex;
}

TEST(ShellOnboarding, StepsForwardToDoneThenStoresTheKey)
{
    TestEnvironment environment;
    OnboardingTour tour;
    QSignalSpy finished(&tour, &OnboardingTour::finished);
    EXPECT_EQ(tour.counterText(), "1 of 6");
    EXPECT_EQ(tour.verticalOffset(), -100);

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tour.advanceTitle(), "Next") << i;
        tour.advance();
    }
    EXPECT_EQ(tour.counterText(), "6 of 6");
    EXPECT_EQ(tour.advanceTitle(), "Done");
    EXPECT_EQ(tour.title(), "Settings");
    EXPECT_TRUE(tour.isPresented());
    EXPECT_FALSE(OnboardingTour::hasCompleted());

    tour.advance(); // "Done"
    EXPECT_FALSE(tour.isPresented());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(DefaultsStore::standard().boolean(OnboardingTour::completedKey), std::optional<bool>(true));
    EXPECT_TRUE(OnboardingTour::hasCompleted());
}

// The chat card follows the study tools' card but points at Assignments, where "Start" opens it.
TEST(ShellOnboarding, TheChatCardMovesFromStudyToolsToAssignments)
{
    TestEnvironment environment;
    OnboardingTour tour;
    tour.advance();
    tour.advance(); // step 3, AI Study Tools
    EXPECT_EQ(tour.tabIndex(), 3);
    EXPECT_EQ(tour.verticalOffset(), 24);
    tour.advance(); // step 4, AI Chat
    EXPECT_EQ(tour.title(), QStringLiteral("AI Chat"));
    EXPECT_EQ(tour.tabIndex(), 0);
    EXPECT_EQ(tour.verticalOffset(), -100);
}

TEST(ShellOnboarding, SkipOnTheFirstCardEndsTheTourForGood)
{
    TestEnvironment environment;
    OnboardingTour tour;
    QSignalSpy finished(&tour, &OnboardingTour::finished);
    tour.finish();
    EXPECT_FALSE(tour.isPresented());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(OnboardingTour::hasCompleted());
    // A later click on the vanishing card changes nothing.
    tour.advance();
    EXPECT_EQ(tour.currentStepIndex(), 0);
    EXPECT_EQ(finished.count(), 1);
}
