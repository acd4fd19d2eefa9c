// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasTokenResponse.h"

// Reads "id" and "name" as required keys of the reader. `finish` hands back either the filled user
// or the reader's decode error.
std::expected<CanvasTokenUser, CanvasDecodeError> CanvasTokenUser::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasTokenUser user;
    in.required("id", user.id);
    in.required("name", user.name);
    return in.finish(std::move(user));
}

// Only "access_token" and "token_type" are required. The refresh token, the lifetime in seconds
// and the user are read as optional keys, so a reply that lacks them can still decode.
std::expected<CanvasTokenResponse, CanvasDecodeError> CanvasTokenResponse::fromJson(const nlohmann::json &value)
{
    CanvasJson::ObjectReader in(value);
    CanvasTokenResponse response;
    in.required("access_token", response.accessToken);
    in.required("token_type", response.tokenType);
    in.optional("refresh_token", response.refreshToken);
    in.optional("expires_in", response.expiresIn);
    in.optional("user", response.user);
    return in.finish(std::move(response));
}
