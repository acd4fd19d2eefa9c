// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/OAuthLoopbackError.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <functional>

class QTcpServer;
class QTcpSocket;

// The one-shot HTTP listener on 127.0.0.1 that catches the browser's redirect at the end of a
// Google sign-in for installed applications. One object per sign-in attempt.
//
// Only GET "/oauth2callback" carrying the sign-in's `state` counts; every other request gets a
// plain 404 and leaves the sign-in waiting. The first counted request completes the sign-in
// exactly once (a code, or the provider's error); later ones still get their page.
class OAuthLoopbackServer : public QObject
{
    Q_OBJECT
public:
    using Result = std::expected<QString, OAuthLoopbackError>;
    using Completion = std::function<void(const Result &)>;

    static inline const QString callbackPath = QStringLiteral("/oauth2callback");

    explicit OAuthLoopbackServer(QString expectedState, QObject *parent = nullptr);
    ~OAuthLoopbackServer() override;

    // Binds 127.0.0.1 on a free port; the port is known when this returns. On failure the
    // completion is called at once with `bindFailed` and `port()` stays 0.
    void start(Completion completion);
    // Stops listening and closes open connections; the completion is not called.
    void stop();

    int port() const { return m_port; }
    bool isListening() const;
    bool hasCompleted() const { return m_hasCompleted; }
    QString expectedState() const { return m_expectedState; }
    // "http://127.0.0.1:<port>/oauth2callback"
    QString redirectUri() const;

    // The reply page (status 200) with a success or error heading and `message` (HTML-escaped).
    static QByteArray htmlResponse(bool success, const QString &message);

private:
    void acceptConnections();
    void readRequest(QTcpSocket *socket);
    void handleRequest(QTcpSocket *socket, const QByteArray &bytes);
    void reply(QTcpSocket *socket, const QByteArray &response);
    void completeOnce(const Result &result);

    QString m_expectedState;
    QTcpServer *m_server = nullptr;
    int m_port = 0;
    Completion m_completion;
    bool m_hasCompleted = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
