// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIError.h"

// Only these four statuses get their own case; anything else, including other 4xx such as 400,
// becomes serverError carrying the status, so 500 reads "Server error (code: 500)".
CanvasAPIError CanvasAPIError::fromStatus(int status)
{
    switch (status) {
    case 401: return unauthorized();
    case 403: return forbidden();
    case 404: return notFound();
    case 429: return rateLimited();
    default: return serverError(status);
    }
}

QString CanvasAPIError::errorDescription() const
{
    // An empty school message is treated as none: forbidden then falls through to its stock
    // sentence below.
    if (m_kind == Kind::forbidden && m_canvasMessage && !m_canvasMessage->isEmpty())
        return *m_canvasMessage;
    switch (m_kind) {
    case Kind::serverError: return QStringLiteral("Server error (code: %1)").arg(m_statusCode);
    case Kind::invalidURL: return QStringLiteral("Invalid API URL");
    case Kind::invalidResponse: return QStringLiteral("Invalid response from server");
    case Kind::unauthorized: return QStringLiteral("Authentication required. Please login again.");
    case Kind::forbidden: return QStringLiteral("You don't have permission to access this resource.");
    case Kind::notFound: return QStringLiteral("The requested resource was not found.");
    case Kind::rateLimited: return QStringLiteral("Too many requests. Please try again later.");
    }
    // Every named Kind returns inside the switch; this only gives the function a value on any
    // other path.
    return {};
}
