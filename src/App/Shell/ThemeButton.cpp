// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/ThemeButton.h"

#include "Ui/Theme.h"

namespace ThemeButton {

QString symbolName(const QString &mode)
{
    // The mode is normalised first, so any mode other than light or dark falls through to the
    // system symbol.
    const QString normalized = Theme::normalizedThemeMode(mode);
    if (normalized == u"light")
        return QStringLiteral("sun.max");
    if (normalized == u"dark")
        return QStringLiteral("moon");
    return QStringLiteral("circle.lefthalf.filled");
}

QString tooltip(const QString &mode)
{
    const QString normalized = Theme::normalizedThemeMode(mode);
    // This is the same three-way choice as `symbolName`. For example, "dark" gives "Theme: Dark",
    // and an empty or unknown mode gives "Theme: System".
    const QString name = normalized == u"light"  ? QStringLiteral("Light")
                         : normalized == u"dark" ? QStringLiteral("Dark")
                                                 : QStringLiteral("System");
    return QStringLiteral("Theme: ") + name;
}

} // namespace ThemeButton
