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
    co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(hangTimeoutMs));
    socket.write(request);
    co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(hangTimeoutMs));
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
    EXPECT_TRUE(body.contains("Google said: “&lt;script&gt;alert(1)&lt;/script&gt;”.")) << body.toStdString();
    EXPECT_FALSE(body.contains("<script>"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].has_value()) << "an error redirect carrying a code must not succeed";
    EXPECT_EQ(results[0].error().kind, OAuthLoopbackError::Kind::NoCode);
    EXPECT_EQ(results[0].error().detail, QStringLiteral("access_denied"));
}

TEST_F(OAuthLoopbackServerTest, RedirectWithoutCodeCompletesWithMissingCode)
{
    const QString expected = QStringLiteral("Google's answer reached Vemparisto without a sign-in code. Try again.");
    const QByteArray reply = send(get("/oauth2callback?state=" + state));
    EXPECT_TRUE(bodyOf(reply).contains(expected.toHtmlEscaped().toUtf8())) << bodyOf(reply).toStdString();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].has_value());
    EXPECT_EQ(results[0].error().kind, OAuthLoopbackError::Kind::NoCode);
    EXPECT_EQ(results[0].error().description(), expected);
}

// Each error Google can send back to the redirect: the app and the browser's page say in
// sentences what happened and what to do, with Google's own words when it sent some, and never
// show the code alone.
TEST(OAuthLoopbackErrors, EachRedirectErrorSaysWhatHappenedAndWhatToDo)
{
    const QString checkTheClient = QStringLiteral(
        "If it happens again, check the Google client Vemparisto is set up with (VEMPARISTO_GOOGLE_CLIENT_ID).");
    const QString desktopClient = QStringLiteral("Check that VEMPARISTO_GOOGLE_CLIENT_ID names a client for desktop apps.");
    struct Case
    {
        QByteArray query; // after "error="
        QString code;
        QString message;
    };
    const Case cases[] = {
        {"access_denied", QStringLiteral("access_denied"),
         QStringLiteral("You did not allow Vemparisto to use your Google account. To go on, sign in again and allow access.")},
        {"server_error", QStringLiteral("server_error"), QStringLiteral("Google could not finish the sign-in. Try again.")},
        {"temporarily_unavailable", QStringLiteral("temporarily_unavailable"),
         QStringLiteral("Google's sign-in is too busy at the moment. Try again in a few minutes.")},
        {"invalid_request&error_description=Missing%20required%20parameter%3A%20redirect_uri", QStringLiteral("invalid_request"),
         QStringLiteral("Google did not accept Vemparisto's sign-in request. Google said: “Missing required parameter: "
                        "redirect_uri”. Try again. ")
             + checkTheClient},
        {"unauthorized_client", QStringLiteral("unauthorized_client"),
         QStringLiteral("Google does not let Vemparisto's Google client sign in this way. ") + desktopClient},
        {"unsupported_response_type", QStringLiteral("unsupported_response_type"),
         QStringLiteral("Google does not offer the kind of sign-in Vemparisto asked for. ") + desktopClient},
        {"invalid_scope", QStringLiteral("invalid_scope"),
         QStringLiteral("Google did not accept the access Vemparisto asked for. Try again. ") + checkTheClient},
        {"server_error&error_description=Backend%0Aerror%20%20now", QStringLiteral("server_error"),
         QStringLiteral("Google could not finish the sign-in. Google said: “Backend error now”. Try again.")},
        {"interaction_required", QStringLiteral("interaction_required"),
         QStringLiteral("Google needs you to finish signing in in the browser. Sign in again and go through every step "
                        "Google shows.")},
        {"admin_policy_enforced", QStringLiteral("admin_policy_enforced"),
         QStringLiteral("Whoever runs your Google account (your school, for one) does not let it be used with Vemparisto. "
                        "Sign in with another Google account, or ask them to allow Vemparisto.")},
        // A code not known here is never shown: the student could do nothing with it.
        {"consent_withdrawn_elsewhere", QStringLiteral("consent_withdrawn_elsewhere"),
         QStringLiteral("Google stopped the sign-in. Try again.")},
        // Google's own full stop is the sentence's.
        {"access_denied&error_description=The%20user%20denied%20access.", QStringLiteral("access_denied"),
         QStringLiteral("You did not allow Vemparisto to use your Google account. Google said: “The user denied access.” "
                        "To go on, sign in again and allow access.")},
        // The scope lists Google appends are for programs, not for the student.
        {"invalid_scope&error_description=Some%20requested%20scopes%20were%20invalid.%20%7Bvalid%3D%5Bopenid%5D%2C%20"
         "invalid%3D%5Bx%5D%7D",
         QStringLiteral("invalid_scope"),
         QStringLiteral("Google did not accept the access Vemparisto asked for. Google said: “Some requested scopes were "
                        "invalid.” Try again. ")
             + checkTheClient},
        {"invalid_scope&error_description=%7Bvalid%3D%5Bopenid%5D%2C%20invalid%3D%5Bx%5D%7D", QStringLiteral("invalid_scope"),
         QStringLiteral("Google did not accept the access Vemparisto asked for. Try again. ") + checkTheClient},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        std::vector<OAuthLoopbackServer::Result> results;
        OAuthLoopbackServer server{state};
        server.start([&](const OAuthLoopbackServer::Result &result) { results.push_back(result); });
        ASSERT_GT(server.port(), 0);
        const QByteArray reply =
            QCoro::waitFor(exchange(server.port(), get("/oauth2callback?error=" + c.query + "&state=" + state)));
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0].has_value());
        const OAuthLoopbackError &error = results[0].error();
        EXPECT_EQ(error.kind, OAuthLoopbackError::Kind::NoCode);
        EXPECT_EQ(error.detail, c.code);
        EXPECT_EQ(error.description(), c.message);
        EXPECT_TRUE(error.description().endsWith(QLatin1Char('.')));
        EXPECT_TRUE(bodyOf(reply).contains(c.message.toHtmlEscaped().toUtf8())) << bodyOf(reply).toStdString();
    }

    EXPECT_EQ(OAuthLoopbackError::timedOut().description(),
              QStringLiteral("The sign-in was not finished in the browser in time. Try again."));
    EXPECT_EQ(OAuthLoopbackError::cancelled().description(), QStringLiteral("Authentication cancelled."));
    EXPECT_EQ(OAuthLoopbackError::bindFailed().description(), QStringLiteral("Failed to start OAuth callback server."));
    // Google's text is one line of at most 200 characters, even when it sends more.
    const QString longText = OAuthLoopbackError::noCode(QStringLiteral("server_error"), QString(500, QLatin1Char('x'))).description();
    EXPECT_TRUE(longText.contains(QString(199, QLatin1Char('x')) + QStringLiteral("…” Try again."))) << longText.toStdString();
    EXPECT_FALSE(longText.contains(QString(200, QLatin1Char('x'))));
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
        QCoro::waitFor(qCoro(*socket).waitForDisconnected(std::chrono::milliseconds(hangTimeoutMs)));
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
