// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QPalette>

// The application palette built from the theme's colours, so the stock controls (tool bars,
// menus, dialogs, text fields, tool tips) draw in the same light or dark appearance as the
// screens. The Fusion style reads every colour from this palette.
namespace ThemePalette {

// The palette of one appearance. Text roles are opaque (blended over their background) so the
// contrast a control shows is the contrast these colours have.
QPalette forAppearance(bool dark);

// Puts the palette of the appearance in force on the application and on every Qt Quick window
// (those shown later too), when it differs from the one already there. The theme calls this
// whenever the appearance changes.
void apply();

// `over` drawn under `colour` (which may be translucent), as one opaque colour.
QColor blended(const QColor &colour, const QColor &over);

// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace ThemePalette
