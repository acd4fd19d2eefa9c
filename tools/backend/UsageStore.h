// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Per-user usage counters (per UTC day or month) and the stored analytics events.
#include "backend/Options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backend {

class Database;

class UsageStore
{
public:
    explicit UsageStore(Database &db);

    int count(const std::string &userId, const std::string &period, const std::string &kind);
    // Counts one use unless that would pass `limit`; false when the limit is already reached.
    bool reserve(const std::string &userId, const std::string &period, const std::string &kind, int limit);
    // Counts one use with no limit.
    void add(const std::string &userId, const std::string &period, const std::string &kind);
    // Gives back a use that was reserved for a request that then failed.
    void release(const std::string &userId, const std::string &period, const std::string &kind);

    void addEvent(const std::string &userId, const std::string &name, const std::optional<std::string> &properties,
                  std::int64_t createdAt);
    std::vector<StoredEvent> events();

private:
    Database &m_db;
};

} // namespace backend
