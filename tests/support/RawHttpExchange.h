// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/HangTimeout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Sends a request on a connection of its own to `ipv4`:`port`, in `parts` with `pauseBetween`
// between them (a sender a busy machine holds up), and returns every byte that comes back until
// the server closes the connection (or a hang's bound passes). What is on the wire, byte for byte.
inline std::string exchangeOnOwnConnection(const std::string &ipv4, int port, const std::vector<std::string> &parts,
                                           std::chrono::milliseconds pauseBetween = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    const timeval limit{hangTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string received;
    bool sent = ::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) == 1
                && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    for (std::size_t i = 0; sent && i < parts.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(pauseBetween);
        sent = ::send(fd, parts[i].data(), parts[i].size(), MSG_NOSIGNAL) == static_cast<ssize_t>(parts[i].size());
    }
    // Even a refused request is answered before the close, so read whatever came.
    char buffer[4096];
    ssize_t read = 0;
    while ((read = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(read));
    ::close(fd);
    return received;
}
