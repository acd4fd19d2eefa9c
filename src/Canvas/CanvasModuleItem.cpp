// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasModuleItem.h"

std::expected<CanvasModuleItem, CanvasDecodeError> CanvasModuleItem::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasModuleItem item;
    in.required("id", item.id);
    in.required("module_id", item.moduleId);
    in.optional("position", item.position);
    in.required("title", item.title);
    in.optional("indent", item.indent);
    in.required("type", item.type);
    in.optional("content_id", item.contentId);
    in.optional("html_url", item.htmlUrl);
    in.optional("url", item.url);
    in.optional("page_url", item.pageUrl);
    in.optional("external_url", item.externalUrl);
    in.optional("completion_requirement", item.completionRequirement);
    return in.finish(std::move(item));
}

nlohmann::json CanvasModuleItem::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("id", id);
    out.put("module_id", moduleId);
    out.put("position", position);
    out.put("title", title);
    out.put("indent", indent);
    out.put("type", type);
    out.put("content_id", contentId);
    out.put("html_url", htmlUrl);
    out.put("url", url);
    out.put("page_url", pageUrl);
    out.put("external_url", externalUrl);
    out.put("completion_requirement", completionRequirement);
    return out.take();
}
