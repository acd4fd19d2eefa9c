// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"
#include "Canvas/CanvasSubmissionComment.h"

#include <QList>
#include <QString>
#include <optional>

// The signed-in student's submission for one assignment. The course cache writes these back
// ("submissions.json").
struct CanvasSubmission
{
    qint64 id = 0;
    qint64 assignmentId = 0;
    qint64 userId = 0;
    std::optional<double> score;
    std::optional<QString> grade;
    std::optional<QString> submittedAt;
    std::optional<bool> late;
    std::optional<bool> missing;
    std::optional<bool> excused;
    std::optional<QString> workflowState;
    std::optional<QList<CanvasSubmissionComment>> submissionComments;

    static std::expected<CanvasSubmission, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
