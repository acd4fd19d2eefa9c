// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasEnrollment.h"

std::expected<CanvasEnrollment, CanvasDecodeError> CanvasEnrollment::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasEnrollment enrollment;
    in.required("type", enrollment.type);
    in.optional("role", enrollment.role);
    in.optional("enrollment_state", enrollment.enrollmentState);
    in.optional("computed_current_score", enrollment.computedCurrentScore);
    in.optional("computed_final_score", enrollment.computedFinalScore);
    in.optional("computed_current_grade", enrollment.computedCurrentGrade);
    in.optional("computed_final_grade", enrollment.computedFinalGrade);
    return in.finish(std::move(enrollment));
}
