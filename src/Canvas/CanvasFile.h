// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// A file's metadata (not its bytes). Canvas sends the media type under "content-type", with a
// hyphen, unlike every other key.
struct CanvasFile
{
    qint64 id = 0;
    std::optional<QString> uuid;
    std::optional<qint64> folderId;
    QString displayName;
    QString filename;
    std::optional<QString> contentType;
    std::optional<QString> url;
    std::optional<qint64> size;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> modifiedAt;
    std::optional<bool> locked;
    // Locked for this student (an unlock date ahead, a module not yet open): Canvas then sends an
    // empty "url", so there is nothing to download.
    std::optional<bool> lockedForUser;
    std::optional<bool> hidden;
    std::optional<QString> thumbnailUrl;

    static std::expected<CanvasFile, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
