// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIService.h"

#include "Canvas/CanvasPagination.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/Log.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QSet>

VEMPARISTO_LOG_CATEGORY(lcCanvasAPI, "com.vemparisto.canvas", "API")

namespace {

const QString webSessionMode = QStringLiteral("web_session");
const QString cookieOnlyMarker = QStringLiteral("COOKIE_AUTH");

bool isHttpAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

QByteArray encodeQueryPart(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// The network session answered, but not with HTTP (no status and no transport error).
bool isNotHttpReply(const HttpResponse &response)
{
    return response.status < 0 && response.error == QNetworkReply::NoError && !response.timedOut
        && !response.tooLarge;
}

CanvasTransportError transportErrorOf(const HttpResponse &response)
{
    return CanvasTransportError{response.error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError
                                                                        : response.error,
                                response.errorString, response.timedOut};
}

// Addresses that only make sense inside this machine or network. Files linked from Canvas data
// are fetched from them only when they are the configured school itself.
bool isInternalHost(const QString &host)
{
    if (NetworkSession::isLoopbackHost(host))
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        return (ip >> 24) == 10 || (ip >> 20) == (172u << 4 | 1u) || (ip >> 16) == (192u << 8 | 168u)
            || (ip >> 24) == 0;
    }
    return false;
}

} // namespace

CanvasAPIService::CanvasAPIService(std::shared_ptr<CanvasAuthManager> authManager, QString baseURL)
    : authManager(std::move(authManager))
    , baseURL(std::move(baseURL))
{
}

