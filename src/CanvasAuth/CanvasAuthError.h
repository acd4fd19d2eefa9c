// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <variant>

// Errors of the Canvas token mode, each with its one user-facing message.
enum class CanvasAuthError {
    noRefreshToken,
    tokenRefreshFailed,
    tokenExchangeFailed,
};

QString canvasAuthErrorMessage(CanvasAuthError error);

// A refresh that did not reach the token endpoint, or whose reply was no token reply.
struct CanvasAuthTransportFailure
{
    QString description;
};
struct CanvasAuthDecodeFailure
{
    QString description;
};

// What a refresh can fail with: one of the errors above, the transport's failure or the reply's
// decoding failure, each passed on unchanged.
struct CanvasAuthFailure
{
    std::variant<CanvasAuthError, CanvasAuthTransportFailure, CanvasAuthDecodeFailure> reason;
    // The token endpoint's status when it answered with something other than 200 (400 for a
    // refresh token it no longer knows, 403 when throttled, 5xx when unwell).
    std::optional<int> httpStatus = std::nullopt;

    const CanvasAuthError *authError() const { return std::get_if<CanvasAuthError>(&reason); }
    QString message() const;
};
