// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// A discussion topic or an announcement (announcements are topics too; the listing that fetched
// them tells them apart). The course cache writes these back.
struct CanvasDiscussionTopic
{
    qint64 id = 0;
    QString title;
    std::optional<QString> message;
    std::optional<QString> postedAt;
    std::optional<QString> lastReplyAt;
    std::optional<QString> discussionType;
    std::optional<bool> published;
    std::optional<bool> locked;
    std::optional<bool> pinned;
    std::optional<QString> htmlUrl;
    std::optional<QString> userName;
    std::optional<bool> isAnnouncement;
    // The files the teacher attached. An attachment that does not read as a file record (Canvas's
    // documentation shows some without an id) is left out rather than failing the topic.
    std::optional<QList<CanvasFile>> attachments;

    static std::expected<CanvasDiscussionTopic, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
