// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/NumberText.h"

#include <cstdio>

QString wholeNumberAsPrintf(double value)
{
    char buffer[320]; // room for the largest double
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return QString::fromLatin1(buffer);
}
