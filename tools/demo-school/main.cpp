// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// demo-school: runs the Canvas-compatible demo school until SIGINT or SIGTERM.
#include "demo-school/CalendarDate.h"
#include "demo-school/DemoSchoolServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void printUsage(std::FILE *to)
{
    std::fputs("usage: demo-school [--host 127.0.0.1] [--port N] [--today YYYY-MM-DD] [--token T] [--no-auth]\n"
               "       [--idp-host 127.0.0.2] [--username student] [--password student]\n", to);
}

bool parsePort(const std::string &text, int &port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

} // namespace

int main(int argc, char **argv)
{
    demoschool::Options options;
    std::string host = "127.0.0.1";
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        } else if (arg == "--no-auth") {
            options.requireAuth = false;
        } else if (arg == "--host" && hasValue) {
            host = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!parsePort(argv[++i], port)) {
                std::fprintf(stderr, "demo-school: --port wants a number from 0 to 65535\n");
                return 2;
            }
        } else if (arg == "--today" && hasValue) {
            options.today = argv[++i];
            if (!demoschool::CalendarDate::parse(options.today)) {
                std::fprintf(stderr, "demo-school: --today wants a date written YYYY-MM-DD\n");
                return 2;
            }
        } else if (arg == "--token" && hasValue) {
            options.acceptedToken = argv[++i];
            if (options.acceptedToken.empty()) {
                std::fprintf(stderr, "demo-school: --token must not be empty\n");
                return 2;
            }
        } else if (arg == "--idp-host" && hasValue) {
            options.identityProviderHost = argv[++i];
        } else if ((arg == "--username" || arg == "--password") && hasValue) {
            const std::string value = argv[++i];
            if (value.empty()) {
                std::fprintf(stderr, "demo-school: %s must not be empty\n", arg.c_str());
                return 2;
            }
            (arg == "--username" ? options.username : options.password) = value;
        } else {
            std::fprintf(stderr, "demo-school: unknown or incomplete option %s\n", arg.c_str());
            printUsage(stderr);
            return 2;
        }
    }

    // Block the stop signals before the server's threads start, so they all inherit the mask and
    // only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    demoschool::DemoSchoolServer server(options);
    if (server.start(host, port) <= 0) {
        std::fprintf(stderr, "demo-school: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::cout << "listening on " << server.baseUrl() << std::endl;
    if (!server.identityProviderUrl().empty())
        std::cout << "identity provider on " << server.identityProviderUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
