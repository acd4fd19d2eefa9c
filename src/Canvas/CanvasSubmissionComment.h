// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// One comment on a submission. An anonymous comment (anonymous peer review, say) comes with
// "author_id": null, so the author id is optional; everything else is required.
struct CanvasSubmissionComment
{
    qint64 id = 0;
    std::optional<qint64> authorId;
    QString authorName;
    QString comment;
    QString createdAt;

    static std::expected<CanvasSubmissionComment, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
