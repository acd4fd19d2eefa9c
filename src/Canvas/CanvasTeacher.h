// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// One entry of a course's "teachers".
struct CanvasTeacher
{
    qint64 id = 0;
    QString displayName;
    std::optional<QString> avatarImageUrl;
    std::optional<QString> pronouns;

    static std::expected<CanvasTeacher, CanvasDecodeError> fromJson(const nlohmann::json &value);
};
