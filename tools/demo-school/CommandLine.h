// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo-school command line: options, environment and defaults, read without side effects so
// that tests can check them.
#pragma once

#include "demo-school/DemoSchoolServer.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace demoschool {

// The school listens here unless told otherwise, so an address the app stored during one demo
// run still reaches it in the next; the identity provider sits on the port after it.
inline constexpr int defaultPort = 8742;
inline constexpr int defaultIdentityProviderPort = defaultPort + 1;
inline constexpr const char *portVariable = "VEMPARISTO_DEMO_SCHOOL_PORT";
inline constexpr const char *identityProviderPortVariable = "VEMPARISTO_DEMO_IDP_PORT";

struct LaunchSettings {
    Options options;
    std::string host = "127.0.0.1";
    int port = defaultPort;   // 0: any free port
};

// What to do instead of serving: print `text` (to standard output when `exitCode` is 0, else to
// standard error) and exit.
struct EarlyExit {
    int exitCode = 0;
    std::string text;
};

using Environment = std::function<std::optional<std::string>(const std::string &name)>;

std::variant<LaunchSettings, EarlyExit> parseCommandLine(const std::vector<std::string> &arguments,
                                                         const Environment &environment);

std::string usage();

// Said on standard error when the asked-for port was taken and the school listens elsewhere.
std::string fallbackNotice(const std::string &host, int wantedPort, int actualPort);

} // namespace demoschool
