// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Points as Canvas gives them, for every screen and prompt that names them: the shortest
// decimal that reads back as the same value ("2.5", "0.25"), whole numbers without a fraction
// ("10"). Nothing for a value that is no finite number.
namespace CanvasPoints {

std::optional<QString> number(double points);
// "2.5 pts"; empty without points or for a value that is no finite number.
QString shortText(const std::optional<double> &points);

} // namespace CanvasPoints
