// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/TimeText.h"

#include <QList>

namespace TimeText {

namespace {

// The locale whose patterns stand for `locale`.
QLocale patternSource(const QLocale &locale)
{
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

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

// A date pattern as fields (runs of one ASCII letter outside quotes) and the literal text between
// them (quoted text included).
struct Piece
{
    QString text;
    bool field = false;
};

QList<Piece> pieces(const QString &pattern)
{
    QList<Piece> out;
    bool quoted = false;
    for (const QChar c : pattern) {
        const bool field = !quoted && c != u'\'' && c.isLetter() && c.unicode() < 128;
        if (c == u'\'')
            quoted = !quoted;
        if (out.isEmpty() || out.back().field != field || (field && out.back().text.back() != c))
            out.append({QString(), field});
        out.back().text += c;
    }
    return out;
}

// The pattern without its weekday field. Leading, the text up to the next field goes with it
// ("dddd, d MMMM yyyy", "ddddที่ d MMMM yyyy"); trailing, only the spaces and commas before it,
// since a suffix there belongs to the day ("yyyy年M月d日dddd", "yyyy. MMMM d., dddd").
QList<Piece> withoutWeekday(QList<Piece> parts)
{
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!parts.at(i).field || parts.at(i).text != QLatin1String("dddd"))
            continue;
        const bool last = i + 1 == parts.size() || (i + 2 == parts.size() && !parts.at(i + 1).field);
        if (!last || i == 0) {
            parts.remove(i, i + 1 < parts.size() && !parts.at(i + 1).field ? 2 : 1);
        } else {
            parts.remove(i, parts.size() - i);
            if (!parts.isEmpty() && !parts.back().field) {
                QString &before = parts.back().text;
                while (!before.isEmpty() && (before.back().isSpace() || before.back() == u',' || before.back() == u'،'))
                    before.chop(1);
            }
        }
        break;
    }
    return parts;
}

// The locale's long date without its weekday; abbreviated, with the month's short name and the
// day without its leading zero.
QString datePattern(const QLocale &locale, bool abbreviated)
{
    QString pattern;
    for (const Piece &piece : withoutWeekday(pieces(patternSource(locale).dateFormat(QLocale::LongFormat)))) {
        if (abbreviated && piece.field && piece.text == QLatin1String("MMMM"))
            pattern += QStringLiteral("MMM");
        else if (abbreviated && piece.field && piece.text == QLatin1String("dd"))
            pattern += u'd';
        else
            pattern += piece.text;
    }
    return pattern.trimmed();
}

} // namespace

QString timeFormat(const QLocale &locale)
{
    return withoutSeconds(patternSource(locale).timeFormat(QLocale::ShortFormat));
}

QString shortTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, timeFormat(locale));
}

QString dateFormat(const QLocale &locale)
{
    return datePattern(locale, /*abbreviated=*/true);
}

QString longDateFormat(const QLocale &locale)
{
    return datePattern(locale, /*abbreviated=*/false);
}

QString longDate(const QDate &date, const QLocale &locale)
{
    return locale.toString(date, longDateFormat(locale));
}

QString mediumDate(const QDate &date, const QLocale &locale)
{
    return locale.toString(date, dateFormat(locale));
}

QString dateAndTime(const QDateTime &moment, const QLocale &locale)
{
    return mediumDate(moment.date(), locale) + QStringLiteral(", ") + shortTime(moment.time(), locale);
}

} // namespace TimeText
