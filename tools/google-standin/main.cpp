// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// google-standin [--port N] [--client-id ID] [--email ADDRESS] [--drop-after N]...
// Serves Google's sign-in, token, revocation, user-info and Calendar v3 addresses on 127.0.0.1
// with two sample calendars, and prints "listening on http://127.0.0.1:<port>" once it is ready.
// "--drop-after N" carries out the Nth Calendar request and then closes its connection without
// an answer, as a phone hotspot or a proxy does; given again, it counts on from the last drop.
#include "FakeGoogle.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char **argv)
{
    FakeGoogle::Options options;
    options.clientId = "vemparisto-demo.apps.googleusercontent.com";
    std::vector<int> drops;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--port" && hasValue) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--client-id" && hasValue) {
            options.clientId = argv[++i];
        } else if (argument == "--email" && hasValue) {
            options.email = argv[++i];
        } else if (argument == "--drop-after" && hasValue && std::atoi(argv[i + 1]) > 0) {
            drops.push_back(std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: google-standin [--port N] [--client-id ID] [--email ADDRESS] [--drop-after N]...\n";
            return 2;
        }
    }
    FakeGoogle google(options);
    if (google.port() <= 0) {
        std::cerr << "google-standin: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    google.addSampleCalendars();
    for (const int n : drops)
        google.injectFault({"", "/calendar/v3/", {}, n - 1, 1, true});
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    std::cout << "listening on " << google.baseUrl() << std::endl;
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
