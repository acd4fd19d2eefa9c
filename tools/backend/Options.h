// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Configuration of the backend stand-in and the small records it hands to tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace backend {

using Clock = std::function<std::chrono::system_clock::time_point()>;

enum class ProviderKind { Offline, OpenAICompatible };

struct ProviderOptions
{
    ProviderKind kind = ProviderKind::Offline;
    std::string url;                              // full chat-completions address (openai-compatible)
    std::string model;                            // model name sent upstream
    std::string apiKeyEnv = "OPENAI_API_KEY";     // name of the environment variable holding the key
    std::chrono::milliseconds timeout{120'000};   // per upstream request
};

struct Options
{
    // Where accounts, codes, usage and events live; ":memory:" keeps them in memory (tests).
    std::string databasePath = ":memory:";
    // Folder for the mails the stand-in would send (verification and reset codes); empty: log only.
    std::string outboxDir;
    // Folder for the generated signing secret when `jwtSecret` is empty; empty: a fresh secret per start.
    std::string dataDir;
    std::string jwtSecret;
    std::chrono::seconds accessTokenLifetime{3600};
    std::chrono::seconds refreshTokenLifetime{30 * 24 * 3600};
    std::chrono::seconds codeLifetime{15 * 60};
    // Wrong code guesses an account may make per purpose (verification, reset) in one window,
    // whatever codes were mailed meanwhile; the window starts with the first wrong guess.
    int codeMaxAttempts = 5;
    std::chrono::seconds codeGuessWindow{60 * 60};
    // A new code for the same address and purpose is mailed at most this often.
    std::chrono::seconds codeResendInterval{60};
    // Failed log-ins: after this many in a row for one address typed (or from one network
    // address), each further failure locks that key for a doubling time, from
    // `loginBackoffStart` up to `loginBackoffMax`; failures older than `loginFailureMemory` are
    // forgotten.
    int loginFreeFailuresPerAccount = 5;
    int loginFreeFailuresPerAddress = 20;
    std::chrono::seconds loginBackoffStart{1};
    std::chrono::seconds loginBackoffMax{15 * 60};
    std::chrono::seconds loginFailureMemory{60 * 60};
    int passwordIterations = 600'000;
    int minimumPasswordLength = 8;
    int dailyChatLimit = 75;
    int dailyStudyToolLimit = 15;
    int monthlyPremiumCap = 200;
    ProviderOptions provider;
    // Source of the current time; tests replace it to move across token expiry or a day boundary.
    Clock clock = [] { return std::chrono::system_clock::now(); };
    bool logRequests = true;
    // The request recorder behind BackendServer::requests(), for tests only: off unless turned on,
    // keeps the newest `recordLimit` requests, and never keeps a password.
    bool recordRequests = false;
    std::size_t recordLimit = 1000;
};

// A planned misbehaviour of one path, for tests of the client's error handling.
struct Fault
{
    int status = 0;                     // answer with this status (0: answer normally after the delay)
    std::string body;                   // body sent with `status`; a JSON error body when empty
    bool nonJson = false;               // send an HTML body instead of JSON
    std::chrono::milliseconds delay{0}; // wait this long before answering
    bool dropConnection = false;        // close the connection mid-body: half the promised bytes sent
    int times = -1;                     // how many requests it applies to; -1: until cleared

    static Fault withStatus(int status, std::string body = {})
    {
        Fault fault;
        fault.status = status;
        fault.body = std::move(body);
        return fault;
    }
    static Fault withHtml(int status = 200)
    {
        Fault fault;
        fault.status = status;
        fault.nonJson = true;
        return fault;
    }
    static Fault delayed(std::chrono::milliseconds delay)
    {
        Fault fault;
        fault.delay = delay;
        return fault;
    }
    static Fault dropped()
    {
        Fault fault;
        fault.dropConnection = true;
        return fault;
    }
    // The same fault for the next `requests` requests only.
    Fault limitedTo(int requests) const
    {
        Fault copy = *this;
        copy.times = requests;
        return copy;
    }
};

struct RecordedRequest
{
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string &lowerCaseName) const
    {
        const auto it = headers.find(lowerCaseName);
        if (it == headers.end())
            return std::nullopt;
        return it->second;
    }
};

struct StoredEvent
{
    std::string userId;
    std::string name;
    std::optional<std::string> properties; // compact JSON object, when the client sent one
    std::int64_t createdAt = 0;
};

struct UsageFigures
{
    int chatRequests = 0;
    int studyToolRequests = 0;
    int premiumUsed = 0;
};

} // namespace backend
