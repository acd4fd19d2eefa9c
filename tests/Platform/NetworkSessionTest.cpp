// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "LocalHttpServer.h"

#include "Platform/NetworkSession.h"
#include "support/HangTimeout.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

std::string headerOrDash(const httplib::Request &request, const char *name)
{
    return request.has_header(name) ? request.get_header_value(name) : std::string("-");
}

// Hands back one stored reply for any address, whatever length its headers declare. Qt hands a
// reply served from it over as complete, with no error: the very reply it now and then makes of a
// connection that closed mid-body.
class StoredReplyCache : public QAbstractNetworkCache
{
public:
    int status = 200;
    QList<QNetworkCacheMetaData::RawHeader> headers;
    QByteArray body;

    QNetworkCacheMetaData metaData(const QUrl &url) override
    {
        QNetworkCacheMetaData stored;
        stored.setUrl(url);
        stored.setRawHeaders(headers);
        stored.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, status}});
        return stored;
    }
    QIODevice *data(const QUrl &) override
    {
        auto *device = new QBuffer;
        device->setData(body);
        device->open(QIODevice::ReadOnly);
        return device;
    }
    void updateMetaData(const QNetworkCacheMetaData &) override {}
    bool remove(const QUrl &) override { return false; }
    qint64 cacheSize() const override { return 0; }
    QIODevice *prepare(const QNetworkCacheMetaData &) override { return nullptr; }
    void insert(QIODevice *) override {}
    void clear() override {}
};

class NetworkSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto &s = server.server;
        s.Get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Test", "yes");
            res.set_content("hello", "text/plain");
        });
        const auto echo = [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.method + "|" + headerOrDash(req, "Content-Type") + "|" + req.body, "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status == 401)
                res.set_header("WWW-Authenticate", "Bearer realm=\"canvas-lms\"");
            res.set_content("body-of-" + std::string(req.matches[1]), "application/json");
        });
        s.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            ++m_slowHits;
            std::unique_lock lock(m_releaseMutex);
            // Answers only once the test has ended (or after a hang's limit).
            m_releaseCondition.wait_for(lock, std::chrono::milliseconds(hangTimeoutMs), [this] { return m_released; });
            res.set_content("late", "text/plain");
        });
        s.Get("/delayed-hop", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(150ms);
            res.set_redirect("/delayed-end", 302);
        });
        s.Get("/delayed-end", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(150ms);
            res.set_content("end", "text/plain");
        });
        s.Get("/large-streamed", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink &sink) {
                                                 const std::string chunk(64 * 1024, 'x');
                                                 if (m_streamedBytes >= largeStreamTotal)
                                                     sink.done();
                                                 else if (!sink.write(chunk.data(), chunk.size()))
                                                     return false;
                                                 else
                                                     m_streamedBytes += chunk.size();
                                                 return true;
                                             });
        });
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'y'), "application/octet-stream");
        });
        s.Get("/cut-short", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink &sink) {
                sink.write("0123456789", 10);
                return false; // the server gives up mid-body
            });
        });
        // Cookies on every hop of a chain: r1 → (relative) r2 → (absolute) r3.
        s.Get("/r1", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Set-Cookie", "first=1; Path=/");
            res.status = 302;
            res.set_header("Location", "r2");
        });
        s.Get("/r2", [this](const httplib::Request &req, httplib::Response &res) {
            m_cookieSeenAtSecondHop = headerOrDash(req, "Cookie");
            res.set_header("Set-Cookie", "second=2; Path=/");
            res.status = 303;
            res.set_header("Location", server.origin().toStdString() + "/r3");
        });
        s.Get("/r3", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(headerOrDash(req, "Cookie"), "text/plain");
        });
        s.Post(R"(/to-echo/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "/echo");
        });
        s.Put(R"(/to-echo/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "/echo");
        });
        const auto credentials = [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(headerOrDash(req, "Authorization") + "|" + headerOrDash(req, "X-CSRF-Token"),
                            "text/plain");
        };
        s.Get("/credentials", credentials);
        s.Get("/same-origin-hop", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/credentials", 302);
        });
        s.Get("/other-origin-hop", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(other.origin().toStdString() + "/credentials", 302);
        });
        s.Get("/other-origin-and-back", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(other.origin().toStdString() + "/back", 307);
        });
        s.Get("/loop", [this](const httplib::Request &, httplib::Response &res) {
            ++m_loopHits;
            res.set_redirect("/loop", 302);
        });

        other.server.Get("/credentials", credentials);
        other.server.Get("/back", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(server.origin().toStdString() + "/credentials", 302);
        });

        ASSERT_TRUE(server.start());
        ASSERT_TRUE(other.start());
    }

    void TearDown() override
    {
        {
            std::lock_guard lock(m_releaseMutex);
            m_released = true;
        }
        m_releaseCondition.notify_all();
    }

    HttpResponse send(const QUrl &url, HttpRequestOptions options = {},
                      const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return QCoro::waitFor(session.send(request, options));
    }

    static constexpr size_t largeStreamTotal = 32 * 1024 * 1024;

    LocalHttpServer server;
    LocalHttpServer other; // a second origin: same host, another port
    NetworkSession session;

    std::mutex m_releaseMutex;
    std::condition_variable m_releaseCondition;
    bool m_released = false;
    std::atomic<size_t> m_streamedBytes = 0;
    std::atomic<int> m_loopHits = 0;
    std::atomic<int> m_slowHits = 0;
    std::string m_cookieSeenAtSecondHop;
};

