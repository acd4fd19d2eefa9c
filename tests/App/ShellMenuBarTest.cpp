// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One click on a menu title opens its menu, also right after Escape closed it and after a dialog
// closed: the clicks are real mouse events on the window, with the pointer resting on the title
// as a student's does.
#include "ScreenPictures.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QStyleHints>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const char *const menuBarHostQml = R"(
import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth

ApplicationWindow {
    width: 900
    height: 600
    visible: true
    AppCommands { id: commands; accountSignedIn: true; canvasConnected: true }
    CanvasAuthManager { id: session }
    menuBar: AppMenuBar { commands: commands; authManager: session }
    Dialog {
        objectName: "someDialog"
        modal: true
        anchors.centerIn: parent
        title: "A question"
        standardButtons: Dialog.Ok
    }
}
)";

class ShellMenuBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As on a desktop with a mouse: the title under the pointer is hovered.
        QGuiApplication::styleHints()->setUseHoverEffects(true);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData(menuBarHostQml, QUrl(QStringLiteral("qrc:/test/MenuBarHost.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));
        ASSERT_TRUE(waitForNextFrame(*window));
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickMenuBarItem") && item->property("text").toString() == QStringLiteral("Help"))
                title = item;
        }
        ASSERT_NE(title, nullptr);
        menu = title->property("menu").value<QObject *>();
        ASSERT_NE(menu, nullptr);
    }

    QPoint titleCentre() const
    {
        return title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    }

    // The pointer comes to rest on the title and clicks once.
    void clickTitle()
    {
        QTest::mouseMove(window, titleCentre());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, titleCentre());
    }

    bool menuOpens() { return QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, hangTimeoutMs); }
    bool menuCloses() { return QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, hangTimeoutMs); }

    TestEnvironment environment;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *title = nullptr;
    QObject *menu = nullptr;
};

TEST_F(ShellMenuBar, OneClickOpensAMenuAfterEscapeClosedIt)
{
    clickTitle();
    ASSERT_TRUE(menuOpens());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(menuCloses());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickTitle();
        ASSERT_TRUE(menuOpens()) << "the first click after Escape opens the menu";
        if (round == 0)
            keepScreenPictures(*window, QStringLiteral("menu-open-after-escape"));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(menuCloses());
    }

    // A click on the title of an open menu still closes it.
    clickTitle();
    ASSERT_TRUE(menuOpens());
    clickTitle();
    ASSERT_TRUE(menuCloses());
    clickTitle();
    ASSERT_TRUE(menuOpens());
}

TEST_F(ShellMenuBar, OneClickOpensAMenuAfterADialogClosed)
{
    clickTitle();
    ASSERT_TRUE(menuOpens());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(menuCloses());

    QObject *dialog = window->findChild<QObject *>(QStringLiteral("someDialog"));
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, hangTimeoutMs));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, hangTimeoutMs));

    clickTitle();
    EXPECT_TRUE(menuOpens()) << "the first click after the dialog opens the menu";
}

} // namespace
