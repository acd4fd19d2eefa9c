// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// A Canvas user profile (the signed-in student, or another user such as a teacher).
struct CanvasUser
{
    qint64 id = 0;
    QString name;
    std::optional<QString> shortName;
    std::optional<QString> sortableName;
    std::optional<QString> avatarUrl;
    std::optional<QString> email;   // "primary_email", else "email"
    std::optional<QString> locale;
    std::optional<QString> bio;

    static std::expected<CanvasUser, CanvasDecodeError> fromJson(const nlohmann::json &value);
};