TEST_F(NetworkSessionTest, GetAndPostReturnStatusBodyAndHeaders)
{
    const HttpResponse got = send(server.url(QStringLiteral("/hello")));
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.isTransportFailure());
    EXPECT_EQ(got.body, "hello");
    EXPECT_EQ(got.header("x-test"), QByteArray("yes"));
    EXPECT_EQ(got.finalUrl, server.url(QStringLiteral("/hello")));

    HttpRequestOptions post;
    post.method = "POST";
    post.body = R"({"a":1})";
    const HttpResponse posted = send(server.url(QStringLiteral("/echo")), post,
                                     {{"Content-Type", "application/json"}});
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, R"(POST|application/json|{"a":1})");
}

TEST_F(NetworkSessionTest, HttpErrorStatusesAreRepliesWithTheirBody)
{
    for (int status : {400, 401, 403, 404, 429, 500, 503}) {
        SCOPED_TRACE(status);
        const HttpResponse got = send(server.url(QStringLiteral("/status/%1").arg(status)));
        EXPECT_EQ(got.status, status);
        EXPECT_FALSE(got.isTransportFailure());
        EXPECT_FALSE(got.timedOut);
        EXPECT_EQ(got.body, QByteArray("body-of-") + QByteArray::number(status));
    }
}

TEST_F(NetworkSessionTest, TransportFailuresHaveNoStatus)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    const HttpResponse refused = send(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    EXPECT_TRUE(refused.isTransportFailure());
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);

    // A status line followed by a body that stops short is no complete reply.
    const HttpResponse cut = send(server.url(QStringLiteral("/cut-short")));
    EXPECT_TRUE(cut.isTransportFailure());
    EXPECT_EQ(cut.status, -1);
    EXPECT_EQ(cut.error, QNetworkReply::RemoteHostClosedError);

    // Only http(s): the shared client never reads local files.
    const HttpResponse file = send(QUrl(QStringLiteral("file:///etc/hostname")));
    EXPECT_TRUE(file.isTransportFailure());
    EXPECT_TRUE(file.body.isEmpty());
    EXPECT_EQ(file.error, QNetworkReply::ProtocolUnknownError);
}

