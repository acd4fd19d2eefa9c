// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasSubmissionComment.h"

std::expected<CanvasSubmissionComment, CanvasDecodeError>
CanvasSubmissionComment::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasSubmissionComment comment;
    in.required("id", comment.id);
    in.optional("author_id", comment.authorId);
    in.required("author_name", comment.authorName);
    in.required("comment", comment.comment);
    in.required("created_at", comment.createdAt);
    return in.finish(std::move(comment));
}

nlohmann::json CanvasSubmissionComment::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("author_id", authorId);
    out.put("author_name", authorName);
    out.put("comment", comment);
    out.put("created_at", createdAt);
    return out.take();
}
