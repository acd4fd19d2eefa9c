// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CompletionRequirement.h"

// Only "type" is read as required. "min_score" and "completed" are read into optionals, which stay
// empty when the reader finds nothing.
std::expected<CompletionRequirement, CanvasDecodeError> CompletionRequirement::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CompletionRequirement requirement;
    in.required("type", requirement.type);
    in.optional("min_score", requirement.minScore);
    in.optional("completed", requirement.completed);
    return in.finish(std::move(requirement));
}

// Writes the same three keys that fromJson reads, so what toJson writes can be read back by
// fromJson.
nlohmann::json CompletionRequirement::toJson() const
{
    CanvasJson::ObjectWriter out;
    out.put("type", type);
    out.put("min_score", minScore);
    out.put("completed", completed);
    return out.take();
}
