// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// A course's grade as Canvas computes it, from the course's first enrolment.
struct CourseGradeInfo
{
    QString courseName;
    std::optional<QString> courseCode;
    std::optional<double> currentScore;
    std::optional<QString> currentGrade;
    std::optional<double> finalScore;
    std::optional<QString> finalGrade;

    // "B+ (88.5%)", "B+", "91.0%" or "N/A".
    QString displayGrade() const;

    bool operator==(const CourseGradeInfo &) const = default;
};
