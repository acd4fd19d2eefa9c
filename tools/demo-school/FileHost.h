// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas's file store: a second loopback server that holds file bytes. When the school uses it,
// a file's download address on the school ("/files/:id/download?verifier=…") answers 302 to a
// one-file address here that carries a token good for a minute on the school's clock, as Canvas
// hands downloads off to its file store. The store needs no cookie or token header; it records
// every request, so tests can count how often each file was fetched, and answers as a test's
// FileFaults say (an error for one file, or a download held).
#pragma once

#include "demo-school/DemoClock.h"
#include "demo-school/FileFaults.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace demoschool {

class FileHost {
public:
    FileHost(const DemoClock &clock, FileFaults &faults);
    ~FileHost();                                   // stops
    FileHost(const FileHost &) = delete;
    FileHost &operator=(const FileHost &) = delete;

    // Listens on a free port of `host` on a background thread; returns the port (<= 0 on failure).
    int start(const std::string &host);
    void stop();
    std::string origin() const;                    // "http://127.0.0.1:PORT"; empty while stopped

    // Holds the bytes for one download and returns the address that serves them while its token
    // lasts (`lifetime` seconds on the school's clock).
    std::string hand(std::int64_t fileId, const std::string &filename, std::string bytes, const std::string &contentType,
                     double lifetime = 60);

    struct Fetch {
        std::int64_t fileId = 0;   // 0 for an address it does not know
        int status = 0;            // 200, 401 for a token that ran out or never was, or a test's failure
    };
    std::vector<Fetch> fetches() const;            // every request as it came in, in order (thread-safe)
    void clearFetches();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace demoschool
