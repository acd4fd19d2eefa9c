// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasEnrollment.h"
#include "Canvas/CanvasJson.h"
#include "Canvas/CanvasTeacher.h"
#include "Canvas/CanvasTerm.h"

#include <QList>
#include <QString>
#include <optional>

// A course as the course list and the syllabus request return it.
struct CanvasCourse
{
    qint64 id = 0;
    QString name;
    std::optional<QString> courseCode;
    std::optional<QString> workflowState;
    std::optional<qint64> enrollmentTermId;
    std::optional<QString> startAt;
    std::optional<QString> endAt;
    std::optional<QString> syllabusBody;
    std::optional<qint64> totalStudents;
    std::optional<QList<CanvasEnrollment>> enrollments;
    std::optional<QList<CanvasTeacher>> teachers;
    std::optional<CanvasTerm> term;
    std::optional<QString> timeZone;
    std::optional<bool> accessRestrictedByDate;

    static std::expected<CanvasCourse, CanvasDecodeError> fromJson(const nlohmann::json &value);

    // The course runs now: its workflow state is exactly "available" (an absent state is not).
    bool isAvailable() const { return workflowState == QStringLiteral("available"); }

    // Screens watch the course list for changes in what they show of a course: its identity,
    // name and state. Grades, teachers, term, dates and syllabus take no part.
    friend bool operator==(const CanvasCourse &a, const CanvasCourse &b)
    {
        return a.id == b.id && a.name == b.name && a.workflowState == b.workflowState;
    }
};
