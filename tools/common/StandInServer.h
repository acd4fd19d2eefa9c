// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What every stand-in server (the tools' and the tests' own) does the same way: how long it waits
// on a quiet peer, and how its accept loop starts.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace standin {

// How long a server waits on a peer that has gone quiet in the middle of a request or a reply.
// cpp-httplib's own default is 5 s, after which it answers 400 to a body it could not read or cuts
// its reply short. The services stood in for (and the web servers in front of them) wait about a
// minute, so a client that a busy machine keeps off the CPU for a few seconds is served there,
// and must be here.
inline constexpr time_t serviceIdleSeconds = 60;

// Runs the accept loop of a bound `server`, with the service's timeouts, on a thread of its own,
// and returns once the loop runs or has given up (then is_running() is false). cpp-httplib's stop()
// does nothing before the loop runs, so a stop right after the start would leave the loop, and
// whoever joins its thread, waiting forever; however long a busy machine takes to start the
// thread, it is waited for.
[[nodiscard]] inline std::thread startServing(httplib::Server &server)
{
    server.set_read_timeout(serviceIdleSeconds, 0);
    server.set_write_timeout(serviceIdleSeconds, 0);
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

} // namespace standin
