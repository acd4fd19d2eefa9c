// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Rewrites LaTeX and ASCII math in an AI text into Unicode characters and the math tokens the
// math text view draws (frac, sqrt, nrt, lim). Pure; safe on any thread.
namespace MathNormalizer {

QString normalize(const QString &text);

} // namespace MathNormalizer
