// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A second loopback web server beside the demo school that plays a site on the internet (a
// textbook publisher, a government data portal): the big course's pages link documents on it.
// It needs no credentials and keeps a record of the paths asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace demoschool {

class OutsideSite {
public:
    OutsideSite();
    ~OutsideSite();                      // stops
    OutsideSite(const OutsideSite &) = delete;
    OutsideSite &operator=(const OutsideSite &) = delete;

    // Listens on a free port of `host` on a background thread; returns the port (<= 0 on failure).
    int start(const std::string &host);
    void stop();
    std::string origin() const;          // "http://127.0.0.1:PORT"; empty while stopped

    std::vector<std::string> requestedPaths() const;   // thread-safe

    // What it serves, path by path (for assertions).
    struct Document {
        std::string path;                // "/handouts/sampling-distributions.pdf"
        std::string contentType;
        size_t size;
    };
    static std::vector<Document> documents();
    static std::string bytesOf(const std::string &path); // empty for an unknown path

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace demoschool
