// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasModule.h"

std::expected<CanvasModule, CanvasDecodeError> CanvasModule::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasModule module;
    in.required("id", module.id);
    in.required("name", module.name);
    in.optional("position", module.position);
    in.optional("unlock_at", module.unlockAt);
    in.optional("require_sequential_progress", module.requireSequentialProgress);
    in.optional("publish_final_grade", module.publishFinalGrade);
    in.optional("prerequisite_module_ids", module.prerequisiteModuleIds);
    in.optional("state", module.state);
    in.optional("completed_at", module.completedAt);
    in.optional("items_count", module.itemsCount);
    in.optional("items_url", module.itemsUrl);
    in.optional("items", module.items);
    return in.finish(std::move(module));
}

nlohmann::json CanvasModule::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("name", name);
    out.put("position", position);
    out.put("unlock_at", unlockAt);
    out.put("require_sequential_progress", requireSequentialProgress);
    out.put("publish_final_grade", publishFinalGrade);
    out.put("prerequisite_module_ids", prerequisiteModuleIds);
    out.put("state", state);
    out.put("completed_at", completedAt);
    out.put("items_count", itemsCount);
    out.put("items_url", itemsUrl);
    out.put("items", items);
    return out.take();
}
