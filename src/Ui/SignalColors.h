// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The signal colours the theme has no names for ("green", "blue", "orange", "red", "purple",
// "teal", "yellow"), in a light and a dark shade; the light ones are dark enough for text on the
// light window. Nothing for another name.
std::optional<QColor> signalColor(const QString &name, bool dark);
