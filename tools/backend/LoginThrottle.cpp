// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/LoginThrottle.h"

#include "backend/Options.h"

#include <algorithm>

namespace backend {

LoginThrottle::LoginThrottle(Policy perAccount, Policy perAddress)
{
    m_accounts.policy = perAccount;
    m_addresses.policy = perAddress;
}

LoginThrottle LoginThrottle::fromOptions(const Options &options)
{
    Policy account;
    account.freeFailures = options.loginFreeFailuresPerAccount;
    account.backoffStart = options.loginBackoffStart.count();
    account.backoffMax = options.loginBackoffMax.count();
    account.failureMemory = options.loginFailureMemory.count();
    Policy address = account;
    address.freeFailures = options.loginFreeFailuresPerAddress;
    return LoginThrottle(account, address);
}

std::int64_t LoginThrottle::waitFor(Keys &keys, const std::string &key, std::int64_t now)
{
    const auto it = keys.entries.find(key);
    if (it == keys.entries.end())
        return 0;
    if (now - it->second.lastFailure >= keys.policy.failureMemory) {
        keys.entries.erase(it);
        return 0;
    }
    return std::max<std::int64_t>(0, it->second.lockedUntil - now);
}

void LoginThrottle::lockFor(const Policy &policy, Entry &entry)
{
    // `failures` counts the attempt that is running: once the free ones are used up, the next
    // attempt waits.
    const int beyond = entry.failures - policy.freeFailures + 1;
    if (beyond <= 0) {
        entry.lockedUntil = 0;
        return;
    }
    std::int64_t lock = policy.backoffStart;
    for (int i = 1; i < beyond && lock < policy.backoffMax; ++i)
        lock *= 2;
    entry.lockedUntil = entry.lastFailure + std::min(lock, policy.backoffMax);
}

void LoginThrottle::countFailure(Keys &keys, const std::string &key, std::int64_t now)
{
    Entry &entry = keys.entries[key];
    if (entry.failures > 0 && now - entry.lastFailure >= keys.policy.failureMemory)
        entry = Entry{};
    ++entry.failures;
    entry.lastFailure = now;
    lockFor(keys.policy, entry);
}

std::int64_t LoginThrottle::begin(const std::string &account, const std::string &address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    prune(now);
    const std::int64_t wait = std::max(waitFor(m_accounts, account, now), waitFor(m_addresses, address, now));
    if (wait > 0)
        return wait; // refused before any work: it counts as nothing
    countFailure(m_accounts, account, now);
    countFailure(m_addresses, address, now);
    return 0;
}

void LoginThrottle::succeeded(const std::string &account, const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_accounts.entries.erase(account);
    // Only this attempt is taken back: signing in to one's own account between guesses at
    // others must not clear the address's record.
    const auto it = m_addresses.entries.find(address);
    if (it == m_addresses.entries.end())
        return;
    if (--it->second.failures <= 0) {
        m_addresses.entries.erase(it);
        return;
    }
    lockFor(m_addresses.policy, it->second);
}

void LoginThrottle::prune(std::int64_t now)
{
    // Keys of addresses that stopped trying go after a while, so the tables stay small.
    if (now - m_lastPrune < 60)
        return;
    m_lastPrune = now;
    for (Keys *keys : {&m_accounts, &m_addresses}) {
        std::erase_if(keys->entries, [&](const auto &item) {
            return now - item.second.lastFailure >= keys->policy.failureMemory && item.second.lockedUntil <= now;
        });
    }
}

} // namespace backend
