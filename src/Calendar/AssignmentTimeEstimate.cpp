// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentTimeEstimate.h"

#include <QVariantMap>

namespace EstimateConfidences {

QString rawValue(EstimateConfidence confidence)
{
    switch (confidence) {
    case EstimateConfidence::high:
        return QStringLiteral("High");
    case EstimateConfidence::medium:
        return QStringLiteral("Medium");
    case EstimateConfidence::low:
        return QStringLiteral("Low");
    }
    return {};
}

std::optional<EstimateConfidence> fromRawValue(const QString &text)
{
    for (EstimateConfidence confidence : {EstimateConfidence::high, EstimateConfidence::medium, EstimateConfidence::low}) {
        if (text == rawValue(confidence))
            return confidence;
    }
    return std::nullopt;
}

} // namespace EstimateConfidences

QString EstimateComponent::minutesText() const
{
    if (minutes < 0)
        return QStringLiteral("\u2212") + QString::number(-minutes) + QLatin1Char('m');
    return QLatin1Char('+') + QString::number(minutes) + QLatin1Char('m');
}

QString AssignmentTimeEstimate::formattedTime() const
{
    if (totalMinutes < 60)
        return QString::number(totalMinutes) + QLatin1Char('m');
    const qint64 hours = totalMinutes / 60;
    const qint64 rest = totalMinutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QStringLiteral("%1h %2m").arg(hours).arg(rest);
}

QVariantList AssignmentTimeEstimate::componentRows() const
{
    QVariantList rows;
    for (const EstimateComponent &component : components) {
        rows.append(QVariantMap{{QStringLiteral("label"), component.label},
                                {QStringLiteral("minutesText"), component.minutesText()},
                                {QStringLiteral("icon"), component.icon}});
    }
    return rows;
}
