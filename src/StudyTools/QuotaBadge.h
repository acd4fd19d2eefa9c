// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The usage badge's tints: green while more than half of a quota is left, yellow down to a
// fifth (exclusive), red below.
namespace QuotaBadge {

enum class Tint { green, yellow, red };

// A limit of 0 or less counts as nothing used.
double remainingFraction(int used, int limit);
Tint badgeTint(int used, int limit);
// A popover row: a limit of 0 or less is red.
Tint rowTint(int used, int limit);
QString tintName(Tint tint); // "green", "yellow", "red"
// "free" → "Free", "pro plus" → "Pro Plus".
QString tierText(const QString &tier);

} // namespace QuotaBadge

// The badge's rules for QML; tints as "green", "yellow", "red".
class QuotaBadgeHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QuotaBadgeRules)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString badgeTint(int used, int limit) const;
    Q_INVOKABLE QString rowTint(int used, int limit) const;
    Q_INVOKABLE QString tierText(const QString &tier) const { return QuotaBadge::tierText(tier); }
};
