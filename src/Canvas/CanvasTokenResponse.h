// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QString>
#include <optional>

// The user named in an OAuth token reply.
struct CanvasTokenUser
{
    qint64 id = 0;
    QString name;

    static std::expected<CanvasTokenUser, CanvasDecodeError> fromJson(const nlohmann::json &value);
};

// The reply of the Canvas OAuth 2.0 token endpoint; `expiresIn` is in seconds.
struct CanvasTokenResponse
{
    QString accessToken;
    QString tokenType;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<CanvasTokenUser> user;

    static std::expected<CanvasTokenResponse, CanvasDecodeError> fromJson(const nlohmann::json &value);
};
