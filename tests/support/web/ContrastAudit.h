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
// tips, the app's own buttons), the contrast between the text's colour and the background drawn
// under it in a grab of the window. Disabled controls and icon glyphs are left out.
namespace ContrastAudit {

struct Finding
{
    QString text;
    QString control; // the control's class, e.g. "QQuickButton"
    QColor foreground;
    QColor background;
    double ratio = 0;
};

inline constexpr double minimumRatio = 4.5;

// Every measured text whose contrast is below `minimum`.
QList<Finding> lowContrastTexts(QQuickWindow *window, const QImage &grab, double minimum = minimumRatio);

// The background under a rectangle of the grab: its most common colour.
QColor dominantColour(const QImage &grab, const QRect &area);

QString describe(const Finding &finding);

} // namespace ContrastAudit
