// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/SideServer.h"

#include "common/StandInServer.h"

namespace demoschool {

SideServer::SideServer()
{
    m_server.set_keep_alive_timeout(1);
}

SideServer::~SideServer()
{
    stop();
}

int SideServer::start(const std::string &host)
{
    if (m_thread.joinable())
        return m_port;
    const int bound = m_server.bind_to_any_port(host);
    if (bound <= 0)
        return -1;
    m_host = host;
    m_port = bound;
    m_thread = standin::startServing(m_server);
    return bound;
}

void SideServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_server.stop();
    m_thread.join();
    m_port = 0;
}

std::string SideServer::origin() const
{
    return m_port > 0 ? "http://" + m_host + ":" + std::to_string(m_port) : std::string();
}

} // namespace demoschool
