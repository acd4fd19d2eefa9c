// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// How much of an estimate rests on data the assignment actually carries.
enum class EstimateConfidence { high, medium, low };

namespace EstimateConfidences {
// "High", "Medium", "Low".
QString rawValue(EstimateConfidence confidence);
// Only the exact raw texts name a confidence.
std::optional<EstimateConfidence> fromRawValue(const QString &text);
} // namespace EstimateConfidences

// One part of an estimate's total.
struct EstimateComponent
{
    QString label;
    qint64 minutes = 0; // only the keyword part can be negative
    QString icon;       // a system-symbol name

    // "+20m"; a negative part reads "−15m" (with a minus sign, not a hyphen).
    QString minutesText() const;
    bool operator==(const EstimateComponent &) const = default;
};

// The working time to plan for one assignment, with its breakdown, tips and confidence.
struct AssignmentTimeEstimate
{
    Q_GADGET
    Q_PROPERTY(qint64 assignmentId MEMBER assignmentId)
    Q_PROPERTY(QString assignmentName MEMBER assignmentName)
    Q_PROPERTY(qint64 totalMinutes MEMBER totalMinutes)
    Q_PROPERTY(QString formattedTime READ formattedTime)
    // "High", "Medium" or "Low".
    Q_PROPERTY(QString confidenceText READ confidenceText)
    // [{label, minutesText, icon}] in the estimator's order.
    Q_PROPERTY(QVariantList componentRows READ componentRows)
    Q_PROPERTY(QStringList tips MEMBER tips)

public:
    qint64 assignmentId = 0;
    QString assignmentName; // as it was when the estimate was made
    qint64 totalMinutes = 0; // never below 10
    EstimateConfidence confidence = EstimateConfidence::medium;
    QList<EstimateComponent> components; // the base part always first
    QStringList tips;                    // never empty

    // "45m", "2h", "1h 35m".
    QString formattedTime() const;
    QString confidenceText() const { return EstimateConfidences::rawValue(confidence); }
    QVariantList componentRows() const;

    bool operator==(const AssignmentTimeEstimate &) const = default;
};

Q_DECLARE_METATYPE(AssignmentTimeEstimate)
