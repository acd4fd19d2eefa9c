// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/OutsideSite.h"

#include "demo-school/FileFixtures.h"
#include "demo-school/bigcourse/EmbeddedFixtures.h"

#include "demo-school/SideServer.h"

#include <mutex>

namespace demoschool {

namespace {

// A plain-text data file of about 12 MB: larger than any linked file the app takes in.
const std::string &largeDataset()
{
    static const std::string text = [] {
        std::string out = "year,region,households,median_income\n";
        out.reserve(12'600'000);
        // 64-bit rows: the products below pass INT_MAX within the table.
        for (long long row = 0; out.size() < 12'500'000; ++row)
            out += std::to_string(1950 + row % 75) + ",region-" + std::to_string(row % 97) + "," +
                   std::to_string(1000 + (row * 7919) % 90000) + "," + std::to_string(20000 + (row * 104729) % 80000) +
                   "\n";
        return out;
    }();
    return text;
}

struct Served {
    const char *path;
    const char *contentType;
    std::string (*bytes)();
};

const std::vector<Served> &served()
{
    static const std::vector<Served> list = {
        {"/handouts/sampling-distributions.pdf", "application/pdf",
         [] {
             return fixtures::pdfWithText({"Sampling distributions (open textbook excerpt)",
                                           "The sampling distribution of the mean has standard error sigma / sqrt(n).",
                                           "By the central limit theorem it is close to normal for large n."});
         }},
        {"/handouts/regression-primer.docx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         [] { return fixtures::embeddedFixture("lecture.docx"); }},
        // A download as data portals serve it (and not worth compressing on the fly).
        {"/data/census-income-full.txt", "application/octet-stream", [] { return largeDataset(); }},
        {"/articles/p-values-explained.html", "text/html",
         [] {
             return std::string("<html><body><h1>P-values explained</h1><p>A p-value is the probability, under the "
                                "null hypothesis, of a result at least as extreme as the one observed.</p></body></html>");
         }},
    };
    return list;
}

} // namespace

struct OutsideSite::Impl {
    SideServer server;
    mutable std::mutex mutex;
    std::vector<std::string> requested;
};

OutsideSite::OutsideSite() : d(std::make_unique<Impl>())
{
    d->server.http().Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(d->mutex);
            d->requested.push_back(req.path);
        }
        res.set_header("Connection", "close");
        for (const Served &document : served()) {
            if (req.path == document.path) {
                res.set_content(document.bytes(), document.contentType);
                return;
            }
        }
        res.status = 404;
        res.set_content("<html><body>Not found</body></html>", "text/html");
    });
}

OutsideSite::~OutsideSite()
{
    stop();
}

int OutsideSite::start(const std::string &host)
{
    return d->server.start(host);
}

void OutsideSite::stop()
{
    d->server.stop();
}

std::string OutsideSite::origin() const
{
    return d->server.origin();
}

std::vector<std::string> OutsideSite::requestedPaths() const
{
    std::lock_guard lock(d->mutex);
    return d->requested;
}

std::vector<OutsideSite::Document> OutsideSite::documents()
{
    std::vector<Document> list;
    for (const Served &document : served())
        list.push_back({document.path, document.contentType, document.bytes().size()});
    return list;
}

std::string OutsideSite::bytesOf(const std::string &path)
{
    for (const Served &document : served())
        if (path == document.path)
            return document.bytes();
    return {};
}

} // namespace demoschool
