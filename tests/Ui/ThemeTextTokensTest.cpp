// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every text colour of the theme, the quiet steps included, is readable where the screens draw it:
// on the window, on a card, on a row drawn half over the window, and inside a pill or badge washed
// with its own colour, in both appearances.
#include "Ui/SignalColors.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct TextToken
{
    const char *name;
    QColor (*colour)();
};

const TextToken textTokens[] = {
    {"primary", &Theme::primaryText}, {"secondary", &Theme::secondaryText}, {"tertiary", &Theme::tertiaryText},
    {"faint", &Theme::faintText},     {"danger", &Theme::dangerText},       {"warning", &Theme::warningText},
    {"accent", &Theme::accentText},
};

} // namespace

TEST(ThemeTextTokens, EveryTextColourKeepsFourAndAHalfToOneOnEverySurfaceItIsDrawnOn)
{
    TestEnvironment env;
    Theme theme;
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_EQ(Theme::isDark(), dark);
        QColor halfCard = Theme::cardBackground();
        halfCard.setAlphaF(0.5f);
        const std::pair<const char *, QColor> surfaces[] = {
            {"window", Theme::windowBackground()},
            {"card", Theme::cardBackground()},
            {"row", ThemePalette::blended(halfCard, Theme::windowBackground())},
        };
        for (const TextToken &token : textTokens) {
            for (const auto &[surfaceName, surface] : surfaces) {
                const QColor text = ThemePalette::blended(token.colour(), surface);
                const QColor pill = ThemePalette::blended(Theme::pillFill(token.colour()), surface);
                const QColor textInPill = ThemePalette::blended(token.colour(), pill);
                const std::string where = std::string(token.name) + (dark ? ", dark, on the " : ", light, on the ")
                    + surfaceName;
                EXPECT_GE(ThemePalette::contrastRatio(text, surface), 4.5) << where;
                EXPECT_GE(ThemePalette::contrastRatio(textInPill, pill), 4.5) << where << ", in its pill";
            }
        }
    }
}

// The quiet steps are still steps: each no stronger than the one above it, and a pill's wash is
// visible without being a block of colour.
TEST(ThemeTextTokens, TheQuietStepsStayInOrderAndPillsAreAWash)
{
    TestEnvironment env;
    Theme theme;
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QColor card = Theme::cardBackground();
        const auto contrast = [&](const QColor &colour) {
            return ThemePalette::contrastRatio(ThemePalette::blended(colour, card), card);
        };
        EXPECT_GE(contrast(Theme::primaryText()), contrast(Theme::secondaryText()));
        EXPECT_GE(contrast(Theme::secondaryText()), contrast(Theme::tertiaryText()));
        EXPECT_GE(contrast(Theme::tertiaryText()), contrast(Theme::faintText()));
        for (const TextToken &token : textTokens) {
            const double wash = contrast(Theme::pillFill(token.colour()));
            EXPECT_GT(wash, 1.02) << token.name;
            EXPECT_LT(wash, 1.5) << token.name;
        }
    }
}

// A course's (or a score's) colour as text keeps its hue and only darkens (lightens in the dark) as
// far as it must to be read on the window, on cards and in its own badge; a colour already readable stays as it is.
TEST(ThemeTextTokens, ACoursesColourAsTextIsReadableAndKeepsItsHue)
{
    TestEnvironment env;
    Theme theme;
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        for (const QColor &colour : Theme::coursePalette()) {
            const QColor text = Theme::readableText(colour);
            const std::string which = colour.name().toStdString() + (dark ? " dark" : " light");
            EXPECT_GE(ThemePalette::contrastRatio(text, Theme::windowBackground()), 4.5) << which;
            EXPECT_GE(ThemePalette::contrastRatio(text, Theme::cardBackground()), 4.5) << which;
            // And inside a badge washed with it, as a score's or a grade's.
            for (const QColor &surface : {Theme::windowBackground(), Theme::cardBackground()}) {
                const QColor wash = ThemePalette::blended(Theme::pillFill(text), surface);
                EXPECT_GE(ThemePalette::contrastRatio(text, wash), 4.5) << which << " in its badge";
            }
            EXPECT_NEAR(text.hslHueF(), colour.hslHueF(), 0.02) << which;
        }
        const QColor readable = Theme::readableText(Theme::primaryText());
        EXPECT_EQ(readable, ThemePalette::blended(Theme::primaryText(), Theme::cardBackground()));
    }
}

// A signal's or a course's colour as text, in its pill on a row's fill: a topic's mastery on the
// exam results, a score's badge in a list. Readable with room to spare on a row's faint fill, and
// still readable where the row is hovered.
TEST(ThemeTextTokens, AColourAsTextStaysReadableInItsPillOnARowsFill)
{
    TestEnvironment env;
    Theme theme;
    for (const bool dark : {false, true}) {
        theme.setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QList<QColor> colours(Theme::coursePalette().begin(), Theme::coursePalette().end());
        for (const char *name : {"green", "blue", "orange", "red", "purple", "teal", "yellow"})
            colours.append(*signalColor(QString::fromLatin1(name), dark));
        QColor rowFill = Theme::primaryText();
        rowFill.setAlphaF(0.02f); // the exam's topic rows
        for (const QColor &colour : std::as_const(colours)) {
            const QColor text = Theme::readableText(colour);
            for (const QColor &surface : {Theme::windowBackground(), Theme::cardBackground()}) {
                const std::string which = colour.name().toStdString() + (dark ? " dark on " : " light on ")
                    + surface.name().toStdString();
                const auto inPillOn = [&](const QColor &fill) {
                    const QColor under = ThemePalette::blended(fill, surface);
                    return ThemePalette::contrastRatio(text, ThemePalette::blended(Theme::pillFill(text), under));
                };
                EXPECT_GE(inPillOn(rowFill), 5.0) << which << ", a row";
                EXPECT_GE(inPillOn(Theme::hoverFill()), 4.5) << which << ", a hovered row";
            }
        }
    }
}
