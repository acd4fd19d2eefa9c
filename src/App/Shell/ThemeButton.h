// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The toolbar's theme button: its symbol and tooltip for a stored mode ("system", "light",
// "dark"; anything else reads as "system").
namespace ThemeButton {

QString symbolName(const QString &mode);
QString tooltip(const QString &mode);

} // namespace ThemeButton
