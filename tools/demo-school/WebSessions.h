// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The school's web sign-in state: one-time tickets from the identity provider and the browser
// sessions made from them. Every value is fresh randomness, per sign-in. Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace demoschool {

inline constexpr const char *sessionCookieName = "_demo_canvas_session";

struct WebSession {
    std::string id;        // the session cookie's value
    std::string csrfToken; // what the signed-in page's <meta name="csrf-token"> carries
};

class WebSessions {
public:
    // A ticket is good for one redemption within this long.
    static constexpr std::chrono::seconds ticketLifetime{120};

    std::string issueTicket();
    // A new session when the ticket is known, unused and fresh; the ticket is spent either way.
    std::optional<WebSession> redeem(const std::string &ticket);
    std::optional<WebSession> find(const std::string &sessionId) const;
    void end(const std::string &sessionId);
    // Every session ends (a test's "Canvas forgot all sessions").
    void endAll();

    static std::string randomToken(); // 32 random bytes as hex

    // Keeps the sessions in this file from now on, so they outlive a restart of the school as a
    // real Canvas's do: loads what the file holds, then rewrites it (owner-only) after each
    // change. Only the newest `maxKeptSessions` are kept. False when the file exists but cannot
    // be read as a session list (it is then left alone and nothing is kept).
    bool keepInFile(const std::string &path);
    static constexpr size_t maxKeptSessions = 20;

private:
    void addLocked(const WebSession &session);
    void saveLocked() const;

    mutable std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_tickets;
    std::map<std::string, WebSession> m_sessions;
    std::deque<std::string> m_order;   // session ids, oldest first
    std::string m_file;
};

// The value of cookie `name` in a "Cookie" header ("a=1; b=2").
std::optional<std::string> cookieValue(const std::string &cookieHeader, const std::string &name);

} // namespace demoschool
