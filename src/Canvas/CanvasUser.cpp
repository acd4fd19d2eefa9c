// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasUser.h"

std::expected<CanvasUser, CanvasDecodeError> CanvasUser::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasUser user;
    in.required("id", user.id);
    in.required("name", user.name);
    in.optional("short_name", user.shortName);
    in.optional("sortable_name", user.sortableName);
    in.optional("avatar_url", user.avatarUrl);
    // Canvas fills "primary_email" in a profile; "email" is the older key some replies still use.
    std::optional<QString> primaryEmail;
    in.optional("primary_email", primaryEmail);
    in.optional("email", user.email);
    in.optional("locale", user.locale);
    in.optional("bio", user.bio);
    if (primaryEmail && !primaryEmail->isEmpty())
        user.email = std::move(primaryEmail);
    return in.finish(std::move(user));
}
