// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasCookies.h"

#include "Config/AppConfigStore.h"

#include <QUrl>

namespace CanvasCookies {

QString currentSchoolHost()
{
    const QUrl address(AppConfigStore::currentBaseURL(), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative())
        return {};
    return address.host();
}

bool domainMatches(const QString &cookieDomain, const QString &host)
{
    if (host.isEmpty())
        return false;
    QString domain = cookieDomain.toLower();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    const QString wanted = host.toLower();
    if (domain.isEmpty())
        return false;
    return domain == wanted || domain.endsWith(QLatin1Char('.') + wanted);
}

bool isCanvasCookie(const QNetworkCookie &cookie, const QString &schoolHost)
{
    return domainMatches(cookie.domain(), schoolHost) || domainMatches(cookie.domain(), hostingDomainSuffix);
}

bool isCanvasCookie(const QNetworkCookie &cookie)
{
    return isCanvasCookie(cookie, currentSchoolHost());
}

QList<QNetworkCookie> filter(const QList<QNetworkCookie> &cookies)
{
    const QString host = currentSchoolHost();
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie &cookie : cookies)
        if (isCanvasCookie(cookie, host))
            kept.append(cookie);
    return kept;
}

} // namespace CanvasCookies
