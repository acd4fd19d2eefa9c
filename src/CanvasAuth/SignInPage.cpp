// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/SignInPage.h"

#include <array>

namespace SignInPage {

std::optional<QUrl> loginAddress(const QString &canvasURL)
{
    // Plain text join: a trailing "/" of the school address doubles the slash, which servers accept.
    const QUrl address(canvasURL + QStringLiteral("/login"), QUrl::StrictMode);
    // An empty address gives just "/login", which has no scheme or host and yields none. Strict
    // parsing also rejects malformed text.
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
        return std::nullopt;
    return address;
}

bool isSignInPath(const QString &path)
{
    // These are substring matches, so "/login" also matches "/login/ldap". "/cas/" and "/auth/"
    // need the trailing slash.
    static const std::array<QString, 6> markers = {
        QStringLiteral("/login"), QStringLiteral("/saml"),           QStringLiteral("/cas/"),
        QStringLiteral("/logout"), QStringLiteral("/openid_connect"), QStringLiteral("/auth/"),
    };
    for (const QString &marker : markers) {
        if (path.contains(marker, Qt::CaseSensitive))
            return true;
    }
    return false;
}

Kind classify(const QUrl &page, const QString &canvasURL)
{
    const QString pageHost = page.host(QUrl::FullyDecoded);
    const QUrl school(canvasURL);
    // An invalid or hostless school address gives an empty host. Every page is then
    // `SingleSignOn`, and no session is ever captured.
    const QString canvasHost = school.isValid() ? school.host(QUrl::FullyDecoded) : QString();
    const bool onCanvas = !canvasHost.isEmpty() && pageHost == canvasHost;
    if (!onCanvas)
        return Kind::SingleSignOn;
    // On the school's host, any path without a sign-in marker counts as signed in.
    return isSignInPath(page.path(QUrl::FullyDecoded)) ? Kind::SignInStep : Kind::SignedIn;
}

} // namespace SignInPage
