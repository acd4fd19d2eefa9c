// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <httplib.h>

#include <QString>
#include <QUrl>

#include "common/StandInServer.h"

#include <thread>

// A cpp-httplib server on 127.0.0.1 (a free port), serving on its own thread for the life of the
// object. Register handlers on `server` before calling start().
class LocalHttpServer
{
public:
    explicit LocalHttpServer(std::string host = "127.0.0.1")
        : m_host(std::move(host))
    {
    }
    ~LocalHttpServer() { stop(); }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server server;

    bool start()
    {
        m_port = server.bind_to_any_port(m_host);
        if (m_port <= 0)
            return false;
        m_thread = standin::startServing(server);
        return server.is_running();
    }

    void stop()
    {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    QString origin() const { return QStringLiteral("http://%1:%2").arg(QString::fromStdString(m_host)).arg(m_port); }
    QUrl url(const QString &path) const { return QUrl(origin() + path); }

private:
    std::string m_host;
    int m_port = -1;
    std::thread m_thread;
};
