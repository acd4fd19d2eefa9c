// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/PlainLine.h"

#include "Platform/Graphemes.h"

#include <algorithm>

namespace PlainLine {

QString folded(const QString &text)
{
    QString line;
    line.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            pendingSpace = !line.isEmpty();
            continue;
        }
        if (pendingSpace)
            line += QLatin1Char(' ');
        pendingSpace = false;
        line += c;
    }
    return line;
}

std::optional<QString> capped(const QString &text, qsizetype maxCharacters)
{
    const QString line = folded(text);
    if (line.isEmpty())
        return std::nullopt;
    if (Graphemes::count(line) <= maxCharacters)
        return line;
    return Graphemes::truncated(line, std::max<qsizetype>(1, maxCharacters - 1)) + QChar(0x2026);
}

} // namespace PlainLine
