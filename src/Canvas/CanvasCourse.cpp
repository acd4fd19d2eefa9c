// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasCourse.h"

std::expected<CanvasCourse, CanvasDecodeError> CanvasCourse::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasCourse course;
    in.required("id", course.id);
    in.required("name", course.name);
    in.optional("course_code", course.courseCode);
    in.optional("workflow_state", course.workflowState);
    in.optional("enrollment_term_id", course.enrollmentTermId);
    in.optional("start_at", course.startAt);
    in.optional("end_at", course.endAt);
    in.optional("syllabus_body", course.syllabusBody);
    in.optional("total_students", course.totalStudents);
    in.optional("enrollments", course.enrollments);
    in.optional("teachers", course.teachers);
    in.optional("term", course.term);
    in.optional("time_zone", course.timeZone);
    in.optional("access_restricted_by_date", course.accessRestrictedByDate);
    return in.finish(std::move(course));
}
