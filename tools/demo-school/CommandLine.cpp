// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/CommandLine.h"

#include "demo-school/CalendarDate.h"
#include "demo-school/QueryText.h"

#include <charconv>

namespace demoschool {

namespace {

std::optional<int> portFrom(const std::string &text)
{
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

EarlyExit failure(const std::string &message)
{
    return EarlyExit{2, "demo-school: " + message + "\n"};
}

} // namespace

std::string usage()
{
    return "usage: demo-school [--host 127.0.0.1] [--port N] [--today YYYY-MM-DD] [--token T] [--no-auth]\n"
           "       [--idp-host 127.0.0.2] [--idp-port N] [--username student] [--password student]\n"
           "       [--sessions-file PATH] [--request-budget N] [--budget-refill N] [--request-cost N]\n"
           "The port defaults to " + std::to_string(defaultPort) + " (" + portVariable + "), the identity provider's to "
           + std::to_string(defaultIdentityProviderPort) + " (" + identityProviderPortVariable
           + "); 0 picks a free one.\n";
}

std::variant<LaunchSettings, EarlyExit> parseCommandLine(const std::vector<std::string> &arguments,
                                                         const Environment &environment)
{
    LaunchSettings settings;
    settings.options.identityProviderPort = defaultIdentityProviderPort;
    if (const auto text = environment(portVariable); text && !text->empty()) {
        const auto port = portFrom(*text);
        if (!port)
            return failure(std::string(portVariable) + " wants a number from 0 to 65535");
        settings.port = *port;
    }
    if (const auto text = environment(identityProviderPortVariable); text && !text->empty()) {
        const auto port = portFrom(*text);
        if (!port)
            return failure(std::string(identityProviderPortVariable) + " wants a number from 0 to 65535");
        settings.options.identityProviderPort = *port;
    }

    Options &options = settings.options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const std::string value = hasValue ? arguments[i + 1] : std::string();
        if (arg == "--help" || arg == "-h")
            return EarlyExit{0, usage()};
        if (arg == "--no-auth") {
            options.requireAuth = false;
            continue;
        }
        if (!hasValue)
            return EarlyExit{2, "demo-school: unknown or incomplete option " + arg + "\n" + usage()};
        ++i;
        if (arg == "--host") {
            settings.host = value;
        } else if (arg == "--port" || arg == "--idp-port") {
            const auto port = portFrom(value);
            if (!port)
                return failure(arg + " wants a number from 0 to 65535");
            (arg == "--port" ? settings.port : options.identityProviderPort) = *port;
        } else if (arg == "--today") {
            if (!CalendarDate::parse(value))
                return failure("--today wants a date written YYYY-MM-DD");
            options.today = value;
        } else if (arg == "--token") {
            if (value.empty())
                return failure("--token must not be empty");
            options.acceptedToken = value;
        } else if (arg == "--idp-host") {
            options.identityProviderHost = value;
        } else if (arg == "--username" || arg == "--password") {
            if (value.empty())
                return failure(arg + " must not be empty");
            (arg == "--username" ? options.username : options.password) = value;
        } else if (arg == "--sessions-file") {
            options.sessionsFile = value;
        } else if (arg == "--request-budget" || arg == "--budget-refill" || arg == "--request-cost") {
            const auto number = positiveNumber(value);
            if (!number)
                return failure(arg + " wants a number above 0");
            options.throttle.enabled = true;
            if (arg == "--request-budget") {
                options.throttle.highWater = *number;
                options.throttle.maximum = *number + options.throttle.upFrontCost * 4;
            } else if (arg == "--budget-refill") {
                options.throttle.outflowPerSecond = *number;
            } else {
                options.throttle.requestCost = *number;
            }
        } else {
            return EarlyExit{2, "demo-school: unknown or incomplete option " + arg + "\n" + usage()};
        }
    }
    return settings;
}

std::string fallbackNotice(const std::string &host, int wantedPort, int actualPort)
{
    const std::string wanted = "http://" + host + ":" + std::to_string(wantedPort);
    return "demo-school: port " + std::to_string(wantedPort) + " is in use, so the demo school listens on port "
           + std::to_string(actualPort) + " instead.\n"
           "demo-school: a Canvas session the app stored for " + wanted
           + " cannot be reused this time: in the app choose \"Disconnect Canvas\" and pick "
             "\"Vemparisto Demo School\" again, or free port " + std::to_string(wantedPort) + " and start the demo again.\n";
}

} // namespace demoschool
