// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/SignInToken.h"

#include "CanvasAuth/CanvasAuthManager.h"

namespace SignInToken {

std::optional<QNetworkCookie> sessionCookie(const QList<QNetworkCookie> &canvasCookies)
{
    // The list order decides: the first cookie whose name contains "session" wins. The match is
    // case-sensitive, so "Session" does not match.
    for (const QNetworkCookie &cookie : canvasCookies) {
        // "canvas_session" and "_legacy_normandy_session" both contain "session".
        if (QString::fromUtf8(cookie.name()).contains(QStringLiteral("session"), Qt::CaseSensitive))
            return cookie;
    }
    return std::nullopt;
}

Choice choose(const QList<QNetworkCookie> &canvasCookies, const std::optional<QString> &csrfToken)
{
    // The cookie's value becomes the token, even when a CSRF token is also present.
    if (const auto cookie = sessionCookie(canvasCookies))
        return {QString::fromUtf8(cookie->value()), Source::SessionCookie, QString::fromUtf8(cookie->name())};
    // An empty CSRF string still gets here and becomes the token.
    if (csrfToken)
        return {*csrfToken, Source::CsrfToken, {}};
    // With neither a session cookie nor a CSRF token, the marker stands in for a token.
    return {CanvasAuthManager::cookieOnlyMarker, Source::CookieOnly, {}};
}

QString csrfScript()
{
    // The function is invoked at once, so the script's completion value is the token or null.
    return QStringLiteral(R"JS((function() {
    var meta = document.querySelector('meta[name="csrf-token"]');
    if (meta) {
        var content = meta.getAttribute('content');
        return content === null ? null : content;
    }
    if (typeof ENV !== 'undefined' && ENV && ENV.CSRF_TOKEN) {
        return ENV.CSRF_TOKEN;
    }
    return null;
})())JS");
}

} // namespace SignInToken
