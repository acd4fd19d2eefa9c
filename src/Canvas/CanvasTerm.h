// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// A course's term. Timestamps stay the text Canvas sent (parse them with DueDateCache).
struct CanvasTerm
{
    qint64 id = 0;
    QString name;
    std::optional<QString> startAt;
    std::optional<QString> endAt;

    static std::expected<CanvasTerm, CanvasDecodeError> fromJson(const nlohmann::json &value);
};
