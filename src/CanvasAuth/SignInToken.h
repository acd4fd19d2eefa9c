// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

// The token the sign-in browser hands over once a signed-in Canvas page is reached: the first
// Canvas cookie whose name contains "session", else the page's CSRF token (even when empty),
// else the marker "COOKIE_AUTH".
namespace SignInToken {

enum class Source { SessionCookie, CsrfToken, CookieOnly };

struct Choice
{
    QString token;
    Source source = Source::CookieOnly;
    QString cookieName; // the session cookie's name when the source is a cookie
};

// The first cookie of `canvasCookies` (in their order) whose name contains "session".
std::optional<QNetworkCookie> sessionCookie(const QList<QNetworkCookie> &canvasCookies);

Choice choose(const QList<QNetworkCookie> &canvasCookies, const std::optional<QString> &csrfToken);

// The page script whose value is the CSRF token: the first <meta name="csrf-token">'s content
// (null when it has none), else a truthy ENV.CSRF_TOKEN, else null.
QString csrfScript();

} // namespace SignInToken
