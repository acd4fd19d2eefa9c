// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// vemparisto-backend: runs the backend stand-in until SIGINT or SIGTERM.
#include "backend/BackendServer.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <string>

namespace {

void usage()
{
    std::cerr << "usage: vemparisto-backend [--host 127.0.0.1] [--port N] [--data DIR]\n"
                 "                          [--provider offline|openai-compatible] [--provider-url URL]\n"
                 "                          [--provider-model M] [--provider-key-env NAME]\n"
                 "                          [--access-token-lifetime SECONDS] [--daily-chat-limit N]\n"
                 "                          [--daily-study-tool-limit N] [--monthly-premium-cap N]\n";
}

std::string defaultDataDir()
{
    // XDG_DATA_HOME when set and not empty, then HOME's .local/share, else a folder relative to
    // the working directory.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vemparisto-backend";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/vemparisto-backend";
    return "vemparisto-backend-data";
}

bool parseInt(const std::string &text, int &out)
{
    // The whole text must be a number, so "12x" fails because `used` stops short; negatives fail,
    // and out-of-range values throw inside stoi and are caught. `out` may be written even when
    // false is returned.
    try {
        std::size_t used = 0;
        out = std::stoi(text, &used);
        return used == text.size() && out >= 0;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    backend::Options options;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string dataDir = defaultDataDir();

    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            usage();
            return 0;
        }
        // Every flag but help takes a value, so a flag last on the line is an error.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        int number = 0;
        bool ok = true;
        // ok stays true only for a known flag with a good value. For a number flag whose value
        // fails, the assignment in its condition makes ok false and the chain falls to the last
        // branch, which leaves it false; an unknown flag reaches that branch with ok true and is
        // refused there.
        if (flag == "--host")
            host = value;
        else if (flag == "--port")
            ok = parseInt(value, port) && port <= 65535;
        else if (flag == "--data")
            dataDir = value;
        else if (flag == "--provider") {
            if (value == "offline")
                options.provider.kind = backend::ProviderKind::Offline;
            else if (value == "openai-compatible")
                options.provider.kind = backend::ProviderKind::OpenAICompatible;
            else
                ok = false;
        } else if (flag == "--provider-url")
            options.provider.url = value;
        else if (flag == "--provider-model")
            options.provider.model = value;
        else if (flag == "--provider-key-env")
            options.provider.apiKeyEnv = value;
        else if (flag == "--access-token-lifetime" && (ok = parseInt(value, number)))
            options.accessTokenLifetime = std::chrono::seconds(number);
        else if (flag == "--daily-chat-limit" && (ok = parseInt(value, number)))
            options.dailyChatLimit = number;
        else if (flag == "--daily-study-tool-limit" && (ok = parseInt(value, number)))
            options.dailyStudyToolLimit = number;
        else if (flag == "--monthly-premium-cap" && (ok = parseInt(value, number)))
            options.monthlyPremiumCap = number;
        else if (ok)
            ok = false;
        if (!ok) {
            std::cerr << "vemparisto-backend: bad option " << flag << "\n";
            usage();
            return 2;
        }
    }
    // Checked after all flags are read, since --provider may come before or after the URL and
    // model.
    if (options.provider.kind == backend::ProviderKind::OpenAICompatible
        && (options.provider.url.empty() || options.provider.model.empty())) {
        std::cerr << "vemparisto-backend: --provider openai-compatible needs --provider-url and --provider-model\n";
        return 2;
    }

    // Accounts, codes and the signing secret are for this user's eyes only.
    ::umask(077);
    std::error_code error;
    // The error_code form doesn't throw, and a folder that already exists is no error.
    std::filesystem::create_directories(dataDir, error);
    if (error) {
        std::cerr << "vemparisto-backend: cannot create the data folder: " << error.message() << "\n";
        return 1;
    }
    options.dataDir = dataDir;
    // For a data folder /tmp/d these are /tmp/d/backend.sqlite3 and /tmp/d/outbox.
    options.databasePath = (std::filesystem::path(dataDir) / "backend.sqlite3").string();
    options.outboxDir = (std::filesystem::path(dataDir) / "outbox").string();

    // Signals are taken by this thread alone (sigwait below); the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the server is built because new threads inherit the mask of the thread that
    // creates them; a later block would leave the server's threads able to take the signal.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Exceptions thrown while the server is built, started or stopped end the program with status
    // 1.
    try {
        backend::BackendServer server(options);
        if (server.start(host, port) < 0) {
            std::cerr << "vemparisto-backend: cannot listen on " << host << ":" << port << "\n";
            return 1;
        }
        // std::endl flushes, so whoever reads standard output gets the address at once.
        std::cout << "listening on " << server.baseUrl() << std::endl;
        std::cerr << "🚀 [Backend] provider: "
                  << (options.provider.kind == backend::ProviderKind::Offline ? "offline" : "openai-compatible")
                  << ", data: " << dataDir << std::endl;
        int received = 0;
        // Waits for SIGINT or SIGTERM; which one arrived is not looked at.
        sigwait(&signals, &received);
        std::cerr << "👋 [Backend] stopping" << std::endl;
        server.stop();
    } catch (const std::exception &e) {
        std::cerr << "vemparisto-backend: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
