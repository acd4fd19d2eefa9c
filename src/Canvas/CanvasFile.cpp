// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasFile.h"

std::expected<CanvasFile, CanvasDecodeError> CanvasFile::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasFile file;
    in.required("id", file.id);
    in.optional("uuid", file.uuid);
    in.optional("folder_id", file.folderId);
    in.required("display_name", file.displayName);
    in.required("filename", file.filename);
    in.optional("content-type", file.contentType);
    in.optional("url", file.url);
    in.optional("size", file.size);
    in.optional("created_at", file.createdAt);
    in.optional("updated_at", file.updatedAt);
    in.optional("modified_at", file.modifiedAt);
    in.optional("locked", file.locked);
    in.optional("locked_for_user", file.lockedForUser);
    in.optional("hidden", file.hidden);
    in.optional("thumbnail_url", file.thumbnailUrl);
    return in.finish(std::move(file));
}

nlohmann::json CanvasFile::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("uuid", uuid);
    out.put("folder_id", folderId);
    out.put("display_name", displayName);
    out.put("filename", filename);
    out.put("content-type", contentType);
    out.put("url", url);
    out.put("size", size);
    out.put("created_at", createdAt);
    out.put("updated_at", updatedAt);
    out.put("modified_at", modifiedAt);
    out.put("locked", locked);
    out.put("locked_for_user", lockedForUser);
    out.put("hidden", hidden);
    out.put("thumbnail_url", thumbnailUrl);
    return out.take();
}
