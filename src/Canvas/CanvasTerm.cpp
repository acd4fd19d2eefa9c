// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasTerm.h"

std::expected<CanvasTerm, CanvasDecodeError> CanvasTerm::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasTerm term;
    in.required("id", term.id);
    in.required("name", term.name);
    in.optional("start_at", term.startAt);
    in.optional("end_at", term.endAt);
    return in.finish(std::move(term));
}
