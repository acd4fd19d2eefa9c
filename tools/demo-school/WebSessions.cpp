// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/WebSessions.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    addLocked(session);
    saveLocked();
    return session;
}

void WebSessions::addLocked(const WebSession &session)
{
    m_sessions[session.id] = session;
    m_order.push_back(session.id);
    while (m_order.size() > maxKeptSessions) {
        m_sessions.erase(m_order.front());
        m_order.pop_front();
    }
}

bool WebSessions::keepInFile(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    std::ifstream in(path);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        const auto json = nlohmann::json::parse(text.str(), nullptr, false);
        if (!json.is_object() || !json.contains("sessions") || !json["sessions"].is_array())
            return false;
        for (const auto &entry : json["sessions"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() || !entry.contains("csrf")
                || !entry["csrf"].is_string())
                continue;
            addLocked(WebSession{entry["id"].get<std::string>(), entry["csrf"].get<std::string>()});
        }
    }
    m_file = path;
    saveLocked();
    return true;
}

void WebSessions::saveLocked() const
{
    if (m_file.empty())
        return;
    nlohmann::json list = nlohmann::json::array();
    for (const std::string &id : m_order) {
        const auto found = m_sessions.find(id);
        if (found != m_sessions.end())
            list.push_back({{"id", found->second.id}, {"csrf", found->second.csrfToken}});
    }
    const std::string text = nlohmann::json{{"sessions", list}}.dump(1) + "\n";
    // Written beside the file and renamed over it, so a stop in the middle never leaves half a list.
    const std::string temporary = m_file + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), m_file.c_str()) != 0)
        std::remove(temporary.c_str());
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
    std::erase(m_order, sessionId);
    saveLocked();
}

void WebSessions::endAll()
{
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
    m_order.clear();
    saveLocked();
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
