// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A thin SQLite wrapper: one connection, statements with bound parameters only.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const SqlValue &value);
    // Advances to the next row; false when done. Throws on an SQLite error.
    bool step();
    std::int64_t integer(int column) const;
    std::optional<std::string> text(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

class Database
{
public:
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs a statement that returns no rows, with its parameters bound in order.
    void run(const char *sql, const std::vector<SqlValue> &params = {});
    std::int64_t changes() const;
    sqlite3 *handle() const { return m_db; }
    // Callers hold this while they use the connection, so statements of one request don't interleave.
    std::recursive_mutex &mutex() { return m_mutex; }

private:
    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_mutex;
};

} // namespace backend
