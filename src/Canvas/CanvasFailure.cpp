// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasFailure.h"

QString CanvasTransportError::message() const
{
    if (timedOut)
        return QStringLiteral("The request timed out.");
    return errorString.isEmpty() ? QStringLiteral("The network request failed.") : errorString;
}

QString message(CanvasPaginationError error)
{
    switch (error) {
    case CanvasPaginationError::invalidNextLink:
        return QStringLiteral("Canvas sent an invalid link to the next page.");
    case CanvasPaginationError::foreignNextLink:
        return QStringLiteral("Canvas sent a link to the next page on another server.");
    case CanvasPaginationError::repeatedNextLink:
        return QStringLiteral("Canvas sent a link back to a page it had already sent.");
    case CanvasPaginationError::tooManyPages:
        return QStringLiteral("Canvas sent more pages than expected.");
    }
    return {};
}

QString CanvasFailure::message() const
{
    return std::visit(
        [](const auto &error) -> QString {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, CanvasAPIError>)
                return error.errorDescription();
            else if constexpr (std::is_same_v<T, CanvasPaginationError>)
                return ::message(error);
            else
                return error.message();
        },
        m_value);
}
