#include "Platform/NetworkSession.h"

#include <QHostAddress>

namespace {
std::unique_ptr<NetworkSession> &sharedSlot()
{
    static std::unique_ptr<NetworkSession> session;
    return session;
}
} // namespace

void SessionCookieJar::replaceAllCookies(const QList<QNetworkCookie> &cookies)
{
    setAllCookies(cookies);
    Q_EMIT cookiesChanged();
}

void SessionCookieJar::clear()
{
    replaceAllCookies({});
}

bool SessionCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    const bool changed = QNetworkCookieJar::insertCookie(cookie);
    if (changed)
        Q_EMIT cookiesChanged();
    return changed;
}

bool SessionCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    const bool changed = QNetworkCookieJar::updateCookie(cookie);
    if (changed)
        Q_EMIT cookiesChanged();
    return changed;
}

bool SessionCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const bool changed = QNetworkCookieJar::deleteCookie(cookie);
    if (changed)
        Q_EMIT cookiesChanged();
    return changed;
}

bool SessionCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    if (changed)
        Q_EMIT cookiesChanged();
    return changed;
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

NetworkSession &NetworkSession::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<NetworkSession>();
    return *slot;
}

void NetworkSession::setSharedForTesting(std::unique_ptr<NetworkSession> session)
{
    sharedSlot() = std::move(session);
}

NetworkSession::NetworkSession(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_jar(new SessionCookieJar(this))
{
    m_manager->setCookieJar(m_jar);
    m_jar->setParent(this);
}

QCoro::Task<HttpResponse> NetworkSession::send(QNetworkRequest, HttpRequestOptions)
{
    co_return HttpResponse{}; // replaced by the real client
}

bool NetworkSession::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address(host.startsWith(QLatin1Char('[')) ? host.mid(1, host.size() - 2) : host);
    return !address.isNull() && address.isLoopback();
}

bool NetworkSession::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
