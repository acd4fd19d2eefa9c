// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/NetworkSession.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>
#include <vector>

VEMPARISTO_LOG_CATEGORY(lcNetwork, "com.vemparisto.platform", "Network")

namespace {
// What the reply's signal handlers collect during one hop. Shared with the handlers so that a
// late signal never touches the coroutine's frame.
struct HopState
{
    QByteArray body;
    qint64 maxBytes = -1;
    std::optional<qint64> declaredLength; // Content-Length, read once as the headers come
    bool finished = false;
    bool timedOut = false;
    bool tooLarge = false;
};

// Deletes the hop's reply when the hop is done with, whichever way the coroutine leaves.
class ReplyReleaser
{
public:
    explicit ReplyReleaser(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~ReplyReleaser()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    ReplyReleaser(const ReplyReleaser &) = delete;
    ReplyReleaser &operator=(const ReplyReleaser &) = delete;

private:
    QPointer<QNetworkReply> m_reply;
};

QNetworkReply *startRequest(QNetworkAccessManager &manager, const QNetworkRequest &request,
                            const QByteArray &method, const QByteArray &body)
{
    if (method == "GET" && body.isEmpty())
        return manager.get(request);
    if (method == "HEAD" && body.isEmpty())
        return manager.head(request);
    if (method == "POST")
        return manager.post(request, body);
    if (method == "PUT")
        return manager.put(request, body);
    if (method == "DELETE" && body.isEmpty())
        return manager.deleteResource(request);
    return manager.sendCustomRequest(request, method, body);
}

// A declared length is the peer's word only: reserving is bounded so a lying header costs little.
constexpr qint64 kMaxReservedBody = 256LL * 1024 * 1024;

// Reads what the reply holds straight into the end of the body, without a temporary array.
void appendAvailable(QNetworkReply &reply, QByteArray &body)
{
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype start = body.size();
    body.resize(start + available);
    const qint64 read = reply.read(body.data() + start, available);
    body.resize(start + std::max<qint64>(read, 0));
}

void watchHop(QNetworkReply *reply, const std::shared_ptr<HopState> &state)
{
    // Body bytes are taken as they stream in, so the size cap stops a large body early.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] {
        if (state->finished || state->timedOut || state->tooLarge)
            return;
        appendAvailable(*reply, state->body);
        if (state->maxBytes >= 0 && state->body.size() > state->maxBytes) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    // The declared length: one above the cap needs no streaming to know, and sizing the buffer
    // once from it keeps a large body from being copied again at every growth step on the main
    // thread. Qt drops the header of a body it decompresses.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state] {
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        state->declaredLength = ok && length >= 0 ? std::optional(length) : std::nullopt;
        if (state->finished || state->timedOut || state->tooLarge || !state->declaredLength)
            return;
        if (state->maxBytes >= 0 && length > state->maxBytes) {
            state->tooLarge = true;
            reply->abort();
        } else if (length > 0 && length <= kMaxReservedBody) {
            state->body.reserve(length);
        }
    });
}

// The body length a reply declared, where a body was due: none for HEAD, 1xx, 204 and 304, whose
// Content-Length describes another reply.
std::optional<qint64> declaredBodyLength(const HopState &state, const QByteArray &method, int status)
{
    if (method == "HEAD" || status < 200 || status == 204 || status == 304)
        return std::nullopt;
    return state.declaredLength;
}

// Qt reports a 4xx/5xx status as one of these errors; the reply itself is complete.
bool isErrorFromHttpStatus(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return status >= 400;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return status == 407;
    default:
        return false;
    }
}

HttpResponse failure(const QUrl &url, QNetworkReply::NetworkError error, const QString &message)
{
    HttpResponse response;
    response.finalUrl = url;
    response.error = error;
    response.errorString = message;
    return response;
}

bool isHttpScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void removeBodyHeaders(QNetworkRequest &request)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    for (const char *name : {"Content-Encoding", "Content-Language", "Content-Location"})
        request.setRawHeader(name, QByteArray());
}
} // namespace

// MARK: - Waiting for a reply

