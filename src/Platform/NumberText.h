// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A number as the C library's "%.0f" writes it: rounded to a whole number with exact halves going
// to the even neighbour (12.5 → "12", 13.5 → "14"), any magnitude, "inf" and "nan" as C spells them.
QString wholeNumberAsPrintf(double value);
