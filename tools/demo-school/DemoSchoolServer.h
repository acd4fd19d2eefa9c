// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A Canvas-compatible stand-in school: serves sample courses, assignments, files, … over real HTTP
// on a loopback port, with Link pagination, bearer/CSRF authentication, a school directory search,
// per-path fault injection and a record of every request. No Qt, so any test can use it.
#pragma once

#include "demo-school/FileFaults.h"
#include "demo-school/RequestBudget.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demoschool {

struct RecordedRequest {
    std::string method{};
    std::string path{};                                          // without the query
    std::string query{};                                         // raw query text, without "?"
    std::vector<std::pair<std::string, std::string>> params{};   // decoded query items, in order
    std::vector<std::pair<std::string, std::string>> headers{};  // as received
    std::string body{};
    std::chrono::steady_clock::time_point receivedAt{};           // when the school read it
    std::optional<std::string> header(std::string_view name) const; // case-insensitive
    // First decoded query item with this name.
    std::optional<std::string> param(std::string_view name) const;
};

struct Fault {
    int status = 0;                                  // answer with this status (0 = normal)
    std::string body{};                              // body for `status` (default: a Canvas error body)
    std::chrono::milliseconds delay{0};              // wait before answering (past a client's time-out)
    bool badJson = false;                            // normal status, body that is not JSON
    std::optional<std::string> nextLinkHost{};        // rel="next" points to this other origin ("http://127.0.0.2:PORT")
    bool selfReferencingNext = false;                // rel="next" repeats the current page's address
    std::optional<std::string> rawLinkHeader{};        // exact Link header to send
    int times = -1;                                  // how many requests it applies to (-1 = all)
    bool throttle = false;                           // Canvas's plain-text "403 Forbidden (Rate Limit Exceeded)"
    std::vector<std::pair<std::string, std::string>> headers{};   // added to the answer (e.g. Retry-After)
};

struct Options {
    std::string today{};                               // "YYYY-MM-DD" the sample dates centre on; empty (or not a date) = the real today (UTC)
    std::string acceptedToken = "demo-student-token"; // bearer token / X-CSRF-Token value the API accepts
    bool requireAuth = true;                          // API answers 401 with Canvas's body without credentials
    // Origin that the redirecting file links ("/courses/:cid/files/:id/download") send the client to,
    // e.g. "http://127.0.0.2:PORT"; empty = this server. Tests use another host to check cross-origin hops.
    std::string downloadRedirectOrigin{};
    // The web sign-in: the identity provider listens on this other loopback host (empty = no web
    // sign-in) and accepts this one demo student. A setting for the demo, not security.
    std::string identityProviderHost = "127.0.0.2";
    std::string username = "student";
    std::string password = "student";
    // Port of the identity provider (0 = any free one).
    int identityProviderPort = 0;
    // Token mode: "POST /login/oauth2/token" trades this refresh token for access tokens that live
    // `accessTokenLifetime`; the API answers a token past its lifetime with "Expired access token."
    std::string refreshToken = "demo-refresh-token";
    std::chrono::seconds accessTokenLifetime{3600};
    // Canvas's request throttle, per token (off unless enabled).
    ThrottleSettings throttle{};
    // Web sessions are kept in this file across restarts (empty = in memory only).
    std::string sessionsFile{};
    // File bytes come from Canvas's file store on another port: a download address on the school
    // answers 302 to the store with a token good for a minute (see FileHost.h).
    bool fileHost = false;
};

// Ids and bytes of the generated sample data, for assertions.
struct SampleFile {
    std::int64_t id = 0;
    std::int64_t courseId = 0;
    std::string displayName{};
    std::string filename{};
    std::string contentType{};
    std::string bytes{};
    std::string verifier{};
    bool lockedForUser = false;   // listed, but locked for the student: its record's "url" is ""
};

struct SampleCourse {
    std::int64_t id = 0;
    std::string name{};
    std::string courseCode{};
    bool accessRestrictedByDate = false;  // listed as just {"id", "access_restricted_by_date"}
    std::string workflowState{};            // "available", "completed", "unpublished"
    bool hasFrontPage = false;
    int assignmentCount = 0;
    std::string originalName{};            // set when the student gave the course a nickname (then `name`)
};

struct SampleSummary {
    std::int64_t userId = 0;
    std::string userName{};
    std::vector<SampleCourse> courses{};     // in the order the course list returns them
    std::int64_t bigCourseId = 0;          // the course with more than 100 assignments
    std::vector<SampleFile> files{};
};

