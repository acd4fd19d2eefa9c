// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/UsageStore.h"

#include "backend/Sqlite.h"

namespace backend {

UsageStore::UsageStore(Database &db)
    : m_db(db)
{
}

int UsageStore::count(const std::string &userId, const std::string &period, const std::string &kind)
{
    std::lock_guard lock(m_db.mutex());
    Statement query(m_db.handle(), "SELECT count FROM usage WHERE user_id = ? AND period = ? AND kind = ?");
    query.bind(1, userId).bind(2, period).bind(3, kind);
    // No row yet counts as zero uses.
    return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

bool UsageStore::reserve(const std::string &userId, const std::string &period, const std::string &kind, int limit)
{
    // The lock is held across count and add so two requests cannot both take the last free use;
    // being recursive, it lets count() and add() lock it again on this thread.
    std::lock_guard lock(m_db.mutex());
    // With a limit of 20 and 19 used, this call makes it 20 and the next returns false; a limit of
    // 0 never reserves.
    if (count(userId, period, kind) >= limit)
        return false;
    add(userId, period, kind);
    return true;
}

void UsageStore::add(const std::string &userId, const std::string &period, const std::string &kind)
{
    std::lock_guard lock(m_db.mutex());
    // The first use inserts a count of 1 and later ones add 1; ON CONFLICT needs a unique key on
    // those three columns.
    m_db.run("INSERT INTO usage (user_id, period, kind, count) VALUES (?, ?, ?, 1) "
             "ON CONFLICT (user_id, period, kind) DO UPDATE SET count = count + 1",
             {userId, period, kind});
}

void UsageStore::release(const std::string &userId, const std::string &period, const std::string &kind)
{
    std::lock_guard lock(m_db.mutex());
    // The count > 0 test keeps it from going below zero; with no row nothing changes.
    m_db.run("UPDATE usage SET count = count - 1 WHERE user_id = ? AND period = ? AND kind = ? AND count > 0",
             {userId, period, kind});
}

void UsageStore::addEvent(const std::string &userId, const std::string &name,
                          const std::optional<std::string> &properties, std::int64_t createdAt)
{
    std::lock_guard lock(m_db.mutex());
    // Absent properties are stored as NULL.
    m_db.run("INSERT INTO events (user_id, name, properties, created_at) VALUES (?, ?, ?, ?)",
             {userId, name, properties ? SqlValue(*properties) : SqlValue(nullptr), createdAt});
}

std::vector<StoredEvent> UsageStore::events()
{
    std::lock_guard lock(m_db.mutex());
    Statement query(m_db.handle(), "SELECT user_id, name, properties, created_at FROM events ORDER BY id");
    std::vector<StoredEvent> out;
    // Ordered by id, so in insertion order; a NULL user id or name reads as an empty string.
    while (query.step())
        out.push_back({query.text(0).value_or(""), query.text(1).value_or(""), query.text(2), query.integer(3)});
    return out;
}

} // namespace backend
