// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AssignmentPreviewState.h"
#include "support/HangTimeout.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Steps the state's delayed clean-ups by hand.
struct ManualClock
{
    QList<std::function<void()>> pending;
    void install(AssignmentPreviewState &state)
    {
        state.schedulerForTesting = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            EXPECT_EQ(delay, std::chrono::milliseconds(200));
            pending.append(std::move(work));
        };
    }
    void runAll()
    {
        const auto work = std::exchange(pending, {});
        for (const auto &step : work)
            step();
    }
};

CanvasAssignment named(qint64 id)
{
    CanvasAssignment a;
    a.id = id;
    a.name = QStringLiteral("A%1").arg(id);
    return a;
}

TEST(AssignmentPreviewStateTest, ShowReplacesAndDismissClearsAfterTheFade)
{
    AssignmentPreviewState state;
    ManualClock clock;
    clock.install(state);
    state.show(named(1), QStringLiteral("Biology"), QRectF(10, 20, 300, 40));
    EXPECT_TRUE(state.isVisible());
    state.show(named(2), QStringLiteral("Chemistry"), QRectF(10, 80, 300, 40));
    EXPECT_TRUE(state.isVisible());
    EXPECT_EQ(state.assignment()->id, 2);

    state.dismiss();
    EXPECT_FALSE(state.isVisible());
    EXPECT_EQ(state.assignment()->id, 2); // still there while the card fades
    EXPECT_EQ(state.courseName(), QStringLiteral("Chemistry"));
    clock.runAll();
    EXPECT_FALSE(state.assignment());
    EXPECT_TRUE(state.courseName().isEmpty());
    EXPECT_EQ(state.anchorFrame(), QRectF());
}

TEST(AssignmentPreviewStateTest, AShowDuringTheFadeKeepsItsContent)
{
    AssignmentPreviewState state;
    ManualClock clock;
    clock.install(state);
    state.show(named(1), QStringLiteral("Biology"), QRectF(0, 0, 1, 1));
    state.dismiss();
    state.show(named(3), QStringLiteral("Physics"), QRectF(0, 5, 1, 1)); // 0.1 s later
    clock.runAll();
    EXPECT_TRUE(state.isVisible());
    EXPECT_EQ(state.assignment()->id, 3);
    EXPECT_EQ(state.courseName(), QStringLiteral("Physics"));
}

TEST(AssignmentPreviewStateTest, DismissTwiceOrNeverShownOnlyEmpties)
{
    AssignmentPreviewState state;
    ManualClock clock;
    clock.install(state);
    QSignalSpy visible(&state, &AssignmentPreviewState::isVisibleChanged);
    state.dismiss();
    clock.runAll();
    EXPECT_EQ(visible.count(), 0);
    state.show(named(1), QStringLiteral("Biology"), QRectF(0, 0, 1, 1));
    state.dismiss();
    state.dismiss();
    EXPECT_EQ(clock.pending.size(), 2);
    clock.runAll();
    EXPECT_FALSE(state.assignment());
    EXPECT_EQ(visible.count(), 2);
}

TEST(AssignmentPreviewStateTest, TheRealTimerClearsAfterTwoHundredMilliseconds)
{
    AssignmentPreviewState state;
    state.show(named(1), QStringLiteral("Biology"), QRectF(0, 0, 1, 1));
    QSignalSpy cleared(&state, &AssignmentPreviewState::assignmentChanged);
    state.dismiss();
    EXPECT_TRUE(state.assignment());
    ASSERT_TRUE(cleared.wait(hangTimeoutMs));
    EXPECT_FALSE(state.assignment());
}

} // namespace
