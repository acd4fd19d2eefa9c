// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The first-run tour in the real main window: each card's pointer sits on the sidebar row of its
// tab at the smallest window and at a large one, the card stays inside the window, Return steps
// on and Escape skips.
#include "ShellWindowTest.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

class ShellTourPlacement : public ShellWindowTest
{
protected:
    void SetUp() override { open(false); }

    // The tour's layer is up and takes the keys: the item with the keyboard lies in it.
    bool modalLayerHasFocus() const
    {
        for (QQuickItem *focused = window->activeFocusItem(); focused; focused = focused->parentItem()) {
            if (focused->objectName() == QStringLiteral("modalLayer"))
                return true;
        }
        return false;
    }

    // Where the pointer's tip and its row's centre are, once the card has come to rest.
    void expectPointerOnRow(int tab, const std::string &where)
    {
        QQuickItem *row = item(QStringLiteral("sidebarRow%1").arg(tab));
        ASSERT_TRUE(row) << where;
        QQuickItem *pointer = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (pointer = item(QStringLiteral("tourPointer"))) != nullptr; })) << where;
        const auto offBy = [&] { return sceneRect(pointer).center().y() - sceneRect(row).center().y(); };
        // The card glides to its place with a spring; wait until it has come to rest.
        ASSERT_TRUE(waitForSceneAtRest(*window)) << where;
        EXPECT_LE(std::abs(offBy()), 3.0) << where;
        const double gap = sceneRect(pointer).left() - sceneRect(row).right();
        EXPECT_GE(gap, 0) << where;
        EXPECT_LE(gap, 16) << where;
        QQuickItem *card = item(QStringLiteral("tourCard"));
        ASSERT_TRUE(card);
        const QRectF cardRect = sceneRect(card);
        EXPECT_GE(cardRect.top(), 0) << where;
        EXPECT_LE(cardRect.bottom(), window->height()) << where;
        EXPECT_LE(cardRect.right(), window->width()) << where;
        // The pointer stays on the card's edge.
        EXPECT_GE(sceneRect(pointer).top(), cardRect.top()) << where;
        EXPECT_LE(sceneRect(pointer).bottom(), cardRect.bottom()) << where;
    }
};

} // namespace

TEST_F(ShellTourPlacement, PointerSitsOnItsRowAtBothSizesAndReturnStepsToTheEnd)
{
    const auto steps = OnboardingTour::steps();
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        controller->setShowOnboarding(true);
        ASSERT_TRUE(waitUntil([&] { return modalLayerHasFocus(); }));
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height())
                + " step " + std::to_string(i + 1);
            expectPointerOnRow(int(steps[i].tabIndex), where);
            QTest::keyClick(window, Qt::Key_Return);
        }
        // Return on the last card is "Done".
        EXPECT_TRUE(OnboardingTour::hasCompleted());
        ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));
        DefaultsStore::standard().setBoolean(OnboardingTour::completedKey, false);
    }
}

TEST_F(ShellTourPlacement, EscapeSkipsTheTour)
{
    controller->setShowOnboarding(true);
    ASSERT_TRUE(waitUntil([&] { return modalLayerHasFocus(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(OnboardingTour::hasCompleted());
    EXPECT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));
}
