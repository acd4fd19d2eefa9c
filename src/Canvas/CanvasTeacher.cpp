// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasTeacher.h"

std::expected<CanvasTeacher, CanvasDecodeError> CanvasTeacher::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasTeacher teacher;
    in.required("id", teacher.id);
    in.required("display_name", teacher.displayName);
    in.optional("avatar_image_url", teacher.avatarImageUrl);
    in.optional("pronouns", teacher.pronouns);
    return in.finish(std::move(teacher));
}
