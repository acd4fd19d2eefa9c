// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The application palette follows the theme, so stock controls take the theme's colours in both
// appearances, also those made before the appearance changed (a popup opened earlier).
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/PictureColours.h"
#include "support/QuickFrames.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Checks each appearance's palette from ThemePalette::forAppearance. Every listed text role must
// reach 4.5:1 against the role it is drawn on, with both colours read from the Active group.
TEST(ThemePalette, TextRolesKeepReadableContrastInBothAppearances)
{
    for (const bool dark : {false, true}) {
        const QPalette palette = ThemePalette::forAppearance(dark);
        // Each text role is paired with the background it sits on. Placeholder text appears inside
        // entry fields, so it is paired with Base, the same as typed text.
        const struct
        {
            QPalette::ColorRole text;
            QPalette::ColorRole background;
        } pairs[] = {
            {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button}, {QPalette::ToolTipText, QPalette::ToolTipBase},
            {QPalette::PlaceholderText, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight},
        };
        for (const auto &pair : pairs) {
            const double ratio = ThemePalette::contrastRatio(palette.color(QPalette::Active, pair.text),
                                                             palette.color(QPalette::Active, pair.background));
            EXPECT_GE(ratio, 4.5) << (dark ? "dark " : "light ") << pair.text << " on " << pair.background;
        }
        // Dark text on a dark window (or the reverse) is what this guards against.
        EXPECT_EQ(palette.color(QPalette::Window).lightness() < 128, dark);
        // QColor::lightness runs from 0 to 255, so 128 splits dark from light. Checking the window
        // and its text separately catches a palette whose contrast is fine but whose appearance is
        // inverted.
        EXPECT_EQ(palette.color(QPalette::WindowText).lightness() > 128, dark);
    }
}

// Secondary text may carry alpha, so it is first composited with blended over each background. The
// ratio then measures the colour as it lands on screen, on the window and on cards alike.
TEST(ThemePalette, SecondaryAndAccentColoursStayReadable)
{
    for (const bool dark : {false, true}) {
        const Theme::Palette &colours = dark ? Theme::darkPalette() : Theme::lightPalette();
        for (const QColor &background : {colours.windowBackground, colours.cardBackground}) {
            const QColor secondary = ThemePalette::blended(colours.secondary, background);
            EXPECT_GE(ThemePalette::contrastRatio(secondary, background), 4.5) << dark;
        }
        // White labels on accent-filled buttons.
        EXPECT_GE(ThemePalette::contrastRatio(Qt::white, colours.accent), 4.5) << dark;
    }
}

// These are fixed points of the contrast formula. Black on white is the top of the scale at 21:1,
// grey 0x767676 on white sits just above 4.5, and identical colours give 1:1. Black at alpha 128
// over white leaves 255 - 128 = 127 in each channel.
TEST(ThemePalette, ContrastRatioMatchesKnownPairs)
{
    EXPECT_NEAR(ThemePalette::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ThemePalette::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(ThemePalette::contrastRatio(Qt::red, Qt::red), 1.0, 0.001);
    EXPECT_EQ(ThemePalette::blended(QColor(0, 0, 0, 128), Qt::white).red(), 127);
}

TEST(ThemePalette, StockControlsFollowEveryChangeOfAppearance)
{
    TestEnvironment environment;
    // The mode is stored as light before the window is built, so the controls start light and the
    // first switch to dark is a real change.
    DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("light"));
    QQmlEngine engine;
    // The Vemparisto.Ui module is found under this resource path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
ApplicationWindow {
    width: 400; height: 300
    readonly property color themeWindow: Theme.windowBackground
    property alias field: field
    property alias popupField: popupField
    TextField { id: field; text: "typed" }
    Popup {
        id: popup
        visible: true
        TextField { id: popupField; text: "typed in a popup" }
    }
})", QUrl(QStringLiteral("qrc:/test/PaletteProbe.qml")));
    // root is declared after engine, so the window is deleted before the engine that created it.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    window->show();

    // Ending on dark again checks that a second switch to dark, after returning from light, still
    // reaches the controls.
    for (const char *mode : {"dark", "light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        // Runs pending events, so any part of the change delivered through the event loop has
        // landed before colours are read.
        QCoreApplication::processEvents();
        const bool dark = QByteArray(mode) == "dark";
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), Theme::windowBackground()) << mode;
        for (const char *name : {"field", "popupField"}) {
            // popupField was created while the popup was open in the first appearance. It shows
            // whether controls made earlier also follow the change.
            auto *field = root->property(name).value<QQuickItem *>();
            ASSERT_TRUE(field);
            const QColor text = field->property("color").value<QColor>();
            EXPECT_EQ(text.lightness() > 128, dark) << name << " in " << mode << ": " << text.name().toStdString();
        }
    }
}

