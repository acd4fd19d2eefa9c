// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthError.h"

// Each enumerator maps to one fixed message. The empty string after the switch is reached only by
// a value outside the three enumerators, such as one cast from an integer.
QString canvasAuthErrorMessage(CanvasAuthError error)
{
    switch (error) {
    case CanvasAuthError::noRefreshToken:
        return QStringLiteral("No refresh token. Please login again.");
    case CanvasAuthError::tokenRefreshFailed:
        return QStringLiteral("Failed to refresh access token.");
    case CanvasAuthError::tokenExchangeFailed:
        return QStringLiteral("Failed to exchange authorization code.");
    }
    return {};
}

// Chooses the text by the variant's alternative. An auth error goes through
// canvasAuthErrorMessage, and a transport or decode failure gives back its own description. The
// last line runs only when neither of the first two alternatives is held.
QString CanvasAuthFailure::message() const
{
    if (const auto *error = std::get_if<CanvasAuthError>(&reason))
        return canvasAuthErrorMessage(*error);
    if (const auto *transport = std::get_if<CanvasAuthTransportFailure>(&reason))
        return transport->description;
    return std::get<CanvasAuthDecodeFailure>(reason).description;
}
