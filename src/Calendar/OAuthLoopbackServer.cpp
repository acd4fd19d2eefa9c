// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/OAuthLoopbackServer.h"

#include "Platform/Log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

VEMPARISTO_LOG_CATEGORY(lcOAuthServer, "com.vemparisto.canvas", "OAuthServer")

namespace {

// The browser's redirect is a short GET; anything longer is not one.
constexpr qsizetype maxRequestBytes = 8192;

QByteArray notFoundResponse()
{
    // The Content-Length of 9 is the byte length of "Not Found", so the header and the body must
    // change together.
    return QByteArrayLiteral("HTTP/1.1 404 Not Found\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n"
                             "Content-Length: 9\r\n"
                             "Connection: close\r\n"
                             "\r\n"
                             "Not Found");
}

} // namespace

OAuthLoopbackServer::OAuthLoopbackServer(QString expectedState, QObject *parent)
    : QObject(parent)
    , m_expectedState(std::move(expectedState))
{
}

OAuthLoopbackServer::~OAuthLoopbackServer()
{
    // Closing here means no listener or waiting socket outlives the object.
    stop();
}

void OAuthLoopbackServer::start(Completion completion)
{
    // The completion is stored first so that a bind failure just below can report through it.
    // stop() then drops an earlier listener and its waiting connections.
    m_completion = std::move(completion);
    stop();
    m_server = new QTcpServer(this);
    // Port 0 lets the system pick a free port on the loopback address. The chosen port is read
    // back afterwards for redirectUri().
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        qCWarning(lcOAuthServer).noquote() << "❌ [OAuthServer] Failed to create listener:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        // A bind failure reaches the completion synchronously, from inside start().
        if (m_completion)
            m_completion(std::unexpected(OAuthLoopbackError::bindFailed()));
        return;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &OAuthLoopbackServer::acceptConnections);
    qCInfo(lcOAuthServer).noquote() << "✅ [OAuthServer] Listening on port" << m_port;
}

void OAuthLoopbackServer::stop()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    // Connections still waiting for their request are dropped; answered ones close themselves.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

bool OAuthLoopbackServer::isListening() const
{
    return m_server && m_server->isListening();
}

QString OAuthLoopbackServer::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(callbackPath);
}

