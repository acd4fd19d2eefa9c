// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Back-off for password log-ins, per address typed and per network address. Each log-in costs a
// slow password hash, so guesses must be throttled before that work starts. An attempt counts as
// a failure from the moment it begins (so a burst of parallel guesses is throttled as well) until
// it succeeds.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace backend {

struct Options;

class LoginThrottle
{
public:
    struct Policy
    {
        int freeFailures = 5;            // failures in a row that cost nothing
        std::int64_t backoffStart = 1;   // seconds locked after the first failure beyond those
        std::int64_t backoffMax = 900;   // the lock doubles with each further failure up to this
        std::int64_t failureMemory = 3600; // a key without failures for this long starts afresh
    };

    LoginThrottle(Policy perAccount, Policy perAddress);
    static LoginThrottle fromOptions(const Options &options);

    // 0 when the attempt may go ahead, else the seconds to wait before the next one.
    std::int64_t begin(const std::string &account, const std::string &address, std::int64_t now);
    // The attempt that began for these keys was right: the account starts afresh and the address
    // takes back the failure counted when it began.
    void succeeded(const std::string &account, const std::string &address);

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lastFailure = 0;
        std::int64_t lockedUntil = 0;
    };
    struct Keys
    {
        Policy policy;
        std::unordered_map<std::string, Entry> entries;
    };

    static std::int64_t waitFor(Keys &keys, const std::string &key, std::int64_t now);
    static void countFailure(Keys &keys, const std::string &key, std::int64_t now);
    static void lockFor(const Policy &policy, Entry &entry);
    void prune(std::int64_t now); // caller holds m_mutex

    std::mutex m_mutex;
    Keys m_accounts;
    Keys m_addresses;
    std::int64_t m_lastPrune = 0;
};

} // namespace backend
