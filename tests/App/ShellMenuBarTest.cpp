// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One click on a menu title opens its menu, also right after Escape closed it or another menu and
// after a dialog closed, and a closed menu leaves no title highlighted: the clicks and keys are real
// events on the window, with the pointer resting on the title as a student's does.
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
    AppCommands { id: commands; objectName: "commands"; accountSignedIn: true; canvasConnected: true }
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
        title = titleNamed(QStringLiteral("Help"));
        ASSERT_NE(title, nullptr);
        menu = menuOf(title);
        ASSERT_NE(menu, nullptr);
    }

    QList<QQuickItem *> titles() const
    {
        QList<QQuickItem *> found;
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickMenuBarItem"))
                found.append(item);
        }
        return found;
    }

    QQuickItem *titleNamed(const QString &text) const
    {
        for (QQuickItem *item : titles()) {
            if (item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    static QObject *menuOf(QQuickItem *title) { return title->property("menu").value<QObject *>(); }

    static QPoint centreOf(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // The pointer comes to rest on the title and clicks once.
    void clickTitle(QQuickItem *which = nullptr)
    {
        which = which ? which : title;
        QTest::mouseMove(window, centreOf(which));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(which));
    }

    bool menuOpens(QObject *which = nullptr)
    {
        which = which ? which : menu;
        return QTest::qWaitFor([&] { return which->property("opened").toBool(); }, hangTimeoutMs);
    }
    bool menuCloses(QObject *which = nullptr)
    {
        which = which ? which : menu;
        return QTest::qWaitFor([&] { return !which->property("visible").toBool(); }, hangTimeoutMs);
    }

    std::string highlightedTitles() const
    {
        QStringList found;
        for (QQuickItem *item : titles()) {
            if (item->property("highlighted").toBool())
                found.append(item->property("text").toString());
        }
        return found.join(QStringLiteral(", ")).toStdString();
    }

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

// Escape closes a menu while the pointer rests on its title; the next click, on another title or
// the same one, opens that menu at once, and no title is left highlighted once a menu is closed.
TEST_F(ShellMenuBar, AfterEscapeOneClickOpensAnyMenuAndNoTitleStaysHighlighted)
{
    const struct
    {
        const char *first;
        const char *next;
    } cases[] = {
        {"Help", "Vemparisto"},
        {"Vemparisto", "Help"},
        {"Navigate", "Account"},
        {"Help", "Help"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.next);
        QQuickItem *first = titleNamed(QString::fromLatin1(c.first));
        QQuickItem *next = titleNamed(QString::fromLatin1(c.next));
        ASSERT_TRUE(first && next);

        clickTitle(first);
        ASSERT_TRUE(menuOpens(menuOf(first)));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(menuCloses(menuOf(first)));
        EXPECT_EQ(highlightedTitles(), "") << "a closed menu leaves its title plain";

        // The pointer's way to the next title opens nothing by itself; the click does.
        QTest::mouseMove(window, centreOf(next));
        EXPECT_FALSE(menuOf(next)->property("visible").toBool()) << "the pointer alone opened a menu";
        clickTitle(next);
        ASSERT_TRUE(menuOpens(menuOf(next))) << "the first click after Escape opens the menu";
        EXPECT_TRUE(menuOf(next)->property("visible").toBool());

        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(menuCloses(menuOf(next)));
        EXPECT_EQ(highlightedTitles(), "");
    }
}

// Signed out, the Navigate and Tools menus hold only disabled items and never have the keyboard:
// Escape closes them all the same, leaves no title highlighted, and the next click opens a menu.
TEST_F(ShellMenuBar, EscapeClosesAMenuWhoseItemsAreAllDisabled)
{
    QObject *commands = window->findChild<QObject *>(QStringLiteral("commands"));
    ASSERT_NE(commands, nullptr);
    commands->setProperty("accountSignedIn", false);
    for (const char *name : {"Navigate", "Tools"}) {
        SCOPED_TRACE(name);
        QQuickItem *disabled = titleNamed(QString::fromLatin1(name));
        ASSERT_NE(disabled, nullptr);
        clickTitle(disabled);
        ASSERT_TRUE(menuOpens(menuOf(disabled)));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(menuCloses(menuOf(disabled)));
        EXPECT_EQ(highlightedTitles(), "");
        clickTitle();
        ASSERT_TRUE(menuOpens()) << "the first click after Escape opens the next menu";
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(menuCloses());
    }
}

} // namespace