// Whichever way Qt reports it, a body shorter than the length its reply declared is cut short:
// for the AI's answers, the course files and the school's API alike.
TEST_F(NetworkSessionTest, ABodyShorterThanItsDeclaredLengthIsCutShort)
{
    auto *cache = new StoredReplyCache;
    session.manager().setCache(cache);
    const struct
    {
        const char *what;
        int status;
        const char *declared; // Content-Length; none when null
        qsizetype bodyBytes;
        bool cutShort;
    } cases[] = {
        {"half the answer", 200, "1024", 512, true},
        {"nothing of the answer", 200, "1024", 0, true},
        {"an error reply cut short", 404, "1024", 100, true},
        {"the whole answer", 200, "512", 512, false},
        {"no length declared", 200, nullptr, 512, false},
        {"no body due", 204, "1024", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cache->status = c.status;
        cache->headers = {{"Content-Type", "application/json"}};
        if (c.declared)
            cache->headers.append(QNetworkCacheMetaData::RawHeader("Content-Length", c.declared));
        cache->body = QByteArray(c.bodyBytes, 'a');
        QNetworkRequest request(server.url(QStringLiteral("/hello")));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
        const HttpResponse got = QCoro::waitFor(session.send(request));
        if (c.cutShort) {
            EXPECT_TRUE(got.isTransportFailure());
            EXPECT_EQ(got.status, -1);
            EXPECT_EQ(got.error, QNetworkReply::RemoteHostClosedError);
            EXPECT_TRUE(got.body.isEmpty());
        } else {
            EXPECT_FALSE(got.isTransportFailure()) << got.errorString.toStdString();
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.body, cache->body); // the stored reply, not the server's
        }
    }
}

// A HEAD reply declares the length of the body a GET would bring, and brings none.
TEST_F(NetworkSessionTest, AHeadReplyIsCompleteWithoutTheBodyItsLengthDescribes)
{
    HttpRequestOptions head;
    head.method = "HEAD";
    const HttpResponse got = send(server.url(QStringLiteral("/bytes/1000")), head);
    EXPECT_FALSE(got.isTransportFailure()) << got.errorString.toStdString();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("content-length"), QByteArray("1000"));
    EXPECT_TRUE(got.body.isEmpty());
}

TEST_F(NetworkSessionTest, TimeOutAbortsTheExchange)
{
    HttpRequestOptions options;
    options.timeout = 200ms;
    // The server answers only once the test has ended: the send returns through its time-out.
    // Whether the request got to the server first is up to the scheduler (a starved client may
    // not have written it in 200 ms), so only the single attempt is checked.
    const HttpResponse got = send(server.url(QStringLiteral("/slow")), options);
    EXPECT_LE(m_slowHits.load(), 1);
    EXPECT_TRUE(got.timedOut);
    EXPECT_TRUE(got.isTransportFailure());
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(got.error == QNetworkReply::TimeoutError || got.error == QNetworkReply::OperationCanceledError);
}

TEST_F(NetworkSessionTest, TimeOutCoversAllRedirectHops)
{
    // Each hop alone fits in the time-out; both together do not.
    HttpRequestOptions options;
    options.timeout = 200ms;
    const HttpResponse got = send(server.url(QStringLiteral("/delayed-hop")), options);
    EXPECT_TRUE(got.timedOut);
    EXPECT_EQ(got.status, -1);
}

TEST_F(NetworkSessionTest, SizeCapStopsTheBodyWhileStreaming)
{
    HttpRequestOptions options;
    options.maxBytes = 256 * 1024;
    const HttpResponse streamed = send(server.url(QStringLiteral("/large-streamed")), options);
    EXPECT_TRUE(streamed.tooLarge);
    EXPECT_TRUE(streamed.isTransportFailure());
    EXPECT_EQ(streamed.status, -1);
    EXPECT_LT(m_streamedBytes.load(), largeStreamTotal); // the transfer stopped early

    struct Case
    {
        int bodySize;
        qint64 cap;
        bool tooLarge;
    };
    for (const Case &c : {Case{1000, 1000, false}, Case{1000, 999, true}, Case{0, 0, false},
                          Case{300 * 1024, 100 * 1024, true}}) {
        SCOPED_TRACE(testing::Message() << c.bodySize << " bytes, cap " << c.cap);
        options.maxBytes = c.cap;
        const HttpResponse got = send(server.url(QStringLiteral("/bytes/%1").arg(c.bodySize)), options);
        EXPECT_EQ(got.tooLarge, c.tooLarge);
        EXPECT_EQ(got.isTransportFailure(), c.tooLarge);
        if (!c.tooLarge) {
            EXPECT_EQ(got.body.size(), c.bodySize);
        }
    }
}

