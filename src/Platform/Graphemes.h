// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

// Caps and counts stated in characters count user-perceived characters (grapheme clusters),
// not UTF-16 units: "é" written as e + combining accent is one, a flag emoji is one.
namespace Graphemes {

qsizetype count(QStringView text);

// The count, but never more than `limit`: reads only as far as the first `limit` characters, so
// checking a cap on megabytes of text costs what the cap costs.
qsizetype countUpTo(QStringView text, qsizetype limit);

// The first `maxCount` user-perceived characters of `text` (all of it when shorter).
QString truncated(const QString &text, qsizetype maxCount);

} // namespace Graphemes
