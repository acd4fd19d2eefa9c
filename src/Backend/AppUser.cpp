// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AppUser.h"

nlohmann::json AppUser::toJson() const
{
    // The "name" key is left out when the name is absent, so fromJson restores it as absent;
    // "tier" is always written.
    nlohmann::json object = {{"id", id.toStdString()}, {"email", email.toStdString()}};
    if (name)
        object["name"] = name->toStdString();
    object["tier"] = tier.toStdString();
    return object;
}

std::optional<AppUser> AppUser::fromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("id");
    const auto email = value.find("email");
    // A missing or non-text id or email rejects the whole record, while a wrongly typed name or
    // tier is ignored: {"id":"a","email":"b","tier":3} yields tier "free" from the member default.
    if (id == value.end() || !id->is_string() || email == value.end() || !email->is_string())
        return std::nullopt;
    AppUser user;
    user.id = QString::fromStdString(id->get<std::string>());
    user.email = QString::fromStdString(email->get<std::string>());
    if (const auto name = value.find("name"); name != value.end() && name->is_string())
        user.name = QString::fromStdString(name->get<std::string>());
    if (const auto tier = value.find("tier"); tier != value.end() && tier->is_string())
        user.tier = QString::fromStdString(tier->get<std::string>());
    return user;
}