std::expected<QUrl, CanvasAPIError> CanvasAPIService::formURL(const QString &baseURL, const QString &path,
                                                              const CanvasQueryItems &queryItems)
{
    QUrl url(baseURL + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !isHttpAddress(url))
        return std::unexpected(CanvasAPIError::invalidURL());
    if (!queryItems.isEmpty()) {
        QByteArray query;
        for (const auto &[name, value] : queryItems) {
            if (!query.isEmpty())
                query += '&';
            query += encodeQueryPart(name);
            if (value)
                query += '=' + encodeQueryPart(*value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        if (!url.isValid())
            return std::unexpected(CanvasAPIError::invalidURL());
    }
    return url;
}

std::optional<std::pair<QByteArray, QByteArray>> CanvasAPIService::authorizationHeader() const
{
    const auto mode = KeychainHelper::read(authManager->authModeKey);
    const auto stored = KeychainHelper::read(authManager->accessTokenKey);
    const bool usable = stored && !stored->isEmpty() && *stored != cookieOnlyMarker;

    if (mode != webSessionMode) {
        if (const auto token = authManager->validAccessToken())
            return std::pair(QByteArray("Authorization"), QByteArray("Bearer ") + token->toUtf8());
    }
    if (usable)
        return std::pair(QByteArray("X-CSRF-Token"), stored->toUtf8());
    return std::nullopt;
}

QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::makeURL(QString path, CanvasQueryItems queryItems,
                                                                  QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    const auto url = formURL(baseURL, path, queryItems);
    if (!url)
        co_return std::unexpected(CanvasFailure(url.error()));
    co_return co_await performRequest(*url, std::move(method));
}

QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::request(QString path, CanvasQueryItems queryItems,
                                                                  QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    co_return co_await makeURL(std::move(path), std::move(queryItems), std::move(method));
}

QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::performRequest(QUrl url, QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();

    // A launch-time profile check that could not reach Canvas (offline, 5xx) is repeated before
    // the next request, so an expired session is noticed as soon as Canvas answers again.
    if (authManager && authManager->isRecheckPending())
        co_await authManager->recheckIfPending();

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Credentials headers never follow a redirect to another origin: the network session drops them.
    if (const auto header = authorizationHeader())
        request.setRawHeader(header->first, header->second);

    HttpRequestOptions options;
    options.method = method;
    options.timeout = requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    if (response.status < 0) {
        if (isNotHttpReply(response))
            co_return std::unexpected(CanvasFailure(CanvasAPIError::invalidResponse()));
        co_return std::unexpected(CanvasFailure(transportErrorOf(response)));
    }

    const int status = response.status;
    if ((status >= 200 && status <= 299) || status == 304)
        co_return response;
    if (status == 401)
        qCInfo(lcCanvasAPI).noquote() << "❌ [API] 401 Unauthorized —" << Log::redactUrl(url);
    co_return std::unexpected(CanvasFailure(CanvasAPIError::fromStatus(status)));
}

QCoro::Task<CanvasResult<CanvasDownload>> CanvasAPIService::downloadFile(QString urlString, qint64 maxBytes)
{
    const QUrl url(urlString, QUrl::StrictMode);
    if (urlString.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty() || !isHttpAddress(url))
        co_return std::unexpected(CanvasFailure(CanvasAPIError::invalidURL()));
    if (isInternalHost(url.host())) {
        const QUrl school(AppConfigStore::currentBaseURL());
        if (url.host().compare(school.host(), Qt::CaseInsensitive) != 0)
            co_return std::unexpected(CanvasFailure(CanvasAPIError::invalidURL()));
    }

    // Canvas download addresses carry a "verifier" in their query: log without it.
    qCInfo(lcCanvasAPI).noquote() << "⬇️ [API] Downloading file from" << Log::redactUrl(url);

    // No Accept, no token header: the jar's cookies for each hop are the only credentials.
    QNetworkRequest request(url);
    HttpRequestOptions options;
    options.timeout = downloadTimeout;
    options.maxBytes = maxBytes;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    // A reply that is not HTTP counts as status -1.
    if (response.tooLarge || response.timedOut || (response.status < 0 && !isNotHttpReply(response)))
        co_return std::unexpected(CanvasFailure(transportErrorOf(response)));

    const int status = response.status;
    if (status >= 200 && status <= 299) {
        qCInfo(lcCanvasAPI).noquote() << QStringLiteral("⬇️ [API] Downloaded %1 bytes").arg(response.body.size());
        co_return CanvasDownload{response.body};
    }
    qCCritical(lcCanvasAPI).noquote() << QStringLiteral("❌ [API] File download failed with status %1").arg(status);
    co_return std::unexpected(CanvasFailure(CanvasAPIError::serverError(status)));
}

std::expected<std::optional<QUrl>, CanvasPaginationError> CanvasAPIService::parseNextLink(const HttpResponse &response)
{
    return CanvasPagination::parseNextLink(response);
}

std::expected<nlohmann::json, CanvasDecodeError> parseCanvasJson(const QByteArray &body)
{
    auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::unexpected(CanvasDecodeError{QString(), QStringLiteral("the reply is not valid JSON")});
    return json;
}

QCoro::Task<CanvasResult<void>> CanvasAPIService::walkPages(QString path, CanvasQueryItems queryItems,
                                                            QByteArray method, PageConsumer consumePage)
{
    const auto keepAlive = weak_from_this().lock();

    auto reply = co_await makeURL(path, queryItems, method);
    if (!reply)
        co_return std::unexpected(reply.error());

    // Pages are followed only on the school's own origin, never twice, and not for ever.
    const QUrl school(baseURL);
    QSet<QUrl> fetched;
    if (const auto first = formURL(baseURL, path, queryItems))
        fetched.insert(*first);
    if (reply->finalUrl.isValid())
        fetched.insert(reply->finalUrl);

    qint64 pageNumber = 1;
    qsizetype itemCount = 0;
    while (true) {
        const auto json = parseCanvasJson(reply->body);
        if (!json)
            co_return std::unexpected(CanvasFailure(json.error()));
        const auto accumulated = consumePage(*json);
        if (!accumulated)
            co_return std::unexpected(CanvasFailure(accumulated.error()));
        itemCount = *accumulated;

        const auto next = parseNextLink(*reply);
        if (!next)
            co_return std::unexpected(CanvasFailure(next.error()));
        if (!next->has_value())
            break;
        const QUrl nextUrl = **next;
        if (!NetworkSession::sameOrigin(nextUrl, school))
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::foreignNextLink));
        if (fetched.contains(nextUrl))
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::repeatedNextLink));
        if (pageNumber >= maxPages)
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::tooManyPages));
        fetched.insert(nextUrl);

        ++pageNumber;
        qCInfo(lcCanvasAPI).noquote()
            << QStringLiteral("📡 [API] Paginating page %1 — %2").arg(pageNumber).arg(Log::redactUrl(nextUrl));
        reply = co_await performRequest(nextUrl, "GET");
        if (!reply)
            co_return std::unexpected(reply.error());
    }

    if (pageNumber > 1)
        qCInfo(lcCanvasAPI).noquote()
            << QStringLiteral("📡 [API] Pagination complete — %1 pages, %2 items total").arg(pageNumber).arg(itemCount);
    co_return CanvasResult<void>();
}
