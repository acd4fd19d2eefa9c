// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// What completes a module item ("must_view", "min_score", ...), as Canvas sends it.
struct CompletionRequirement
{
    QString type;
    std::optional<double> minScore;
    std::optional<bool> completed;

    static std::expected<CompletionRequirement, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
