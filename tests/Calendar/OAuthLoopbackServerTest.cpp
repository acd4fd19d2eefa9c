// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/OAuthLoopbackServer.h"
#include "support/HangTimeout.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString state = QStringLiteral("expected-state-123");

// Sends raw bytes to the listener and returns everything it answered before closing.
QCoro::Task<QByteArray> exchange(quint16 port, QByteArray request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    co_await qCoro(socket).waitForConnected(std::chrono::seconds(2));
    socket.write(request);
    co_await qCoro(socket).waitForDisconnected(std::chrono::seconds(3));
    co_return socket.readAll();
}

QByteArray get(const QString &target)
{
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

QByteArray bodyOf(const QByteArray &reply)
{
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

class OAuthLoopbackServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start([this](const OAuthLoopbackServer::Result &result) { results.push_back(result); });
        ASSERT_GT(server.port(), 0);
    }

    QByteArray send(const QByteArray &request) { return QCoro::waitFor(exchange(server.port(), request)); }

    OAuthLoopbackServer server{state};
    std::vector<OAuthLoopbackServer::Result> results;
};

} // namespace

TEST_F(OAuthLoopbackServerTest, KnowsItsPortAtOnceAndListensOnLoopback)
{
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(server.redirectUri(), QStringLiteral("http://127.0.0.1:%1/oauth2callback").arg(server.port()));
    server.stop();
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(results.empty()) << "stopping must not complete";
}

TEST_F(OAuthLoopbackServerTest, DeliversTheCodeOnceAndStillAnswersLaterRedirects)
{
    const QByteArray first = send(get("/oauth2callback?code=4%2F0Abc%2Bdef&scope=email&state=" + state));
    EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(bodyOf(first).contains("Connected!"));
    EXPECT_TRUE(bodyOf(first).contains("Authorization successful!"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(*results[0], QStringLiteral("4/0Abc+def"));

    const QByteArray second = send(get("/oauth2callback?code=other&state=" + state));
    EXPECT_TRUE(second.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(results.size(), 1u) << "a second redirect completed again";
}

TEST_F(OAuthLoopbackServerTest, RequestsThatAreNotThisSignInsRedirectGetA404AndDoNotComplete)
{
    const std::vector<QByteArray> strangers = {
        get("/oauth2callback?code=abc&state=wrong-state"),
        get("/oauth2callback?code=abc"),
        get("/favicon.ico"),
        get("/elsewhere?code=abc&state=" + state),
        "POST /oauth2callback?code=abc&state=" + state.toUtf8() + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "\r\n\r\n",
        "GET\r\n\r\n",
        QByteArray("\xff\xfe\r\n\r\n"),
    };
    for (const QByteArray &request : strangers) {
        const QByteArray reply = send(request);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 404 Not Found\r\n")) << request.toStdString();
    }
    EXPECT_TRUE(results.empty());

    send(get("/oauth2callback?code=real&state=" + state));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value_or(QString()), QStringLiteral("real"));
}

TEST_F(OAuthLoopbackServerTest, ProviderErrorIsEscapedInThePageAndCompletesWithoutCode)
{
    const QByteArray reply = send(
        get("/oauth2callback?error=access_denied&error_description=%3Cscript%3Ealert(1)%3C%2Fscript%3E&code=x&state="
            + state));
    const QByteArray body = bodyOf(reply);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(body.contains("access_denied: &lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(body.contains("<script>"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].has_value()) << "an error redirect carrying a code must not succeed";
    EXPECT_EQ(results[0].error().kind, OAuthLoopbackError::Kind::NoCode);
    EXPECT_EQ(results[0].error().description(), QStringLiteral("No authorization code received: access_denied"));
}

TEST_F(OAuthLoopbackServerTest, RedirectWithoutCodeCompletesWithMissingCode)
{
    const QByteArray reply = send(get("/oauth2callback?state=" + state));
    EXPECT_TRUE(bodyOf(reply).contains("No authorization code received"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].has_value());
    EXPECT_EQ(results[0].error().description(),
              QStringLiteral("No authorization code received: missing code parameter"));
}

TEST_F(OAuthLoopbackServerTest, ConcurrentRedirectsCompleteExactlyOnce)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket->waitForConnected(hangTimeoutMs));
        sockets.push_back(std::move(socket));
    }
    for (int i = 0; i < 8; ++i)
        sockets[i]->write(get(QStringLiteral("/oauth2callback?code=c%1&state=%2").arg(i).arg(state)));
    for (auto &socket : sockets)
        QCoro::waitFor(qCoro(*socket).waitForDisconnected(std::chrono::seconds(3)));
    for (auto &socket : sockets)
        EXPECT_TRUE(socket->readAll().startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(results.size(), 1u);
}

TEST(OAuthLoopbackPage, ContentLengthCountsUtf8Bytes)
{
    const QByteArray response = OAuthLoopbackServer::htmlResponse(false, QStringLiteral("Zugriff verweigert – ä"));
    const qsizetype split = response.indexOf("\r\n\r\n");
    const QByteArray page = response.mid(split + 4);
    EXPECT_TRUE(response.left(split).contains("Content-Length: " + QByteArray::number(page.size())));
    EXPECT_TRUE(response.contains("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_EQ(page.count('\n'), 11);
}
