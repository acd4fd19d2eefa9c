// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// demo-school: runs the Canvas-compatible demo school until SIGINT or SIGTERM.
#include "demo-school/CommandLine.h"
#include "demo-school/DemoSchoolServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = demoschool::parseCommandLine(arguments, [](const std::string &name) -> std::optional<std::string> {
        const char *value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (const auto *exit = std::get_if<demoschool::EarlyExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->exitCode == 0 ? stdout : stderr);
        return exit->exitCode;
    }
    const demoschool::LaunchSettings &settings = std::get<demoschool::LaunchSettings>(parsed);

    // Block the stop signals before the server's threads start, so they all inherit the mask and
    // only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    demoschool::DemoSchoolServer server(settings.options);
    if (!settings.options.sessionsFile.empty() && !server.keepsWebSessionsInFile())
        std::fprintf(stderr, "demo-school: %s is not a session list; web sign-ins are kept in memory only\n",
                     settings.options.sessionsFile.c_str());
    const auto started = server.startOrFallBack(settings.host, settings.port);
    if (started.port <= 0) {
        std::fprintf(stderr, "demo-school: cannot listen on %s:%d\n", settings.host.c_str(), settings.port);
        return 1;
    }
    if (started.fellBack)
        std::cerr << demoschool::fallbackNotice(settings.host, settings.port, started.port) << std::flush;
    std::cout << "listening on " << server.baseUrl() << std::endl;
    if (!server.identityProviderUrl().empty())
        std::cout << "identity provider on " << server.identityProviderUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
