// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudyCookieRules.h"

#include "Platform/NetworkSession.h"

#include <QHostAddress>

namespace {

QString normalizedHost(QString host)
{
    host = host.toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

bool isIPAddress(const QString &host)
{
    return !QHostAddress(host).isNull();
}

} // namespace

namespace StudyCookieRules {

bool domainMatches(const QString &hostText, const QString &domainText)
{
    const QString host = normalizedHost(hostText);
    const QString domain = normalizedHost(domainText);
    if (host.isEmpty() || domain.isEmpty())
        return false;
    if (host == domain)
        return true;
    return !isIPAddress(host) && host.endsWith(QLatin1Char('.') + domain);
}

bool belongsToSchool(const QNetworkCookie &cookie, const QString &schoolHost)
{
    const QString domain = cookie.domain();
    if (domain.isEmpty() || schoolHost.isEmpty())
        return false;
    if (!domain.startsWith(QLatin1Char('.'))) // host-only
        return normalizedHost(domain) == normalizedHost(schoolHost);
    const QString bare = domain.mid(1);
    // A domain cookie for a whole top-level domain ("com") is never honoured.
    if (!bare.contains(QLatin1Char('.')) && normalizedHost(bare) != QLatin1String("localhost"))
        return false;
    return domainMatches(schoolHost, bare);
}

bool mirrorAdded(SessionCookieJar &jar, const QNetworkCookie &cookie, const QString &schoolHost)
{
    if (!belongsToSchool(cookie, schoolHost))
        return false;
    QNetworkCookie copy = cookie;
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    const bool expired = !copy.isSessionCookie() && copy.expirationDate() <= QDateTime::currentDateTimeUtc();
    if (expired)
        return jar.deleteCookie(copy); // an expiry in the past is how a site deletes a cookie
    return jar.insertCookie(copy);
}

bool mirrorRemoved(SessionCookieJar &jar, const QNetworkCookie &cookie, const QString &schoolHost)
{
    if (!belongsToSchool(cookie, schoolHost))
        return false;
    QNetworkCookie copy = cookie;
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    return jar.deleteCookie(copy);
}

} // namespace StudyCookieRules

namespace ContentAddressRules {

namespace {

bool isLocalNetworkAddress(const QHostAddress &address)
{
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address.isNull())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol || address.toIPv4Address()) {
        bool ok = false;
        const quint32 v4 = address.toIPv4Address(&ok);
        if (ok) {
            const auto inRange = [v4](quint32 base, int bits) { return (v4 >> (32 - bits)) == (base >> (32 - bits)); };
            return inRange(0x0A000000, 8) || inRange(0xAC100000, 12) || inRange(0xC0A80000, 16) // private
                || inRange(0x7F000000, 8) || inRange(0xA9FE0000, 16) || inRange(0x00000000, 8)  // loopback, link-local, "this"
                || inRange(0x64400000, 10);                                                     // carrier-grade NAT
        }
    }
    return false;
}

} // namespace

bool mayFetch(const QUrl &url, const QString &schoolHost)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = normalizedHost(url.host());
    if (host.isEmpty())
        return false;
    if (!schoolHost.isEmpty() && host == normalizedHost(schoolHost))
        return true;
    if (NetworkSession::isLoopbackHost(host) || host.endsWith(QLatin1String(".localhost")))
        return false;
    const QHostAddress address(host);
    if (!address.isNull())
        return !isLocalNetworkAddress(address);
    return true; // a name: resolved by the network layer, like the browser's own requests
}

} // namespace ContentAddressRules
