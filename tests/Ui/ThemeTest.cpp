// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/DefaultsStore.h"
#include "Ui/SystemColorScheme.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/TestEnvironment.h"

#include <QDBusVariant>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

TEST(Theme, CourseColourRuleWrapsIn64Bits)
{
    const std::pair<qint64, int> cases[] = {
        {0, 0}, {1, 1}, {7, 7}, {8, 0}, {100, 4}, {10000000012345LL, 7}, {34359738369LL, 7}, {-5, 5},
        {3474701543LL, 3474701543LL % 8},
    };
    for (const auto &[id, index] : cases)
        EXPECT_EQ(Theme::courseColorIndex(id), index) << id;
    // The one id whose wrapped product has no positive counterpart still gets a valid entry.
    EXPECT_EQ(Theme::courseColorIndex(std::numeric_limits<qint64>::min()), 0);
    EXPECT_EQ(Theme::courseColor(100), QColor::fromRgbF(0.28f, 0.52f, 0.88f));
    for (const QColor &colour : Theme::coursePalette())
        EXPECT_EQ(colour.alpha(), 255);
}

TEST(Theme, ModeIsStoredCycledAndDecidesTheAppearance)
{
    TestEnvironment env;
    SystemColorScheme::shared().setPortalValueForTesting(QVariant::fromValue(QDBusVariant(QVariant(uint(2)))));
    Theme theme;
    QSignalSpy appearance(&theme, &Theme::appearanceChanged);
    EXPECT_EQ(theme.themeMode(), QStringLiteral("system"));
    EXPECT_FALSE(Theme::isDark());
    EXPECT_EQ(Theme::windowBackground(), Theme::lightPalette().windowBackground);

    theme.cycleThemeMode();
    EXPECT_EQ(DefaultsStore::standard().string(Theme::themeModeKey), QStringLiteral("light"));
    theme.cycleThemeMode();
    EXPECT_EQ(DefaultsStore::standard().string(Theme::themeModeKey), QStringLiteral("dark"));
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(Theme::cardBackground(), Theme::darkPalette().cardBackground);
    // Shadows stay black in the dark appearance.
    EXPECT_EQ(Theme::elevatedShadow(), QColor::fromRgbF(0, 0, 0, 0.1f));
    EXPECT_EQ(appearance.count(), 1);
    theme.cycleThemeMode();
    EXPECT_EQ(theme.themeMode(), QStringLiteral("system"));
    EXPECT_EQ(appearance.count(), 2);

    // "system" follows the desktop's portal setting as it changes.
    SystemColorScheme::shared().setPortalValueForTesting(QVariant(uint(1)));
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(appearance.count(), 3);

    // A stored text that names no mode reads as system.
    DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("sepia"));
    EXPECT_EQ(theme.themeMode(), QStringLiteral("system"));
    EXPECT_TRUE(Theme::isDark());
    SystemColorScheme::shared().setPortalValueForTesting(QVariant());
}

TEST(Theme, PortalValuesMapToAPreference)
{
    EXPECT_EQ(SystemColorScheme::prefersDarkFromPortalValue(QVariant(uint(1))), true);
    EXPECT_EQ(SystemColorScheme::prefersDarkFromPortalValue(QVariant(uint(2))), false);
    EXPECT_EQ(SystemColorScheme::prefersDarkFromPortalValue(QVariant(uint(0))), std::nullopt);
    EXPECT_EQ(SystemColorScheme::prefersDarkFromPortalValue(QVariant()), std::nullopt);
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))));
    EXPECT_EQ(SystemColorScheme::prefersDarkFromPortalValue(nested), true);
}

TEST(Theme, CardSurfaceLoadsInQmlWithoutWarnings)
{
    TestEnvironment env;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Vemparisto.Ui
Column {
    LiquidSurface { width: 100; height: 40; cornerRadius: 12; isElevated: false; showBorder: true
        Text { text: "card"; font: Theme.cardTitle; color: Theme.tertiaryText } }
    LiquidSurface { width: 100; height: 40; cornerRadius: 0; isElevated: true; showBorder: false }
    property color course: Theme.colorForCourse(100)
    property int paletteSize: Theme.coursePalette.length
})", QUrl(QStringLiteral("qrc:/test/SurfaceProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    EXPECT_EQ(probe->property("course").value<QColor>(), Theme::courseColor(100));
    EXPECT_EQ(probe->property("paletteSize").toInt(), 8);
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

// A sheet's or a floating card's backdrop reads as a covering layer in both appearances: it
// changes what lies under it as much in the dark as in the light, not a few percent of a dark
// grey that nobody sees.
TEST(Theme, TheBackdropDimsTheWindowAsVisiblyInTheDarkAsInTheLight)
{
    TestEnvironment env;
    Theme theme;
    double dimming[2] = {};
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QColor window = Theme::windowBackground();
        dimming[dark] = ThemePalette::contrastRatio(window, ThemePalette::blended(Theme::backdrop(), window));
        EXPECT_GE(dimming[dark], 1.3) << (dark ? "dark" : "light");
    }
    EXPECT_NEAR(dimming[true] / dimming[false], 1.0, 0.1);
}

// The coloured texts (warnings, errors, the accent as text) stay readable on the window, on cards
// and on the accent's own faint fill (an active filter chip), in both appearances.
TEST(Theme, ColouredTextIsReadableOnTheWindowAndOnCardsInBothAppearances)
{
    TestEnvironment env;
    Theme theme;
    const struct
    {
        const char *name;
        QColor (*colour)();
    } texts[] = {{"warning", &Theme::warningText}, {"danger", &Theme::dangerText}, {"accent", &Theme::accentText}};
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QColor accentFill = Theme::accent();
        accentFill.setAlphaF(0.08f);
        for (const QColor &background : {Theme::windowBackground(), Theme::cardBackground(),
                                         ThemePalette::blended(accentFill, Theme::windowBackground())}) {
            for (const auto &text : texts)
                EXPECT_GE(ThemePalette::contrastRatio(text.colour(), background), 4.5)
                    << text.name << (dark ? " text, dark, on " : " text, light, on ") << background.name().toStdString();
        }
    }
}
