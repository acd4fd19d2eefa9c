// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/TimeText.h"

namespace TimeText {

namespace {

// The pattern without its seconds field and the separator written before it ("HH:mm:ss" →
// "HH:mm", "H.mm.ss" → "H.mm"); quoted literal text is left alone.
QString withoutSeconds(const QString &pattern)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != u's') {
            out += c;
            continue;
        }
        while (i + 1 < pattern.size() && pattern.at(i + 1) == u's')
            ++i;
        // Drop the separator that led to the seconds, but never a field letter or a quote.
        if (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'' && !out.back().isSpace())
            out.chop(1);
    }
    return out.trimmed();
}

} // namespace

QString timeFormat(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QStringLiteral("h:mm AP");
    return withoutSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString shortTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, timeFormat(locale));
}

} // namespace TimeText
