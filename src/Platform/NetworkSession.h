#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>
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
    void cookiesChanged();
};

// One HTTP reply as the callers see it, after redirects.
struct HttpResponse
{
    int status = -1;                          // HTTP status; -1 when the reply was not HTTP
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QUrl finalUrl;                            // the address that answered (after redirects)
    QNetworkReply::NetworkError error = QNetworkReply::NoError; // transport failure, if any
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
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    qint64 maxBytes = -1;     // cap on the body, checked while streaming; -1 = none
    int maxRedirects = 10;
};

// The application's one HTTP client: the shared QNetworkAccessManager and the shared cookie jar.
// Lives on the main thread; `send` is awaited from coroutines there.
//
// Redirects are followed here, hop by hop, so that the jar attaches each hop's cookies and the
// credentials headers ("Authorization", "X-CSRF-Token") are dropped when a hop leaves the
// request's origin (scheme, host, port). An https → http downgrade is refused.
class NetworkSession : public QObject
{
    Q_OBJECT
public:
    static NetworkSession &shared();
    static void setSharedForTesting(std::unique_ptr<NetworkSession> session);

    explicit NetworkSession(QObject *parent = nullptr);

    QNetworkAccessManager &manager() { return *m_manager; }
    SessionCookieJar &cookieJar() { return *m_jar; }

    QCoro::Task<HttpResponse> send(QNetworkRequest request, HttpRequestOptions options = {});

    // True for 127.0.0.0/8, ::1 and "localhost": the hosts to which credentials may travel over
    // plain http.
    static bool isLoopbackHost(const QString &host);
    static bool sameOrigin(const QUrl &a, const QUrl &b);

private:
    QNetworkAccessManager *m_manager;
    SessionCookieJar *m_jar;
};
