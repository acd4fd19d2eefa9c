// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/Theme.h"

#include "Platform/DefaultsStore.h"
#include "Ui/SystemColorScheme.h"
#include "Ui/ThemePalette.h"

#include <QGuiApplication>

#include <array>
#include <utility>

namespace {

QColor withAlpha(QColor colour, float alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

const Theme::Palette &currentPalette()
{
    return Theme::isDark() ? Theme::darkPalette() : Theme::lightPalette();
}

QFont systemFont(int pointSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

const QColor red{0xff, 0x3b, 0x30};

} // namespace

const Theme::Palette &Theme::lightPalette()
{
    // Secondary text at 62 % keeps 4.5:1 on the window and card backgrounds, and white text keeps
    // it on the accent.
    static const Palette palette{QColor(0xec, 0xec, 0xec), QColor(0xff, 0xff, 0xff), QColor(0, 0, 0, 26),
                                 QColor(0, 0, 0, 217),     QColor(0, 0, 0, 158),     QColor(0x00, 0x64, 0xd2)};
    return palette;
}

const Theme::Palette &Theme::darkPalette()
{
    static const Palette palette{QColor(0x32, 0x32, 0x32), QColor(0x1e, 0x1e, 0x1e), QColor(255, 255, 255, 26),
                                 QColor(255, 255, 255, 217), QColor(255, 255, 255, 158), QColor(0x1a, 0x6e, 0xe0)};
    return palette;
}

Theme::Theme(QObject *parent)
    : QObject(parent)
    , m_lastDark(isDark())
    , m_lastMode(themeMode())
{
    connect(&DefaultsStore::standard(), &DefaultsStore::changed, this, [this](const QString &key) {
        if (key == themeModeKey)
            refresh();
    });
    connect(&SystemColorScheme::shared(), &SystemColorScheme::prefersDarkChanged, this, &Theme::refresh);
    // Stock controls take their colours from the application palette.
    ThemePalette::apply();
}

QString Theme::normalizedThemeMode(const QString &stored)
{
    if (stored == u"light" || stored == u"dark")
        return stored;
    return QStringLiteral("system");
}

bool Theme::resolvesToDark(const QString &mode, bool systemPrefersDark)
{
    const QString normalized = normalizedThemeMode(mode);
    if (normalized == u"light")
        return false;
    if (normalized == u"dark")
        return true;
    return systemPrefersDark;
}

QString Theme::themeMode() const
{
    return normalizedThemeMode(DefaultsStore::standard().string(themeModeKey).value_or(QString()));
}

void Theme::setThemeMode(const QString &mode)
{
    DefaultsStore::standard().setString(themeModeKey, normalizedThemeMode(mode));
    refresh(); // also when the store's signal comes later or not at all
}

void Theme::cycleThemeMode()
{
    const QString mode = themeMode();
    setThemeMode(mode == u"system" ? QStringLiteral("light") : mode == u"light" ? QStringLiteral("dark")
                                                                                  : QStringLiteral("system"));
}

void Theme::refresh()
{
    const QString mode = themeMode();
    const bool dark = isDark();
    if (mode != m_lastMode) {
        m_lastMode = mode;
        Q_EMIT themeModeChanged();
    }
    if (dark != m_lastDark) {
        m_lastDark = dark;
        ThemePalette::apply();
        Q_EMIT appearanceChanged();
    }
}

bool Theme::isDark()
{
    const QString stored = DefaultsStore::standard().string(themeModeKey).value_or(QString());
    return resolvesToDark(stored, SystemColorScheme::shared().prefersDark());
}

QColor Theme::windowBackground() { return currentPalette().windowBackground; }
QColor Theme::cardBackground() { return currentPalette().cardBackground; }
QColor Theme::separatorLine() { return currentPalette().separatorLine; }
QColor Theme::primaryText() { return currentPalette().primary; }
QColor Theme::secondaryText() { return currentPalette().secondary; }
QColor Theme::accent() { return currentPalette().accent; }
QColor Theme::dangerText() { return isDark() ? QColor(0xff, 0x9a, 0x92) : QColor(0xb0, 0x19, 0x0e); }
QColor Theme::accentText() { return isDark() ? QColor(0x5a, 0xb0, 0xff) : QColor(0x00, 0x58, 0xb8); }
QColor Theme::warningText() { return isDark() ? QColor(0xff, 0x9f, 0x0a) : QColor(0xb0, 0x2e, 0x00); }
QColor Theme::focusRing() { return isDark() ? QColor(0x4d, 0xa3, 0xff) : QColor(0x00, 0x67, 0xd6); }

// The quieter text steps stay readable (4.5:1) on the window, on cards and in a pill's wash: each
// is a little lighter than the one above it, none faint.
QColor Theme::tertiaryText() { return withAlpha(currentPalette().primary, 0.58f); }
QColor Theme::faintText() { return withAlpha(currentPalette().primary, 0.56f); }
QColor Theme::pillFill(const QColor &tint) { return withAlpha(tint, float(tint.alphaF() * 0.1)); }

QColor Theme::readableText(const QColor &colour)
{
    const Palette &palette = currentPalette();
    const QColor toward = isDark() ? QColor(Qt::white) : QColor(Qt::black);
    const QColor base = ThemePalette::blended(colour, palette.cardBackground);
    // Readable on the window and on cards, and inside a pill washed with the text's own colour
    // on either (a grade's or a topic's badge) with room to spare; and still readable in a pill
    // that lies on a row's or a hovered card's deeper fill, up to the hover fill.
    // The surfaces are worked out once: this runs for every badge and name a screen shows.
    const QColor hover = hoverFill();
    const std::array<std::pair<QColor, QColor>, 2> surfaces{{
        {palette.windowBackground, ThemePalette::blended(hover, palette.windowBackground)},
        {palette.cardBackground, ThemePalette::blended(hover, palette.cardBackground)},
    }};
    const auto readable = [&](const QColor &text) {
        const QColor fill = pillFill(text);
        for (const auto &[surface, hovered] : surfaces) {
            if (ThemePalette::contrastRatio(text, surface) < 4.5
                || ThemePalette::contrastRatio(text, ThemePalette::blended(fill, surface)) < 5.0
                || ThemePalette::contrastRatio(text, ThemePalette::blended(fill, hovered)) < 4.5)
                return false;
        }
        return true;
    };
    // Steps of 2 % towards black (or white), which reaches 4.5:1 on any of the backgrounds.
    for (int step = 0; step <= 50; ++step) {
        QColor shade = toward;
        shade.setAlphaF(float(step / 50.0));
        const QColor text = ThemePalette::blended(shade, base);
        if (readable(text))
            return text;
    }
    return toward;
}
QColor Theme::subtleFill() { return withAlpha(currentPalette().primary, 0.04f); }
QColor Theme::hoverFill() { return withAlpha(currentPalette().primary, 0.08f); }
QColor Theme::dangerFill() { return withAlpha(red, 0.08f); }
// Shadows stay black in both appearances.
QColor Theme::surfaceShadow() { return withAlpha(Qt::black, 0.06f); }
QColor Theme::elevatedShadow() { return withAlpha(Qt::black, 0.1f); }
// A dark window has little light left to take away: it takes much more black to dim it as visibly.
QColor Theme::backdrop() { return withAlpha(Qt::black, isDark() ? 0.55f : 0.15f); }

QFont Theme::pageTitle() { return systemFont(22, QFont::DemiBold); }
QFont Theme::sectionTitle() { return systemFont(15, QFont::Medium); }
QFont Theme::cardTitle() { return systemFont(14, QFont::DemiBold); }
QFont Theme::rowLabel() { return systemFont(13, QFont::Medium); }
QFont Theme::captionText() { return systemFont(11, QFont::Normal); }
QFont Theme::microText() { return systemFont(10, QFont::Normal); }

const std::array<QColor, 8> &Theme::coursePalette()
{
    static const std::array<QColor, 8> palette{
        QColor::fromRgbF(0.15f, 0.68f, 0.72f), QColor::fromRgbF(0.48f, 0.30f, 0.85f),
        QColor::fromRgbF(0.82f, 0.65f, 0.12f), QColor::fromRgbF(0.22f, 0.72f, 0.48f),
        QColor::fromRgbF(0.28f, 0.52f, 0.88f), QColor::fromRgbF(0.78f, 0.38f, 0.70f),
        QColor::fromRgbF(0.30f, 0.65f, 0.58f), QColor::fromRgbF(0.85f, 0.52f, 0.18f),
    };
    return palette;
}

int Theme::courseColorIndex(qint64 courseId)
{
    // Wrapping multiplication through unsigned arithmetic (signed overflow is undefined in C++).
    const auto product = qint64(quint64(courseId) * quint64(2654435761u));
    // The magnitude as unsigned, so the most negative product (whose absolute value has no signed
    // form) gives 2^63, i.e. entry 0.
    const quint64 magnitude = product < 0 ? quint64(0) - quint64(product) : quint64(product);
    return int(magnitude % coursePalette().size());
}

QColor Theme::courseColor(qint64 courseId)
{
    return coursePalette()[size_t(courseColorIndex(courseId))];
}

QVariantList Theme::coursePaletteList() const
{
    QVariantList list;
    for (const QColor &colour : coursePalette())
        list.append(colour);
    return list;
}
