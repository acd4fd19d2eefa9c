// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A number as the C library's "%.0f" writes it: rounded to a whole number with exact halves going
// to the even neighbour (12.5 → "12", 13.5 → "14"), any magnitude, "inf" and "nan" as C spells them.
QString wholeNumberAsPrintf(double value);

// `part` of `whole` as a whole percentage for display: rounded to the nearest (7 of 18 is 39, 2
// of 3 is 67), except that a share that is neither none nor all never reads 0 or 100 (1 of 200 is
// 1, 199 of 200 is 99). 0 when `whole` is 0 or less (or either is not a number), 100 from `part`
// ≥ `whole` on.
int wholePercent(double part, double whole);