namespace {
// One send waiting for its reply: resumed exactly once, by the reply or by the session's end.
struct WaitingHop
{
    std::coroutine_handle<> awaiting;
    QPointer<QNetworkReply> reply;
    bool queued = false;  // the reply is done; the resumption waits in the event queue
    bool resumed = false;
};
} // namespace

// The sends now waiting, shared with the replies' signal handlers and the sends' frames, so that
// either may outlive the session without touching it.
struct NetworkSession::WaitingSends
{
    bool closed = false;
    std::vector<std::shared_ptr<WaitingHop>> hops;
};

// Resumes the awaiting coroutine once the reply has finished, or was destroyed together with its
// manager. The resumption is queued, so the coroutine never runs inside the reply's own signal
// (where it might delete the session, and with it the reply, under Qt's feet). The session's end
// resumes it directly (see endWaitingSends).
class NetworkSession::ReplyFinished
{
public:
    ReplyFinished(QNetworkReply *reply, std::shared_ptr<WaitingSends> waiting)
        : m_reply(reply)
        , m_waiting(std::move(waiting))
    {
    }
    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished() || m_waiting->closed; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto hop = std::make_shared<WaitingHop>(WaitingHop{awaiting, m_reply, false});
        m_waiting->hops.push_back(hop);
        // The hop stays listed until it has really resumed: a resumption still queued when the
        // session ends (or the application, whose queue then never runs again) is done there.
        auto resume = [hop, waiting = m_waiting] {
            if (std::exchange(hop->queued, true) || hop->resumed)
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [hop, waiting] {
                    if (std::exchange(hop->resumed, true))
                        return;
                    std::erase(waiting->hops, hop);
                    hop->awaiting.resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(m_reply, &QNetworkReply::finished, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<WaitingSends> m_waiting;
};

void NetworkSession::endWaitingSends()
{
    m_waiting->closed = true;
    const auto hops = std::exchange(m_waiting->hops, {});
    // Marked first, so that the replies' own signals during the abort resume nothing.
    for (const auto &hop : hops)
        hop->resumed = true;
    for (const auto &hop : hops) {
        if (hop->reply)
            hop->reply->abort();
    }
    // Directly: no event loop may run again (the application object is going).
    for (const auto &hop : hops)
        hop->awaiting.resume();
}

// MARK: - Cookie jar

void SessionCookieJar::beginChange()
{
    ++m_changeDepth;
}

void SessionCookieJar::endChange(bool changed)
{
    m_pendingChange = m_pendingChange || changed;
    if (--m_changeDepth == 0 && std::exchange(m_pendingChange, false))
        Q_EMIT cookiesChanged();
}

void SessionCookieJar::replaceAllCookies(const QList<QNetworkCookie> &cookies)
{
    beginChange();
    const bool changed = QNetworkCookieJar::allCookies() != cookies;
    setAllCookies(cookies);
    endChange(changed);
}

void SessionCookieJar::clear()
{
    replaceAllCookies({});
}

bool SessionCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // A cookie sent again unchanged (Canvas re-sends its session cookie on many replies) keeps its
    // place and is no change.
    const QList<QNetworkCookie> current = QNetworkCookieJar::allCookies();
    const bool expired = !cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc();
    if (!expired && current.contains(cookie))
        return true;
    beginChange();
    const bool inserted = QNetworkCookieJar::insertCookie(cookie);
    endChange(inserted);
    return inserted;
}

bool SessionCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    beginChange();
    const bool updated = QNetworkCookieJar::updateCookie(cookie);
    endChange(updated);
    return updated;
}

bool SessionCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    beginChange();
    const bool deleted = QNetworkCookieJar::deleteCookie(cookie);
    endChange(deleted);
    return deleted;
}

bool SessionCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    beginChange();
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    endChange(false); // the inserts and deletes underneath have noted their own changes
    return added;
}

// MARK: - Response

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// MARK: - Session