// A window made in either appearance (the app started dark, say) gives the stock controls and
// popups made in it later (the main window's, after sign-in) that appearance, not the desktop's:
// the account menu opens in it, and a pressed tool button keeps its label readable.
TEST(ThemePalette, ControlsMadeLaterInAWindowTakeTheAppearanceItWasMadeIn)
{
    // Each pass stores the mode first and then builds a fresh engine and window, so the window is
    // made in that appearance.
    TestEnvironment environment;
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        const bool dark = QByteArray(mode) == "dark";
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
ApplicationWindow {
    id: window
    width: 900; height: 600
    color: Theme.windowBackground
    property bool signedIn: false
    readonly property Item screen: loader.item
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: window.signedIn ? mainScreen : signInScreen
    }
    Component { id: signInScreen; Item {} }
    Component {
        id: mainScreen
        Item {
            property alias nameButton: nameButton
            property alias menu: menu
            ToolButton {
                id: nameButton
                x: 20; y: 20
                contentItem: Text { text: "Ada Lovelace"; color: Theme.primaryText }
            }
            Menu {
                id: menu
                x: 20; y: 80
                MenuItem { text: "Settings" }
                MenuItem { text: "Sign Out of Vemparisto" }
            }
        }
    }
})", QUrl(QStringLiteral("qrc:/test/LaterControlsProbe.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        ASSERT_TRUE(window);
        window->show();
        // The window must be exposed before a mouse press and a frame grab mean anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
        // Setting signedIn makes the Loader swap in mainScreen. The button and the menu are
        // therefore created only now, after the window already exists.
        root->setProperty("signedIn", true);
        auto *screen = root->property("screen").value<QQuickItem *>();
        ASSERT_TRUE(screen);
        auto *nameButton = screen->property("nameButton").value<QQuickItem *>();
        auto *menu = screen->property("menu").value<QObject *>();
        ASSERT_TRUE(nameButton && menu);

        const QPoint onButton = PictureColours::sceneRect(nameButton).center();
        QTest::mousePress(window, Qt::LeftButton, {}, onButton);
        // The grab happens while the button is still pressed, so the most common colour in its
        // area stands for the pressed background behind the label.
        const QColor pressed = PictureColours::dominantColour(grabAtRest(*window), PictureColours::sceneRect(nameButton));
        QTest::mouseRelease(window, Qt::LeftButton, {}, onButton);
        // primaryText is blended over the pressed colour first, since it may be translucent.
        EXPECT_GE(ThemePalette::contrastRatio(ThemePalette::blended(Theme::primaryText(), pressed), pressed), 4.5)
            << "the pressed name button is drawn on " << pressed.name().toStdString();

        // The menu is only held as a QObject, so it is opened through the meta-object. The test
        // then waits on opened, which becomes true once any opening transition has finished.
        QMetaObject::invokeMethod(menu, "open");
        auto *menuItem = menu->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(menuItem);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, hangTimeoutMs));
        // The content item's parent is the popup's own item, whose scene rectangle covers the
        // menu's background.
        const QQuickItem *popupItem = menuItem->parentItem();
        ASSERT_TRUE(popupItem);
        const QColor menuBackground = PictureColours::dominantColour(grabAtRest(*window), PictureColours::sceneRect(popupItem));
        EXPECT_EQ(menuBackground.lightness() < 128, dark) << "the menu opens on " << menuBackground.name().toStdString();
    }
}
