// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasPoints.h"

#include <QLocale>

#include <cmath>

namespace CanvasPoints {

std::optional<QString> number(double points)
{
    if (!std::isfinite(points))
        return std::nullopt;
    if (points == 0)
        return QStringLiteral("0"); // minus zero too
    // Fixed notation at the shortest exact precision: 1e20 reads as its digits, not "1e+20".
    return QString::number(points, 'f', QLocale::FloatingPointShortest);
}

QString shortText(const std::optional<double> &points)
{
    if (!points)
        return {};
    const auto text = number(*points);
    return text ? *text + QStringLiteral(" pts") : QString();
}

} // namespace CanvasPoints
