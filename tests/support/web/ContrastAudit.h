// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

// Walks the item tree of a shown window and measures, for every piece of text that belongs to a
// stock control (buttons, menu items, switches, text fields and their placeholders, labels, tool
// tips, the app's own buttons), or with `Scope::allTexts` for every text the screen shows, the
// contrast between the text's colour (its opacity and its items' opacities applied) and the
// background drawn under it in a grab of the window. Disabled controls, icon glyphs and text that
// a clipping area (a scrolled list) hides are left out.
namespace ContrastAudit {

struct Finding
{
    QString text;
    QString control; // the control's class, e.g. "QQuickButton"; the text's own class outside one
    QColor foreground;
    QColor background;
    double ratio = 0;
    double required = 0;
};

inline constexpr double minimumRatio = 4.5;
// Large text (24 px, or 18.67 px bold) needs less.
inline constexpr double largeTextRatio = 3.0;

enum class Scope {
    controls, // the texts of stock controls and the app's own buttons
    allTexts, // every text drawn, labels, pills and captions laid on a screen included
};

// Every measured text whose contrast is below `minimum` (below `largeTextRatio` for large text
// when `minimum` is the standard `minimumRatio`). With `within` given, only the texts below it.
QList<Finding> lowContrastTexts(QQuickWindow *window, const QImage &grab, double minimum = minimumRatio,
                                Scope scope = Scope::controls, const QQuickItem *within = nullptr);

// Whether a text of this font counts as large.
bool isLargeText(const QFont &font);

// The background under a rectangle of the grab: its most common colour.
QColor dominantColour(const QImage &grab, const QRect &area);

QString describe(const Finding &finding);

} // namespace ContrastAudit
