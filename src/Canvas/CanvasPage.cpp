// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasPage.h"

std::expected<CanvasPage, CanvasDecodeError> CanvasPage::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasPage page;
    in.required("url", page.url);
    in.required("title", page.title);
    in.optional("body", page.body);
    in.optional("created_at", page.createdAt);
    in.optional("updated_at", page.updatedAt);
    in.optional("editing_roles", page.editingRoles);
    in.optional("published", page.published);
    in.optional("html_url", page.htmlUrl);
    return in.finish(std::move(page));
}

nlohmann::json CanvasPage::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("url", url);
    out.put("title", title);
    out.put("body", body);
    out.put("created_at", createdAt);
    out.put("updated_at", updatedAt);
    out.put("editing_roles", editingRoles);
    out.put("published", published);
    out.put("html_url", htmlUrl);
    return out.take();
}