TEST_F(NetworkSessionTest, RedirectChainCarriesCookiesSetOnEachHop)
{
    QSignalSpy jarChanges(&session.cookieJar(), &SessionCookieJar::cookiesChanged);
    const HttpResponse got = send(server.url(QStringLiteral("/r1")));

    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.finalUrl, server.url(QStringLiteral("/r3")));
    EXPECT_EQ(m_cookieSeenAtSecondHop, "first=1");
    EXPECT_TRUE(got.body.contains("first=1")) << got.body.toStdString();
    EXPECT_TRUE(got.body.contains("second=2")) << got.body.toStdString();
    EXPECT_EQ(session.cookieJar().cookiesForUrl(server.url(QStringLiteral("/"))).size(), 2);
    EXPECT_GE(jarChanges.count(), 2);
}

TEST_F(NetworkSessionTest, RedirectsRewriteTheMethodAsBrowsersDo)
{
    struct Case
    {
        QByteArray method;
        int status;
        QByteArray expectedBody;
    };
    const QList<Case> cases = {
        {"POST", 302, "GET|-|"},
        {"POST", 303, "GET|-|"},
        {"POST", 307, "POST|text/plain|payload"},
        {"PUT", 308, "PUT|text/plain|payload"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method.toStdString() << " " << c.status);
        HttpRequestOptions options;
        options.method = c.method;
        options.body = "payload";
        const HttpResponse got = send(server.url(QStringLiteral("/to-echo/%1").arg(c.status)), options,
                                      {{"Content-Type", "text/plain"}});
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, c.expectedBody);
    }
}

TEST_F(NetworkSessionTest, CredentialsStayWithTheRequestsOrigin)
{
    const QList<std::pair<QByteArray, QByteArray>> credentials = {{"Authorization", "Bearer secret"},
                                                                   {"X-CSRF-Token", "csrf"}};
    struct Case
    {
        const char *path;
        QByteArray expectedBody;
    };
    for (const Case &c : {Case{"/same-origin-hop", "Bearer secret|csrf"}, Case{"/other-origin-hop", "-|-"},
                          // Back at the first origin after a foreign hop, they stay dropped.
                          Case{"/other-origin-and-back", "-|-"}}) {
        SCOPED_TRACE(c.path);
        const HttpResponse got = send(server.url(QString::fromLatin1(c.path)), {}, credentials);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, c.expectedBody);
    }
}

TEST_F(NetworkSessionTest, RedirectLoopEndsAsFailureAfterTheLimit)
{
    HttpRequestOptions options;
    options.maxRedirects = 3;
    const HttpResponse got = send(server.url(QStringLiteral("/loop")), options);
    EXPECT_TRUE(got.isTransportFailure());
    EXPECT_EQ(got.status, -1);
    EXPECT_EQ(got.error, QNetworkReply::TooManyRedirectsError);
    EXPECT_EQ(m_loopHits.load(), 4); // the first request and three followed hops
}

TEST_F(NetworkSessionTest, ARedirectTheCallerRefusesIsNotFollowed)
{
    QList<QUrl> asked;
    HttpRequestOptions options;
    options.redirectAllowed = [&asked](const QUrl &hop) {
        asked.append(hop);
        return !hop.path().endsWith(QLatin1String("/r3"));
    };
    const HttpResponse got = send(server.url(QStringLiteral("/r1")), options);
    EXPECT_TRUE(got.isTransportFailure());
    EXPECT_EQ(got.status, -1);
    EXPECT_EQ(got.error, QNetworkReply::ContentAccessDenied);
    EXPECT_EQ(asked, (QList<QUrl>{server.url(QStringLiteral("/r2")), server.url(QStringLiteral("/r3"))}));
}

