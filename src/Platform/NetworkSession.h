// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The application's one cookie jar. Cookies are attached per host and per hop by Qt; no code
// sets a "Cookie" header by hand. `cookiesChanged` lets the Canvas session re-archive its
// cookies when Canvas re-issues them.
class SessionCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> allCookies() const { return QNetworkCookieJar::allCookies(); }
    void replaceAllCookies(const QList<QNetworkCookie> &cookies);
    void clear();

    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

Q_SIGNALS:
    // Once per change of the jar's content (a re-sent identical cookie is no change).
    void cookiesChanged();

private:
    void beginChange();
    void endChange(bool changed);

    int m_changeDepth = 0;
    bool m_pendingChange = false;
};

// One HTTP reply as the callers see it, after redirects.
//
// A complete HTTP reply has its status (4xx and 5xx included: those are replies, not transport
// failures, and keep their body; `error` may then carry Qt's name for the status). Everything
// that did not end in a complete reply (no connection, time-out, size cap, a body cut short,
// a refused or endless redirect) has status -1 and `error` set. A body shorter than the
// Content-Length its reply declared is cut short, even where Qt reports no error.
struct HttpResponse
{
    int status = -1;                          // HTTP status; -1 when no complete HTTP reply came
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QUrl finalUrl;                            // the address that answered (after redirects)
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;
    bool tooLarge = false;                    // body exceeded maxBytes; transfer aborted

    bool isTransportFailure() const { return status < 0 || timedOut || tooLarge; }
    std::optional<QByteArray> header(const QByteArray &name) const; // case-insensitive
};

struct HttpRequestOptions
{
    QByteArray method = "GET";
    QByteArray body;
    std::chrono::milliseconds timeout = std::chrono::seconds(60); // whole exchange; <= 0: none
    qint64 maxBytes = -1;     // cap on the body, checked while streaming; -1 = none
    int maxRedirects = 10;
    // Where a redirect may lead, for addresses a page chose; empty: any http(s) hop.
    std::function<bool(const QUrl &)> redirectAllowed;
    // The object whose end gives the request up: the reply in flight is aborted (a transport
    // failure, OperationCanceledError). None: the request runs to its end.
    QPointer<QObject> abandonWith;
};

// The application's one HTTP client: the shared QNetworkAccessManager and the shared cookie jar.
// Lives on the main thread; `send` is awaited from coroutines there.
//
// Redirects are followed here, hop by hop, so that the jar attaches each hop's cookies and the
// credentials headers ("Authorization", "X-CSRF-Token") are dropped when a hop leaves the
// request's origin (scheme, host, port); once dropped they stay dropped. An https → http
// downgrade, more than `maxRedirects` hops and any address that is not http(s) end as transport
// failures. A 3xx without a "Location" is handed back as the reply it is.
//
// A session that goes (and the shared one when the application object goes) aborts the replies
// still awaited: each waiting `send` returns at once with a transport failure (status -1,
// OperationCanceledError) instead of waiting for ever, and later sends on it fail the same way.
class NetworkSession : public QObject
{
    Q_OBJECT
public:
    static NetworkSession &shared();
    static void setSharedForTesting(std::unique_ptr<NetworkSession> session);

    explicit NetworkSession(QObject *parent = nullptr);
    ~NetworkSession() override;

    QNetworkAccessManager &manager() { return *m_manager; }
    SessionCookieJar &cookieJar() { return *m_jar; }

    QCoro::Task<HttpResponse> send(QNetworkRequest request, HttpRequestOptions options);
    // Without options: a plain function, so the default options are never a temporary of the
    // awaiting coroutine (GCC 12 destroys such a temporary twice across the suspension).
    QCoro::Task<HttpResponse> send(QNetworkRequest request) { return send(std::move(request), HttpRequestOptions{}); }

    // True for 127.0.0.0/8, ::1 and "localhost": the hosts to which credentials may travel over
    // plain http.
    static bool isLoopbackHost(const QString &host);
    // Credentials (tokens, keys, reports) travel only over https, or over plain http to this
    // machine: a valid address with a host and one of those two schemes.
    static bool mayCarryCredentials(const QUrl &url);
    static bool sameOrigin(const QUrl &a, const QUrl &b);

    // The next hop of a redirect reply (301, 302, 303, 307, 308 with a "Location", which may be
    // relative to `current`). 303, and 301/302 after anything but GET or HEAD, continue as GET
    // without a body. A hop to another scheme than http(s), an unreadable address or an
    // https → http downgrade is refused with the error to report.
    struct RedirectHop
    {
        QUrl url;
        QByteArray method;
        bool dropsBody = false;
    };
    static bool isRedirectStatus(int status);
    static std::expected<RedirectHop, QNetworkReply::NetworkError>
    redirectHop(const QUrl &current, int status, const QByteArray &location, const QByteArray &method);

private:
    struct WaitingSends;
    class ReplyFinished;
    static std::unique_ptr<NetworkSession> &sharedSlot();
    void endWaitingSends();

    QNetworkAccessManager *m_manager;
    SessionCookieJar *m_jar;
    std::shared_ptr<WaitingSends> m_waiting;
};
