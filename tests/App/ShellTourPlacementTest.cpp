// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The first-run tour in the real main window: each card's pointer sits on the sidebar row of its
// tab at the smallest window and at a large one, the card stays inside the window, Return steps
// on and Escape skips.
#include "App/Shell/MainWindowController.h"
#include "App/Shell/OnboardingTour.h"
#include "OfflineServices.h"
#include "Platform/DefaultsStore.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QByteArray windowProbe = R"(import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth
ApplicationWindow {
    width: 900; height: 600
    CanvasAuthManager { id: session }
    DashboardView { anchors.fill: parent; authManager: session }
})";

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = hangTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// By the item tree: list delegates are not found as object children.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

class ShellTourPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(windowProbe, QUrl(QStringLiteral("qrc:/test/TourProbe.qml")));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow *>(root.get());
        ASSERT_TRUE(window);
        controller = root->findChild<MainWindowController *>();
        ASSERT_TRUE(controller);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }

    // Where the pointer's tip and its row's centre are, once the card has come to rest.
    void expectPointerOnRow(int tab, const std::string &where)
    {
        QQuickItem *row = item(QStringLiteral("sidebarRow%1").arg(tab));
        ASSERT_TRUE(row) << where;
        QQuickItem *pointer = nullptr;
        ASSERT_TRUE(waitFor([&] { return (pointer = item(QStringLiteral("tourPointer"))) != nullptr; })) << where;
        const auto offBy = [&] { return sceneRect(pointer).center().y() - sceneRect(row).center().y(); };
        // The card glides to its place with a spring; wait until it is there.
        waitFor([&] { return std::abs(offBy()) <= 3; }, hangTimeoutMs);
        QTest::qWait(300);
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

    TestEnvironment environment;
    OfflineServices offline;
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    MainWindowController *controller = nullptr;
};

} // namespace

TEST_F(ShellTourPlacement, PointerSitsOnItsRowAtBothSizesAndReturnStepsToTheEnd)
{
    const auto steps = OnboardingTour::steps();
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        window->resize(size);
        ASSERT_TRUE(waitFor([&] { return window->size() == size; }));
        controller->setShowOnboarding(true);
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("modalLayer")) != nullptr; }));
        QTest::qWait(50);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height())
                + " step " + std::to_string(i + 1);
            expectPointerOnRow(int(steps[i].tabIndex), where);
            QTest::keyClick(window, Qt::Key_Return);
        }
        // Return on the last card is "Done".
        EXPECT_TRUE(OnboardingTour::hasCompleted());
        ASSERT_TRUE(waitFor([&] { return !controller->showOnboarding(); }));
        DefaultsStore::standard().setBoolean(OnboardingTour::completedKey, false);
    }
}

TEST_F(ShellTourPlacement, EscapeSkipsTheTour)
{
    controller->setShowOnboarding(true);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("modalLayer")) != nullptr; }));
    QTest::qWait(50);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(OnboardingTour::hasCompleted());
    EXPECT_TRUE(waitFor([&] { return !controller->showOnboarding(); }));
}
