// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"
#include "Canvas/CanvasModuleItem.h"

#include <QList>
#include <QString>
#include <optional>

// A course module, with its items when the listing asked for them. The course cache writes
// these back ("modules.json").
struct CanvasModule
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> position;
    std::optional<QString> unlockAt;
    std::optional<bool> requireSequentialProgress;
    std::optional<bool> publishFinalGrade;
    std::optional<QList<qint64>> prerequisiteModuleIds;
    std::optional<QString> state;
    std::optional<QString> completedAt;
    std::optional<qint64> itemsCount;
    std::optional<QString> itemsUrl;
    std::optional<QList<CanvasModuleItem>> items;

    static std::expected<CanvasModule, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};
