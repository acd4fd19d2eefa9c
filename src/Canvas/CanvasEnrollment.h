// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// One of the user's enrolments in a course, with the grade totals as Canvas computed them.
struct CanvasEnrollment
{
    QString type;
    std::optional<QString> role;
    std::optional<QString> enrollmentState;
    std::optional<double> computedCurrentScore;
    std::optional<double> computedFinalScore;
    std::optional<QString> computedCurrentGrade;
    std::optional<QString> computedFinalGrade;

    static std::expected<CanvasEnrollment, CanvasDecodeError> fromJson(const nlohmann::json &value);
};
