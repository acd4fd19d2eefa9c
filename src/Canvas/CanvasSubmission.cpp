// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasSubmission.h"

std::expected<CanvasSubmission, CanvasDecodeError> CanvasSubmission::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasSubmission submission;
    in.required("id", submission.id);
    in.required("assignment_id", submission.assignmentId);
    in.required("user_id", submission.userId);
    in.optional("score", submission.score);
    in.optional("grade", submission.grade);
    in.optional("submitted_at", submission.submittedAt);
    in.optional("late", submission.late);
    in.optional("missing", submission.missing);
    in.optional("excused", submission.excused);
    in.optional("workflow_state", submission.workflowState);
    in.optional("submission_comments", submission.submissionComments);
    return in.finish(std::move(submission));
}

nlohmann::json CanvasSubmission::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("assignment_id", assignmentId);
    out.put("user_id", userId);
    out.put("score", score);
    out.put("grade", grade);
    out.put("submitted_at", submittedAt);
    out.put("late", late);
    out.put("missing", missing);
    out.put("excused", excused);
    out.put("workflow_state", workflowState);
    out.put("submission_comments", submissionComments);
    return out.take();
}
