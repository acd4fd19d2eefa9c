// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// A wiki page. It has no integer id: `url` (the page's slug) identifies it.
struct CanvasPage
{
    QString url;
    QString title;
    std::optional<QString> body;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> editingRoles;
    std::optional<bool> published;
    std::optional<QString> htmlUrl;

    static std::expected<CanvasPage, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
