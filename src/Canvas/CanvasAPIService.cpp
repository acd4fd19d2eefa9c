// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIService.h"

#include "Canvas/CanvasPagination.h"
#include "Canvas/CanvasRefusal.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/Log.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

// The logging category used by every Canvas request in this file and in the endpoint operations.
VEMPARISTO_LOG_CATEGORY(lcCanvasAPI, "com.vemparisto.canvas", "API")

namespace {

const QString webSessionMode = QStringLiteral("web_session");
// A stored token equal to this marker means cookie sign-in only; it is never sent as a header.
const QString cookieOnlyMarker = QStringLiteral("COOKIE_AUTH");
const QString authModeEntry = QStringLiteral("canvas_auth_mode");
const QString accessTokenEntry = QStringLiteral("canvas_access_token");

using namespace std::chrono;

// Canvas's own words go to the log, but an address in them would not belong there.
QString withoutEmailAddresses(QString text)
{
    // A run of non-space characters with an "@" and a dot after it is replaced by "<e-mail>".
    // Built once, as the expression is static.
    static const QRegularExpression address(QStringLiteral(R"([^\s@<>"']+@[^\s@<>"']+\.[^\s@<>"']+)"));
    return text.replace(address, QStringLiteral("<e-mail>"));
}

bool isHttpAddress(const QUrl &url)
{
    // Only web addresses are accepted; file:, data: and other schemes are refused by the callers.
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

QByteArray encodeQueryPart(const QString &text)
{
    // toPercentEncoding leaves only unreserved characters, so "include[]" is sent as
    // "include%5B%5D".
    return QUrl::toPercentEncoding(text);
}

// The network session answered, but not with HTTP (no status and no transport error).
bool isNotHttpReply(const HttpResponse &response)
{
    // A status below 0 with no error code, timeout or size cut-off means something answered that
    // was not HTTP.
    return response.status < 0 && response.error == QNetworkReply::NoError && !response.timedOut
        && !response.tooLarge;
}

CanvasTransportError transportErrorOf(const HttpResponse &response)
{
    // A timeout or size cut-off can arrive with NoError; UnknownNetworkError is put in its place
    // so the failure always carries a real code.
    return CanvasTransportError{response.error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError
                                                                        : response.error,
                                response.errorString, response.timedOut};
}

// Addresses that only make sense inside this machine or network. Files linked from Canvas data
// are fetched from them only when they are the configured school itself.
bool isInternalHost(const QString &host)
{
    // Loopback names and addresses count first; a name that is not an address literal is otherwise
    // not internal.
    if (NetworkSession::isLoopbackHost(host))
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    // Qt's link-local, unique-local and site-local checks cover the IPv6 ranges and IPv4
    // 169.254/16.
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

// throttle reads this->baseURL because the parameter has already been moved into the member.
CanvasAPIService::CanvasAPIService(CanvasAuthManager *authManager, QString baseURL)
    : authManager(authManager)
    , baseURL(std::move(baseURL))
    , throttle(CanvasThrottle::forSchool(this->baseURL))
{
}

// Only the raw pointer is passed on; this constructor does not keep the shared_ptr.
CanvasAPIService::CanvasAPIService(const std::shared_ptr<CanvasAuthManager> &authManager, QString baseURL)
    : CanvasAPIService(authManager.get(), std::move(baseURL))
{
}

CanvasFailure CanvasAPIService::sessionEnded()
{
    // Reported as a cancellation, not a timeout, so callers can tell it apart from a network
    // failure.
    return CanvasTransportError{QNetworkReply::OperationCanceledError,
                                QStringLiteral("The Canvas session ended before the request was sent."), false};
}

std::expected<QUrl, CanvasAPIError> CanvasAPIService::formURL(const QString &baseURL, const QString &path,
                                                              const CanvasQueryItems &queryItems)
{
    // Base and path are joined as text: a base ending in "/" and a path starting with "/" give
    // "//".
    QUrl url(baseURL + path, QUrl::StrictMode);
    // Relative, hostless or non-web results are refused before any request is made.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !isHttpAddress(url))
        return std::unexpected(CanvasAPIError::invalidURL());
    if (!queryItems.isEmpty()) {
        QByteArray query;
        // A name with no value is sent bare, without "=", so ("a", nothing) and ("b","c") give
        // "a&b=c".
        for (const auto &[name, value] : queryItems) {
            if (!query.isEmpty())
                query += '&';
            query += encodeQueryPart(name);
            if (value)
                query += '=' + encodeQueryPart(*value);
        }
        // The query is already percent-encoded ASCII; StrictMode rejects it if it still does not
        // parse.
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        if (!url.isValid())
            return std::unexpected(CanvasAPIError::invalidURL());
    }
    return url;
}

std::optional<std::pair<QByteArray, QByteArray>> CanvasAPIService::authorizationHeader() const
{
    // A manager that has been destroyed yields no header rather than a dangling dereference.
    const QPointer<CanvasAuthManager> manager = authManager;
    if (!manager)
        return std::nullopt;
    return authorizationHeader(*manager);
}

std::optional<std::pair<QByteArray, QByteArray>> CanvasAPIService::authorizationHeader(const CanvasAuthManager &manager)
{
    // Both keychain entries are read on every call, so a change of sign-in mode takes effect on
    // the next request.
    const auto mode = KeychainHelper::read(authModeEntry);
    const auto stored = KeychainHelper::read(accessTokenEntry);
    const bool usable = stored && !stored->isEmpty() && *stored != cookieOnlyMarker;

    // Outside web-session mode a valid bearer token wins. Without one, the code falls through to
    // the stored CSRF token below.
    if (mode != webSessionMode) {
        if (const auto token = manager.validAccessToken())
            return std::pair(QByteArray("Authorization"), QByteArray("Bearer ") + token->toUtf8());
    }
    // Web sessions rely on cookies; the stored token is sent only as a CSRF header, never as a
    // bearer.
    if (usable)
        return std::pair(QByteArray("X-CSRF-Token"), stored->toUtf8());
    return std::nullopt;
}

QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::makeURL(QString path, CanvasQueryItems queryItems,
                                                                  QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    // An address that cannot be formed fails as invalidURL without touching the network.
    const auto url = formURL(baseURL, path, queryItems);
    if (!url)
        co_return std::unexpected(CanvasFailure(url.error()));
    co_return co_await performRequest(*url, std::move(method));
}

// The public entry point; it adds nothing to makeURL beyond holding the service alive.
QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::request(QString path, CanvasQueryItems queryItems,
                                                                  QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    co_return co_await makeURL(std::move(path), std::move(queryItems), std::move(method));
}

QCoro::Task<CanvasResult<HttpResponse>> CanvasAPIService::performRequest(QUrl url, QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    // Watched, never owned: the window that owns the manager may close while this runs.
    QPointer<CanvasAuthManager> manager = authManager;
    // Every later co_await is followed by the same check, since the manager can vanish while
    // suspended.
    if (!manager)
        co_return std::unexpected(sessionEnded());

    // A launch-time profile check that could not reach Canvas (offline, 5xx) is repeated before
    // the next request, so an expired session is noticed as soon as Canvas answers again.
    if (manager->isRecheckPending()) {
        // The recheck may end the session, which is why the manager is checked again right after
        // it.
        co_await manager->recheckIfPending();
        if (!manager)
            co_return std::unexpected(sessionEnded());
    }

    const CanvasThrottle::Policy policy = throttle->policy();
    // attempts counts sends, waited sums retry delays for the throttle's give-up rule, and renewed
    // allows one token renewal per call.
    int attempts = 0;
    milliseconds waited{0};
    bool renewed = false;
    while (true) {
        // Keep within the school's budget: a low one refills a little before the next request.
        // Asked again after each wait, as requests that went meanwhile hold reservations of their
        // own. (A retry has waited already.)
        if (milliseconds pacing = attempts == 0 ? throttle->pacingDelay() : milliseconds(0); pacing > milliseconds(0)) {
            // The wait loop re-asks pacingDelay after each pause and leaves only once no wait
            // remains.
            throttle->notePacedRequest();
            const CanvasThrottle::WaitScope waiting(*throttle);
            do {
                qCInfo(lcCanvasAPI).noquote()
                    << QStringLiteral("🐢 [API] Request budget running low — waiting %1 ms").arg(pacing.count());
                throttle->notePacingWait(pacing);
                co_await CanvasThrottle::pause(pacing);
                if (!manager)
                    co_return std::unexpected(sessionEnded());
                pacing = throttle->pacingDelay();
            } while (pacing > milliseconds(0));
        }

        // The request and its credentials are rebuilt on every pass, so a renewed token is picked
        // up after `continue`.
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        // Credentials headers never follow a redirect to another origin: the network session drops them.
        const auto header = authorizationHeader(*manager);
        if (header)
            request.setRawHeader(header->first, header->second);
        // Only a request that carried a bearer token may try a renewal; a CSRF-token request never
        // does.
        const bool sentBearer = header && header->first == "Authorization";

        HttpRequestOptions options;
        options.method = method;
        options.timeout = requestTimeout;
        // Requests go through the school's throttle, not the shared session directly, so its
        // budget sees each one.
        const HttpResponse response = co_await throttle->send(request, options);
        ++attempts;
        if (!manager)
            co_return std::unexpected(sessionEnded());

        if (response.status < 0) {
            // A reply that is not HTTP is reported as an invalid response, not a transport
            // failure.
            if (isNotHttpReply(response))
                co_return std::unexpected(CanvasFailure(CanvasAPIError::invalidResponse()));
            co_return std::unexpected(CanvasFailure(transportErrorOf(response)));
        }

        const int status = response.status;
        // 304 counts as success along with every 2xx; the body is handed back as it came.
        if ((status >= 200 && status <= 299) || status == 304)
            co_return response;

        // CanvasRefusal turns the status and body into a meaning, an error and any Retry-After.
        const CanvasRefusal refusal = CanvasRefusal::read(response);
        switch (refusal.meaning) {
        case CanvasRefusal::Meaning::throttled: {
            throttle->noteThrottled(response);
            // The throttle decides from attempts so far, total waited and Retry-After. Having no
            // delay ends the call with rateLimited.
            const auto delay = throttle->retryDelay(attempts, waited, refusal.retryAfter);
            if (!delay) {
                qCWarning(lcCanvasAPI).noquote()
                    << QStringLiteral("❌ [API] Still throttled after %1 tries — giving up:").arg(attempts)
                    << Log::redactUrl(url);
                co_return std::unexpected(CanvasFailure(CanvasAPIError::rateLimited()));
            }
            qCInfo(lcCanvasAPI).noquote() << QStringLiteral("⏳ [API] Canvas is throttling requests — trying again in "
                                                            "%1 ms (try %2 of %3)")
                                                 .arg(delay->count())
                                                 .arg(attempts + 1)
                                                 .arg(policy.maxAttempts);
            // The delay is added before the pause so the next retryDelay call sees the full time
            // spent.
            waited += *delay;
            throttle->noteRetry(*delay);
            {
                const CanvasThrottle::WaitScope waiting(*throttle);
                co_await CanvasThrottle::pause(*delay);
            }
            if (!manager)
                co_return std::unexpected(sessionEnded());
            // The retry skips pacing, because attempts is now above 0, and goes straight to a
            // fresh send.
            continue;
        }
        case CanvasRefusal::Meaning::tokenExpired:
            if (sentBearer && !renewed) {
                renewed = true;
                qCInfo(lcCanvasAPI).noquote() << "🔄 [API] Access token expired — renewing it and asking again";
                // Pass the token this request carried: when another request renewed it meanwhile,
                // the new one is used rather than renewed again.
                const auto renewal = co_await manager->renewExpiredToken(
                    QString::fromUtf8(header->second.mid(int(qstrlen("Bearer ")))));
                if (!manager)
                    co_return std::unexpected(sessionEnded());
                // A renewed token is sent on the next pass. Any other outcome except `unavailable`
                // falls to the refusal below.
                if (renewal == CanvasAuthManager::Renewal::renewed)
                    continue;
                // A renewal that could not run just now is reported as a temporary network
                // failure, not as a lost session.
                if (renewal == CanvasAuthManager::Renewal::unavailable)
                    co_return std::unexpected(CanvasFailure(CanvasTransportError{
                        QNetworkReply::TemporaryNetworkFailureError,
                        QStringLiteral("The Canvas session could not be renewed just now."), false}));
            }
            break;
        case CanvasRefusal::Meaning::sessionGone:
        case CanvasRefusal::Meaning::resourceRefused:
        case CanvasRefusal::Meaning::other:
            break;
        }

        // Only a 401 classed as unauthorized is logged as a lost session; resource refusals are
        // logged on their own line.
        if (status == 401 && refusal.error.kind() == CanvasAPIError::Kind::unauthorized)
            qCInfo(lcCanvasAPI).noquote() << "❌ [API] 401 Unauthorized —" << Log::redactUrl(url);
        else if (refusal.meaning == CanvasRefusal::Meaning::resourceRefused)
            qCInfo(lcCanvasAPI).noquote() << "🚫 [API] 401 Not authorized for this resource (the session stands) —"
                                          << Log::redactUrl(url);
        // Canvas's own words are logged with e-mail addresses masked.
        if (const auto &said = refusal.error.canvasMessage())
            qCInfo(lcCanvasAPI).noquote() << QStringLiteral("ℹ️ [API] Canvas says (%1): %2 —")
                                                 .arg(status)
                                                 .arg(withoutEmailAddresses(*said))
                                          << Log::redactUrl(url);
        // Every refusal that is not retried ends the loop here with the error CanvasRefusal chose.
        co_return std::unexpected(CanvasFailure(refusal.error));
    }
}

QCoro::Task<CanvasResult<CanvasDownload>> CanvasAPIService::downloadFile(QString urlString, qint64 maxBytes)
{
    // StrictMode plus the checks below refuse empty, relative, hostless and non-web addresses.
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
    // Sent on the shared session, outside the school's throttle and without token renewal or
    // retries.
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    // A reply that is not HTTP counts as status -1.
    if (response.tooLarge || response.timedOut || (response.status < 0 && !isNotHttpReply(response)))
        co_return std::unexpected(CanvasFailure(transportErrorOf(response)));

    // Non-HTTP replies reach this point with a negative status and end below as serverError with
    // that status.
    const int status = response.status;
    if (status >= 200 && status <= 299) {
        qCInfo(lcCanvasAPI).noquote() << QStringLiteral("⬇️ [API] Downloaded %1 bytes").arg(response.body.size());
        co_return CanvasDownload{response.body};
    }
    qCCritical(lcCanvasAPI).noquote() << QStringLiteral("❌ [API] File download failed with status %1").arg(status);
    // Every non-2xx answer, 304 included, is a serverError carrying its status.
    co_return std::unexpected(CanvasFailure(CanvasAPIError::serverError(status)));
}

std::expected<std::optional<QUrl>, CanvasPaginationError> CanvasAPIService::parseNextLink(const HttpResponse &response)
{
    return CanvasPagination::parseNextLink(response);
}

std::expected<nlohmann::json, CanvasDecodeError> parseCanvasJson(const QByteArray &body)
{
    // With exceptions off, nlohmann's parser returns a discarded value on bad or empty input
    // instead of throwing.
    auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::unexpected(CanvasDecodeError{QString(), QStringLiteral("the reply is not valid JSON")});
    return json;
}

// The first page is fetched with the given method and each later page with GET. consumePage gets
// each page's JSON in order and returns the running item count.
QCoro::Task<CanvasResult<void>> CanvasAPIService::walkPages(QString path, CanvasQueryItems queryItems,
                                                            QByteArray method, PageConsumer consumePage)
{
    const auto keepAlive = weak_from_this().lock();

    auto reply = co_await makeURL(path, queryItems, method);
    if (!reply)
        co_return std::unexpected(reply.error());

    // Pages are followed only on the school's own origin, never twice, and not for ever.
    const QUrl school(baseURL);
    // The set is seeded with the formed first address and the address the reply finally came from,
    // so a link back to either counts as a repeat.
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
        // A page that consumePage rejects stops the walk with its decode error; later pages are
        // not fetched.
        const auto accumulated = consumePage(*json);
        if (!accumulated)
            co_return std::unexpected(CanvasFailure(accumulated.error()));
        itemCount = *accumulated;

        // A reply with no next link ends the walk; a malformed Link header is an error.
        const auto next = parseNextLink(*reply);
        if (!next)
            co_return std::unexpected(CanvasFailure(next.error()));
        if (!next->has_value())
            break;
        const QUrl nextUrl = **next;
        // A next link to another origin is refused, not followed.
        if (!NetworkSession::sameOrigin(nextUrl, school))
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::foreignNextLink));
        if (fetched.contains(nextUrl))
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::repeatedNextLink));
        // pageNumber is the count of pages already fetched, so at maxPages a further link fails
        // with tooManyPages.
        if (pageNumber >= maxPages)
            co_return std::unexpected(CanvasFailure(CanvasPaginationError::tooManyPages));
        fetched.insert(nextUrl);

        ++pageNumber;
        qCInfo(lcCanvasAPI).noquote()
            << QStringLiteral("📡 [API] Paginating page %1 — %2").arg(pageNumber).arg(Log::redactUrl(nextUrl));
        // A listing ends with its session manager: no further page is asked for.
        if (!authManager)
            co_return std::unexpected(sessionEnded());
        // Later pages go straight to performRequest with the absolute link, keeping pacing,
        // retries and renewal.
        reply = co_await performRequest(nextUrl, "GET");
        if (!reply)
            co_return std::unexpected(reply.error());
    }

    // Only walks of more than one page log a summary.
    if (pageNumber > 1)
        qCInfo(lcCanvasAPI).noquote()
            << QStringLiteral("📡 [API] Pagination complete — %1 pages, %2 items total").arg(pageNumber).arg(itemCount);
    co_return CanvasResult<void>();
}
