// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A second web server beside the demo school, on a free port of the school's host and its own
// thread: the outside site, Canvas's file store.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace demoschool {

class SideServer {
public:
    SideServer();
    ~SideServer();                       // stops
    SideServer(const SideServer &) = delete;
    SideServer &operator=(const SideServer &) = delete;

    // Routes are set here before `start`.
    httplib::Server &http() { return m_server; }
    // Listens on a free port of `host`; returns the port (<= 0 on failure).
    int start(const std::string &host);
    void stop();
    std::string origin() const;          // "http://127.0.0.1:PORT"; empty while stopped

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = 0;
};

} // namespace demoschool
