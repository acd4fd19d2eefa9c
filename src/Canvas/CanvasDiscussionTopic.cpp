// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasDiscussionTopic.h"

std::expected<CanvasDiscussionTopic, CanvasDecodeError> CanvasDiscussionTopic::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasDiscussionTopic topic;
    in.required("id", topic.id);
    in.required("title", topic.title);
    in.optional("message", topic.message);
    in.optional("posted_at", topic.postedAt);
    in.optional("last_reply_at", topic.lastReplyAt);
    in.optional("discussion_type", topic.discussionType);
    in.optional("published", topic.published);
    in.optional("locked", topic.locked);
    in.optional("pinned", topic.pinned);
    in.optional("html_url", topic.htmlUrl);
    in.optional("user_name", topic.userName);
    in.optional("is_announcement", topic.isAnnouncement);
    if (value.is_object()) {
        if (const auto found = value.find("attachments"); found != value.end() && found->is_array()) {
            QList<CanvasFile> attachments;
            for (const auto &attachment : *found) {
                if (auto file = CanvasFile::fromJson(attachment))
                    attachments.append(std::move(*file));
            }
            topic.attachments = std::move(attachments);
        }
    }
    return in.finish(std::move(topic));
}

nlohmann::json CanvasDiscussionTopic::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("title", title);
    out.put("message", message);
    out.put("posted_at", postedAt);
    out.put("last_reply_at", lastReplyAt);
    out.put("discussion_type", discussionType);
    out.put("published", published);
    out.put("locked", locked);
    out.put("pinned", pinned);
    out.put("html_url", htmlUrl);
    out.put("user_name", userName);
    out.put("is_announcement", isAnnouncement);
    out.put("attachments", attachments);
    return out.take();
}