// Sends once and, after a failure, once more, as a caller with a retry does.
QCoro::Task<void> sendAndRetryOnce(NetworkSession &session, QUrl url, QList<HttpResponse> &answers)
{
    // Options by name: GCC 12 destroys a default-argument temporary of a co_await twice.
    const HttpRequestOptions options;
    const HttpResponse first = co_await session.send(QNetworkRequest(url), options);
    answers.append(first);
    if (!first.isTransportFailure())
        co_return;
    const HttpResponse second = co_await session.send(QNetworkRequest(url), options);
    answers.append(second);
}

TEST_F(NetworkSessionTest, ASessionThatGoesEndsItsWaitingSendsAsFailures)
{
    auto closing = std::make_unique<NetworkSession>();
    QList<HttpResponse> firstCaller;
    QList<HttpResponse> secondCaller;
    const QUrl neverAnswered = server.url(QStringLiteral("/slow"));
    const QCoro::Task<void> first = sendAndRetryOnce(*closing, neverAnswered, firstCaller);
    const QCoro::Task<void> second = sendAndRetryOnce(*closing, neverAnswered, secondCaller);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_slowHits.load() == 2; }, hangTimeoutMs));

    closing.reset();

    // Both callers have run to their end before any event loop runs again (none may, at exit), and
    // the retry on the closed session failed at once instead of waiting.
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    for (const QList<HttpResponse> &answers : {firstCaller, secondCaller}) {
        ASSERT_EQ(answers.size(), 2);
        for (const HttpResponse &answer : answers) {
            EXPECT_TRUE(answer.isTransportFailure());
            EXPECT_EQ(answer.status, -1);
            EXPECT_EQ(answer.error, QNetworkReply::OperationCanceledError);
            EXPECT_FALSE(answer.timedOut);
        }
    }
    EXPECT_EQ(m_slowHits.load(), 2);
}

TEST(RedirectHopTest, DecidesTheNextAddressAndMethod)
{
    const QUrl current(QStringLiteral("https://school.example/api/v1/files/1?x=1"));
    struct Case
    {
        int status;
        QByteArray location;
        QByteArray method;
        QString url;
        QByteArray nextMethod;
        bool dropsBody;
    };
    const QList<Case> cases = {
        {302, "/login", "GET", "https://school.example/login", "GET", false},
        {301, "download", "GET", "https://school.example/api/v1/files/download", "GET", false},
        {302, "../users", "GET", "https://school.example/api/v1/users", "GET", false},
        {302, "//cdn.example/f", "GET", "https://cdn.example/f", "GET", false},
        {307, "https://sso.example/a?b=c", "POST", "https://sso.example/a?b=c", "POST", false},
        {308, "/x", "PUT", "https://school.example/x", "PUT", false},
        {301, "/x", "POST", "https://school.example/x", "GET", true},
        {302, "/x", "DELETE", "https://school.example/x", "GET", true},
        {303, "/x", "PUT", "https://school.example/x", "GET", true},
        {303, "/x", "HEAD", "https://school.example/x", "HEAD", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.location.toStdString());
        auto hop = NetworkSession::redirectHop(current, c.status, c.location, c.method);
        ASSERT_TRUE(hop.has_value());
        EXPECT_EQ(hop->url, QUrl(c.url));
        EXPECT_EQ(hop->method, c.nextMethod);
        EXPECT_EQ(hop->dropsBody, c.dropsBody);
    }
}

