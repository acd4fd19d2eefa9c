// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitution.h"

std::expected<CanvasInstitution, CanvasDecodeError> CanvasInstitution::fromJson(const nlohmann::json &value)
{
    CanvasInstitution institution;
    CanvasJson::ObjectReader in(value);
    in.required("name", institution.name);
    in.required("domain", institution.domain);
    in.optional("distance", institution.distance);
    in.optional("authentication_provider", institution.authenticationProvider);
    return in.finish(std::move(institution));
}

nlohmann::json CanvasInstitution::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("name", name);
    out.put("domain", domain);
    out.put("distance", distance);
    out.put("authentication_provider", authenticationProvider);
    return out.take();
}

size_t qHash(const CanvasInstitution &institution, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, institution.name);
    seed = combine(seed, institution.domain);
    seed = combine(seed, institution.distance.has_value());
    if (institution.distance)
        seed = combine(seed, *institution.distance == 0.0 ? 0.0 : *institution.distance); // -0.0 == 0.0
    seed = combine(seed, institution.authenticationProvider.has_value());
    if (institution.authenticationProvider)
        seed = combine(seed, *institution.authenticationProvider);
    return seed;
}
