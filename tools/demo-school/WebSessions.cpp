// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/WebSessions.h"

#include <random>

namespace demoschool {

std::string WebSessions::randomToken()
{
    // std::random_device reads the kernel's random source on Linux.
    std::random_device source;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        const unsigned byte = source() & 0xFFu;
        token += hex[byte >> 4];
        token += hex[byte & 0xFu];
    }
    return token;
}

std::string WebSessions::issueTicket()
{
    std::string ticket = "ST-" + randomToken();
    std::lock_guard lock(m_mutex);
    m_tickets[ticket] = std::chrono::steady_clock::now() + ticketLifetime;
    return ticket;
}

std::optional<WebSession> WebSessions::redeem(const std::string &ticket)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_tickets.find(ticket);
    if (found == m_tickets.end())
        return std::nullopt;
    const bool fresh = std::chrono::steady_clock::now() < found->second;
    m_tickets.erase(found);
    if (!fresh)
        return std::nullopt;
    WebSession session{randomToken(), randomToken()};
    m_sessions[session.id] = session;
    return session;
}

std::optional<WebSession> WebSessions::find(const std::string &sessionId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end())
        return std::nullopt;
    return found->second;
}

void WebSessions::end(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(sessionId);
}

void WebSessions::endAll()
{
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

std::optional<std::string> cookieValue(const std::string &cookieHeader, const std::string &name)
{
    size_t start = 0;
    while (start < cookieHeader.size()) {
        size_t end = cookieHeader.find(';', start);
        if (end == std::string::npos)
            end = cookieHeader.size();
        std::string pair = cookieHeader.substr(start, end - start);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace demoschool