class ContentOverlay;

class DemoSchoolServer {
public:
    explicit DemoSchoolServer(Options options = {});
    ~DemoSchoolServer();                             // stops
    DemoSchoolServer(const DemoSchoolServer &) = delete;
    DemoSchoolServer &operator=(const DemoSchoolServer &) = delete;

    int start(const std::string &host = "127.0.0.1", int port = 0); // returns the bound port (<= 0 on failure), serves on a background thread
    // As start(), but a port that is taken falls back to a free one; the result says which.
    struct Started {
        int port = -1;              // <= 0: not listening at all
        bool fellBack = false;      // `port` is not the one asked for
    };
    Started startOrFallBack(const std::string &host, int port);
    void stop();
    int port() const;
    std::string baseUrl() const;                     // "http://127.0.0.1:PORT", no trailing "/"

    void injectFault(const std::string &path, Fault fault);  // exact path, e.g. "/api/v1/courses"
    void clearFaults();                                       // the files' failures and holds too

    // One file's bytes, wherever they are served (the file store, or the school's download address
    // without it): every download of it answers `status` with the server's error body, as a store
    // that fails one file does; or is held, waiting with nothing sent until released (or the
    // school stops), so that a client can be stopped while it downloads. Requests are recorded as
    // they come in.
    void failFileDownloads(std::int64_t fileId, int status = 500);
    // Canvas refuses the file for good (see FileRefusal), until clearFaults().
    void refuseFile(std::int64_t fileId, FileRefusal refusal);
    void holdFileDownloads(std::int64_t fileId);
    void releaseFileDownloads(std::int64_t fileId);
    int heldFileDownloads() const;                    // requests waiting on a hold now

    std::vector<RecordedRequest> requests() const;   // every request, in order (thread-safe)
    void clearRequests();                             // the file store's record too

    // Canvas's file store (Options::fileHost): switched on or off, its origin, and every file it
    // served or refused, in order.
    void setFileHost(bool on);
    std::string fileHostOrigin() const;
    struct FileFetch {
        std::int64_t fileId = 0;
        int status = 0;
    };
    std::vector<FileFetch> fileHostFetches() const;
    // How often each file's bytes were served, by the store or (without it) by the school.
    std::map<std::int64_t, int> fileDownloadCounts() const;

    const Options &options() const;
    const SampleSummary &sample() const;             // valid from construction on
    void setDownloadRedirectOrigin(const std::string &origin);   // as Options::downloadRedirectOrigin

    // A file record's "url": serves the bytes directly (the verifier stands in for credentials).
    std::string fileDownloadUrl(std::int64_t fileId) const;
    // The file link found in page HTML: answers 302 to fileDownloadUrl on the redirect origin.
    std::string fileRedirectUrl(std::int64_t fileId) const;

    // The domain the directory search lists for this server ("127.0.0.1:PORT"); empty before start().
    std::string ownDomain() const;

    // "http://127.0.0.2:PORT" of the identity provider; empty when it does not run.
    std::string identityProviderUrl() const;
    // Every web session ends, as when Canvas signs everyone out.
    void endAllWebSessions();
    // True when Options::sessionsFile was readable and sessions are kept in it.
    bool keepsWebSessionsInFile() const;

    // Token mode: a fresh access token as the token endpoint would hand it out, every token handed
    // out so far running out at once, and the refresh token no longer being honoured.
    std::string issueAccessToken();
    void expireAccessTokens();
    void refuseRefreshToken(bool refuse = true);

    // The request budget (Options::throttle) from now on; buckets start empty.
    void setThrottle(ThrottleSettings settings);
    // The same while clients run: what each token has spent stays spent (RequestBudget::adjust).
    // A demo run does this with "POST /demo/request-budget?bucket=N&refill=N&cost=N" from this machine.
    void adjustThrottle(ThrottleSettings settings);
    // Lets the school's clock (budget refill, token lifetimes) run ahead without waiting.
    void advanceClock(std::chrono::microseconds by);
    // Stops the school's clock where it is: from now on only advanceClock moves it.
    void holdClock();
    // API requests refused by the request budget so far.
    int throttledCount() const;

    // The big course (102), the outside site its pages link to, and the test hooks that change
    // courses while the server runs (see ContentOverlay.h).
    ContentOverlay &overlay();
    const ContentOverlay &overlay() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d{};
};

} // namespace demoschool