std::unique_ptr<NetworkSession> &NetworkSession::sharedSlot()
{
    static std::unique_ptr<NetworkSession> session;
    // The shared session outlives the application object. Its waiting sends end with the
    // application, while the services awaiting them still exist and no event loop runs again.
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine([] {
            if (const auto &shared = sharedSlot())
                shared->endWaitingSends();
        });
        return true;
    }();
    Q_UNUSED(endsWithTheApplication);
    return session;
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
    , m_waiting(std::make_shared<WaitingSends>())
{
    m_manager->setCookieJar(m_jar);
    m_jar->setParent(this);
    // Redirects are followed in `send`, one hop at a time.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkSession::~NetworkSession()
{
    endWaitingSends();
}

QCoro::Task<HttpResponse> NetworkSession::send(QNetworkRequest request, HttpRequestOptions options)
{
    const QUrl original = request.url();
    if (QThread::currentThread() != thread()) {
        qCWarning(lcNetwork).noquote() << "❌ [Network] Request sent from another thread refused:"
                                       << Log::redactUrl(original);
        co_return failure(original, QNetworkReply::OperationNotImplementedError,
                          QStringLiteral("The request was sent from the wrong thread."));
    }

    if (m_waiting->closed) {
        co_return failure(original, QNetworkReply::OperationCanceledError,
                          QStringLiteral("The network session was closed."));
    }

    QPointer<NetworkSession> self(this);
    const std::shared_ptr<WaitingSends> waiting = m_waiting;
    QByteArray method = options.method.isEmpty() ? QByteArray("GET") : options.method;
    QByteArray body = options.body;
    const QDeadlineTimer deadline = options.timeout.count() > 0 ? QDeadlineTimer(options.timeout)
                                                                : QDeadlineTimer(QDeadlineTimer::Forever);
    int redirectsFollowed = 0;

    for (;;) {
        const QUrl url = request.url();
        if (!url.isValid() || !isHttpScheme(url))
            co_return failure(url, QNetworkReply::ProtocolUnknownError,
                              QStringLiteral("The address is not an http(s) address."));
        if (deadline.hasExpired()) {
            HttpResponse response = failure(url, QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
            response.timedOut = true;
            co_return response;
        }

        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = startRequest(*m_manager, request, method, body);
        ReplyReleaser release(reply);
        QPointer<QNetworkReply> alive(reply);
        auto state = std::make_shared<HopState>();
        state->maxBytes = options.maxBytes;
        watchHop(reply, state);
        if (options.maxBytes >= 0) {
            // Qt reads on its own thread; a bounded buffer makes it wait for us, so an oversized
            // body is stopped after little more than the cap instead of arriving whole meanwhile.
            reply->setReadBufferSize(std::clamp<qint64>(options.maxBytes + 1, 16 * 1024, 1024 * 1024));
        }
        if (options.abandonWith) {
            connect(options.abandonWith, &QObject::destroyed, reply, [reply, state] {
                if (!state->finished && !state->tooLarge)
                    reply->abort();
            });
        }
        if (!deadline.isForever()) {
            auto *timer = new QTimer(reply);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, reply, [reply, state] {
                if (state->finished || state->tooLarge)
                    return;
                state->timedOut = true;
                reply->abort();
            });
            timer->start(std::max<qint64>(0, deadline.remainingTime()));
        }

        co_await ReplyFinished(reply, waiting);

        if (waiting->closed || !self || !alive) {
            co_return failure(url, QNetworkReply::OperationCanceledError,
                              QStringLiteral("The network session was closed."));
        }
        state->finished = true;

        if (state->timedOut) {
            qCInfo(lcNetwork).noquote() << "⏱️ [Network]" << method << Log::redactUrl(url) << "timed out";
            HttpResponse response = failure(url, QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
            response.timedOut = true;
            co_return response;
        }
        if (state->tooLarge) {
            qCInfo(lcNetwork).noquote() << "📦 [Network]" << method << Log::redactUrl(url)
                                        << "stopped: reply larger than" << options.maxBytes << "bytes";
            HttpResponse response = failure(url, QNetworkReply::OperationCanceledError,
                                            QStringLiteral("The reply was larger than allowed."));
            response.tooLarge = true;
            co_return response;
        }

        appendAvailable(*reply, state->body);
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;

        HttpResponse response;
        response.finalUrl = url;
        response.error = reply->error();
        response.errorString = response.error == QNetworkReply::NoError ? QString() : reply->errorString();
        const bool complete = status >= 0
            && (response.error == QNetworkReply::NoError || isErrorFromHttpStatus(response.error, status));
        if (!complete) {
            // No reply, or one cut short: a transport failure, whatever status line came first.
            if (response.error == QNetworkReply::NoError) {
                response.error = QNetworkReply::ProtocolFailure;
                response.errorString = QStringLiteral("The reply was not an HTTP reply.");
            }
            qCInfo(lcNetwork).noquote() << "❌ [Network]" << method << Log::redactUrl(url) << "failed:"
                                        << response.error;
            co_return response;
        }
        // Qt now and then reports a connection that closed mid-body as a complete reply (no error,
        // a body short of its declared length): it is cut short all the same, in Qt's words for it.
        if (const auto declared = declaredBodyLength(*state, method, status); declared && state->body.size() < *declared) {
            response.error = QNetworkReply::RemoteHostClosedError;
            response.errorString = QStringLiteral("Connection closed");
            qCInfo(lcNetwork).noquote() << "❌ [Network]" << method << Log::redactUrl(url) << "cut short:"
                                        << state->body.size() << "of" << *declared << "bytes";
            co_return response;
        }
        response.status = status;
        response.headers = reply->rawHeaderPairs();
        response.body = std::move(state->body);
        qCDebug(lcNetwork).noquote() << "🌐 [Network]" << method << Log::redactUrl(url) << "→" << status;

        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirectStatus(status) || location.isEmpty())
            co_return response;

        if (redirectsFollowed >= options.maxRedirects) {
            qCWarning(lcNetwork).noquote() << "❌ [Network] Too many redirects from" << Log::redactUrl(original);
            co_return failure(url, QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects."));
        }
        auto hop = redirectHop(url, status, location, method);
        if (hop && options.redirectAllowed && !options.redirectAllowed(hop->url))
            hop = std::unexpected(QNetworkReply::ContentAccessDenied);
        if (!hop) {
            qCWarning(lcNetwork).noquote() << "❌ [Network] Redirect refused from" << Log::redactUrl(url);
            co_return failure(url, hop.error(),
                              hop.error() == QNetworkReply::InsecureRedirectError
                                  ? QStringLiteral("A redirect from https to http was refused.")
                                  : QStringLiteral("The redirect address is not usable."));
        }

        // Credentials go to the request's own origin only; once dropped they stay dropped, so a
        // foreign hop cannot send them back to an address of its choosing.
        if (!sameOrigin(original, hop->url)) {
            request.setRawHeader("Authorization", QByteArray());
            request.setRawHeader("X-CSRF-Token", QByteArray());
        }
        if (hop->dropsBody) {
            body.clear();
            removeBodyHeaders(request);
        }
        method = hop->method;
        request.setUrl(hop->url);
        ++redirectsFollowed;
    }
}

bool NetworkSession::isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<NetworkSession::RedirectHop, QNetworkReply::NetworkError>
NetworkSession::redirectHop(const QUrl &current, int status, const QByteArray &location, const QByteArray &method)
{
    const QUrl target = QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode);
    if (!target.isValid())
        return std::unexpected(QNetworkReply::ProtocolFailure);
    QUrl next = current.resolved(target);
    if (!isHttpScheme(next))
        return std::unexpected(QNetworkReply::ProtocolUnknownError);
    if (!next.isValid() || next.host().isEmpty())
        return std::unexpected(QNetworkReply::ProtocolFailure);
    if (current.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
        return std::unexpected(QNetworkReply::InsecureRedirectError);

    RedirectHop hop;
    hop.url = next;
    hop.method = method;
    const bool safeMethod = method == "GET" || method == "HEAD";
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && !safeMethod)) {
        hop.method = "GET";
        hop.dropsBody = true;
    }
    return hop;
}

bool NetworkSession::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address(host.startsWith(QLatin1Char('[')) ? host.mid(1, host.size() - 2) : host);
    return !address.isNull() && address.isLoopback();
}

bool NetworkSession::mayCarryCredentials(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

bool NetworkSession::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