TEST(RedirectHopTest, RefusesDowngradesAndOtherSchemes)
{
    const QUrl secure(QStringLiteral("https://school.example/a"));
    EXPECT_EQ(NetworkSession::redirectHop(secure, 302, "http://school.example/b", "GET").error(),
              QNetworkReply::InsecureRedirectError);
    EXPECT_EQ(NetworkSession::redirectHop(secure, 302, "file:///etc/passwd", "GET").error(),
              QNetworkReply::ProtocolUnknownError);
    EXPECT_EQ(NetworkSession::redirectHop(secure, 302, "http://[::1", "GET").error(),
              QNetworkReply::ProtocolFailure);

    // Upgrades and plain http chains are fine.
    const QUrl plain(QStringLiteral("http://127.0.0.1:8080/a"));
    EXPECT_TRUE(NetworkSession::redirectHop(plain, 302, "https://school.example/b", "GET").has_value());
    EXPECT_TRUE(NetworkSession::redirectHop(plain, 302, "/b", "GET").has_value());

    EXPECT_TRUE(NetworkSession::isRedirectStatus(307));
    EXPECT_FALSE(NetworkSession::isRedirectStatus(304));
    EXPECT_FALSE(NetworkSession::isRedirectStatus(300));
}

TEST(OriginTest, SameOriginComparesSchemeHostAndEffectivePort)
{
    auto same = [](const char *a, const char *b) {
        return NetworkSession::sameOrigin(QUrl(QString::fromLatin1(a)), QUrl(QString::fromLatin1(b)));
    };
    EXPECT_TRUE(same("https://school.example/a", "https://School.Example:443/b?c"));
    EXPECT_TRUE(same("http://127.0.0.1:8080/a", "http://127.0.0.1:8080/z"));
    EXPECT_FALSE(same("http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a"));
    EXPECT_FALSE(same("http://127.0.0.1:8080/a", "http://127.0.0.2:8080/a"));
    EXPECT_FALSE(same("https://school.example/a", "http://school.example/a"));
    EXPECT_FALSE(same("https://school.example/a", "https://sso.school.example/a"));

    for (const char *host : {"127.0.0.1", "127.3.2.1", "::1", "[::1]", "localhost", "LOCALHOST"})
        EXPECT_TRUE(NetworkSession::isLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char *host : {"10.0.0.1", "school.example", "localhost.example", "", "128.0.0.1"})
        EXPECT_FALSE(NetworkSession::isLoopbackHost(QString::fromLatin1(host))) << host;

    // Where credentials may go: https anywhere, plain http only to this machine.
    for (const char *url : {"https://school.example/v1", "HTTPS://school.example", "http://127.0.0.1:8080/v1",
                            "http://localhost/x", "http://[::1]:9/"})
        EXPECT_TRUE(NetworkSession::mayCarryCredentials(QUrl(QString::fromLatin1(url)))) << url;
    for (const char *url : {"http://school.example/v1", "http://10.0.0.1/", "ftp://127.0.0.1/", "file:///etc/passwd",
                            "https:///no-host", "", "not an address"})
        EXPECT_FALSE(NetworkSession::mayCarryCredentials(QUrl(QString::fromLatin1(url)))) << url;
}

TEST(SessionCookieJarTest, ReportsEachChangeOfContentOnce)
{
    SessionCookieJar jar;
    QSignalSpy changes(&jar, &SessionCookieJar::cookiesChanged);
    const QUrl school(QStringLiteral("https://school.example/"));
    const auto parse = [](const char *header) { return QNetworkCookie::parseCookies(header); };

    EXPECT_TRUE(jar.setCookiesFromUrl(parse("a=1; Path=/") + parse("b=2; Path=/"), school));
    EXPECT_EQ(changes.count(), 1);

    jar.setCookiesFromUrl(parse("a=1; Path=/"), school); // sent again unchanged
    EXPECT_EQ(changes.count(), 1);

    jar.setCookiesFromUrl(parse("a=3; Path=/"), school);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(jar.cookiesForUrl(school).size(), 2);

    // An expired cookie is a deletion.
    jar.setCookiesFromUrl(parse("b=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"), school);
    EXPECT_EQ(changes.count(), 3);
    ASSERT_EQ(jar.cookiesForUrl(school).size(), 1);
    EXPECT_EQ(jar.cookiesForUrl(school).first().value(), "3");

    jar.replaceAllCookies(jar.allCookies());
    EXPECT_EQ(changes.count(), 3);
    jar.clear();
    EXPECT_EQ(changes.count(), 4);
    EXPECT_TRUE(jar.allCookies().isEmpty());
}

} // namespace