void OAuthLoopbackServer::acceptConnections()
{
    // The loop drains every connection queued so far. Each socket is parented to this object, and
    // its empty buffer entry marks it as still waiting for its request.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void OAuthLoopbackServer::readRequest(QTcpSocket *socket)
{
    // A socket without an entry has already been handled, so later data from it is ignored.
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // The read never takes more than one byte past the limit, so an overlong head shows up as size
    // > maxRequestBytes. For example, a buffer of 8000 bytes reads at most 193 more, reaching
    // 8193.
    it->append(socket->read(maxRequestBytes - it->size() + 1));
    const bool headersComplete = it->contains("\r\n\r\n");
    // Once the head is complete or over the limit, the buffer is handled as it stands, even if
    // truncated.
    if (!headersComplete && it->size() <= maxRequestBytes)
        return; // wait for the rest of the request head
    // The bytes are copied before erase() invalidates the iterator. Erasing also makes any later
    // readyRead a no-op.
    const QByteArray bytes = *it;
    m_buffers.erase(it);
    handleRequest(socket, bytes);
}

void OAuthLoopbackServer::handleRequest(QTcpSocket *socket, const QByteArray &bytes)
{
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    // The request line runs to the first CRLF, or the whole buffer when there is none. Splitting
    // on spaces turns "GET /path?code=…&state=… HTTP/1.1" into method, target and version.
    const QList<QByteArray> requestLine = bytes.left(lineEnd < 0 ? bytes.size() : lineEnd).split(' ');
    const QByteArray method = requestLine.value(0);
    // The origin-form target is prefixed with a host so that it parses as a URL. StrictMode makes
    // a malformed target invalid, which routes it to the 404.
    const QUrl target = QUrl(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(requestLine.value(1)),
                             QUrl::StrictMode);
    // The query carries the authorization code: only the method and path are logged.
    qCInfo(lcOAuthServer).noquote() << "📥 [OAuthServer] Received request:" << QString::fromUtf8(method).left(16)
                                    << target.path(QUrl::FullyEncoded).left(200);

    const QUrlQuery query(target);
    // The state must match the expected one exactly, and an empty expected state refuses every
    // request.
    const bool isCallback = requestLine.size() >= 2 && method == "GET" && target.isValid()
        && target.path() == callbackPath && !m_expectedState.isEmpty()
        && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_expectedState;
    if (!isCallback) {
        // Not the redirect of this sign-in (a site icon, a stray or forged request).
        reply(socket, notFoundResponse());
        return;
    }

    // "error" is checked before "code", so a redirect carrying both is reported as a refusal.
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!error.isEmpty()) {
        const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        const OAuthLoopbackError refusal = OAuthLoopbackError::noCode(error, description);
        qCWarning(lcOAuthServer).noquote() << "⚠️ [OAuthServer] The redirect carried an error:" << error.left(64);
        // The browser's page says what the app says: what happened and what to do.
        reply(socket, htmlResponse(false, refusal.description()));
        // The page is served on every callback, but only the first result reaches the completion.
        completeOnce(std::unexpected(refusal));
        return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (!code.isEmpty()) {
        reply(socket, htmlResponse(true, QStringLiteral("Authorization successful!")));
        completeOnce(code);
        return;
    }
    // A redirect with neither an error nor a code produces NoCode with an empty detail, whose text
    // says the answer came without a sign-in code.
    const OAuthLoopbackError missing = OAuthLoopbackError::noCode({});
    reply(socket, htmlResponse(false, missing.description()));
    completeOnce(std::unexpected(missing));
}

void OAuthLoopbackServer::reply(QTcpSocket *socket, const QByteArray &response)
{
    // disconnectFromHost() closes only after the buffered response is written. The `disconnected`
    // handler set in acceptConnections then deletes the socket.
    socket->write(response);
    socket->flush();
    socket->disconnectFromHost();
}

void OAuthLoopbackServer::completeOnce(const Result &result)
{
    // The first result wins. Later callbacks, or a bind failure after a completed sign-in, are
    // dropped without calling the completion.
    if (m_hasCompleted)
        return;
    m_hasCompleted = true;
    if (m_completion)
        m_completion(result);
}

QByteArray OAuthLoopbackServer::htmlResponse(bool success, const QString &message)
{
    const QString icon = success ? QStringLiteral("✅") : QStringLiteral("❌");
    const QString colour = success ? QStringLiteral("#22c55e") : QStringLiteral("#ef4444");
    const QString heading = success ? QStringLiteral("Connected!") : QStringLiteral("Error");
    const QStringList lines = {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html>"),
        QStringLiteral("<head><meta charset=\"utf-8\"><title>Vemparisto</title></head>"),
        QStringLiteral("<body style=\"font-family: -apple-system, system-ui, sans-serif; display: flex; "
                       "justify-content: center; align-items: center; min-height: 100vh; margin: 0; "
                       "background: #0f172a; color: #e2e8f0;\">"),
        QStringLiteral("    <div style=\"text-align: center; max-width: 400px;\">"),
        QStringLiteral("        <div style=\"font-size: 48px; margin-bottom: 16px;\">%1</div>").arg(icon),
        QStringLiteral("        <h1 style=\"color: %1; margin-bottom: 8px;\">%2</h1>").arg(colour, heading),
        // The provider's error text arrives in the query: escaped, it cannot become markup.
        QStringLiteral("        <p>%1</p>").arg(message.toHtmlEscaped()),
        QStringLiteral("        <p style=\"color: #64748b; margin-top: 16px;\">You can close this tab and return to "
                       "Vemparisto.</p>"),
        QStringLiteral("    </div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    // Content-Length is counted from the UTF-8 bytes, not the characters, because the icons and
    // quotation marks take several bytes each.
    const QByteArray page = lines.join(QLatin1Char('\n')).toUtf8();
    QByteArray response = "HTTP/1.1 200 OK\r\n"
                          "Content-Type: text/html; charset=utf-8\r\n"
                          "Content-Length: "
        + QByteArray::number(page.size())
        + "\r\n"
          "Connection: close\r\n"
          "\r\n";
    return response + page;
}
