// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"
#include "Canvas/CompletionRequirement.h"

#include <QString>
#include <optional>

// One entry of a module. `type` is Canvas's own text ("Page", "File", "Assignment", "Quiz",
// "Discussion", "ExternalUrl", "ExternalTool", "SubHeader", or something newer), kept as sent;
// what the item points to is spread over the optional id and address fields, unchecked.
struct CanvasModuleItem
{
    qint64 id = 0;
    qint64 moduleId = 0;
    std::optional<qint64> position;
    QString title;
    std::optional<qint64> indent;
    QString type;
    std::optional<qint64> contentId;
    std::optional<QString> htmlUrl;
    std::optional<QString> url;
    std::optional<QString> pageUrl;
    std::optional<QString> externalUrl;
    std::optional<CompletionRequirement> completionRequirement;

    static std::expected<CanvasModuleItem, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
