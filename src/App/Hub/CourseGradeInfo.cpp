// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/CourseGradeInfo.h"

QString CourseGradeInfo::displayGrade() const
{
    // Formatted without a locale: the decimal separator is always a full stop.
    if (currentGrade && currentScore)
        return *currentGrade + QString::asprintf(" (%.1f%%)", *currentScore);
    if (currentGrade)
        return *currentGrade;
    if (currentScore)
        return QString::asprintf("%.1f%%", *currentScore);
    return QStringLiteral("N/A");
}
