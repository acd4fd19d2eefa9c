// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAssignment.h"

std::expected<CanvasAssignment, CanvasDecodeError> CanvasAssignment::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasAssignment assignment;
    in.required("id", assignment.id);
    in.required("name", assignment.name);
    in.optional("description", assignment.description);
    in.optional("due_at", assignment.dueAt);
    in.optional("unlock_at", assignment.unlockAt);
    in.optional("lock_at", assignment.lockAt);
    in.optional("points_possible", assignment.pointsPossible);
    in.required("course_id", assignment.courseId);
    in.optional("submission_types", assignment.submissionTypes);
    in.optional("has_submitted_submissions", assignment.hasSubmittedSubmissions);
    in.optional("published", assignment.published);
    in.optional("html_url", assignment.htmlUrl);
    return in.finish(std::move(assignment));
}

nlohmann::json CanvasAssignment::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("name", name);
    out.put("description", description);
    out.put("due_at", dueAt);
    out.put("unlock_at", unlockAt);
    out.put("lock_at", lockAt);
    out.put("points_possible", pointsPossible);
    out.put("course_id", courseId);
    out.put("submission_types", submissionTypes);
    out.put("has_submitted_submissions", hasSubmittedSubmissions);
    out.put("published", published);
    out.put("html_url", htmlUrl);
    return out.take();
}

bool CanvasAssignment::isPastDue() const
{
    return isPastDue(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

bool CanvasAssignment::isPastDue(CanvasInstant now) const
{
    if (!dueAt)
        return false;
    const auto due = DueDateCache::shared().date(*dueAt);
    return due && *due < now;
}

bool CanvasAssignment::isSubmitted(const QHash<qint64, CanvasSubmission> &submissionsByAssignmentId) const
{
    const auto found = submissionsByAssignmentId.constFind(id);
    if (found == submissionsByAssignmentId.constEnd())
        return false;
    const CanvasSubmission &submission = *found;
    if (submission.submittedAt || submission.workflowState == QStringLiteral("submitted"))
        return true;
    if (submission.excused.value_or(false))
        return true;
    if (submission.missing.value_or(false))
        return false;
    return submission.score.has_value() || (submission.grade && !submission.grade->isEmpty());
}
