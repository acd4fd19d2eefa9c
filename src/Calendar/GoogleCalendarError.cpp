// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarError.h"

#include <QStringList>

GoogleCalendarError GoogleCalendarError::authFailed(QString text, int status, QString reason)
{
    return {Kind::authFailed, status, std::move(text), std::move(reason), std::nullopt};
}

GoogleCalendarError GoogleCalendarError::networkError(QString text)
{
    return {Kind::networkError, 0, std::move(text), {}, std::nullopt};
}

GoogleCalendarError GoogleCalendarError::apiError(int status, QString text, QString reason)
{
    return {Kind::apiError, status, std::move(text), std::move(reason), std::nullopt};
}

GoogleCalendarError GoogleCalendarError::notAuthenticated()
{
    return {Kind::notAuthenticated, 0, {}, {}, std::nullopt};
}

GoogleCalendarError GoogleCalendarError::invalidResponse(QString text)
{
    return {Kind::invalidResponse, 0, std::move(text), {}, std::nullopt};
}

QString GoogleCalendarError::description() const
{
    switch (kind) {
    case Kind::authFailed:
        return QStringLiteral("Authentication failed: ") + text;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + text;
    case Kind::apiError:
        return QStringLiteral("Google API error (%1): %2").arg(status).arg(text);
    case Kind::notAuthenticated:
        return QStringLiteral("Not signed in to Google.");
    case Kind::invalidResponse:
        return QStringLiteral("Google sent an answer that could not be read: ") + text;
    }
    return text;
}

bool GoogleCalendarError::isDefinitiveRefusal() const
{
    if (kind != Kind::authFailed)
        return false;
    return status == 401 || (status == 400 && reason == QStringLiteral("invalid_grant"));
}

bool GoogleCalendarError::isRateLimited() const
{
    if (kind != Kind::apiError)
        return false;
    if (status == 429)
        return true;
    static const QStringList rateReasons{QStringLiteral("rateLimitExceeded"), QStringLiteral("userRateLimitExceeded"),
                                         QStringLiteral("quotaExceeded")};
    return status == 403 && rateReasons.contains(reason);
}
