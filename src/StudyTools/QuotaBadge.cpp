// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/QuotaBadge.h"

#include <QStringList>

namespace QuotaBadge {

namespace {

Tint tintFor(double fraction)
{
    if (fraction > 0.5)
        return Tint::green;
    if (fraction > 0.2)
        return Tint::yellow;
    return Tint::red;
}

} // namespace

QString tintName(Tint tint)
{
    switch (tint) {
    case Tint::green:
        return QStringLiteral("green");
    case Tint::yellow:
        return QStringLiteral("yellow");
    case Tint::red:
        return QStringLiteral("red");
    }
    return {};
}

double remainingFraction(int used, int limit)
{
    if (limit <= 0)
        return 1.0;
    return static_cast<double>(limit - used) / static_cast<double>(limit);
}

Tint badgeTint(int used, int limit)
{
    return tintFor(remainingFraction(used, limit));
}

Tint rowTint(int used, int limit)
{
    if (limit <= 0)
        return Tint::red;
    return tintFor(remainingFraction(used, limit));
}

QString tierText(const QString &tier)
{
    QStringList words = tier.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace QuotaBadge

QString QuotaBadgeHelper::badgeTint(int used, int limit) const
{
    return QuotaBadge::tintName(QuotaBadge::badgeTint(used, limit));
}

QString QuotaBadgeHelper::rowTint(int used, int limit) const
{
    return QuotaBadge::tintName(QuotaBadge::rowTint(used, limit));
}
