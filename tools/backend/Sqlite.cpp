// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Sqlite.h"

#include <sqlite3.h>

#include <stdexcept>

namespace backend {

Statement::Statement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    // Only the first statement in `sql` is prepared; on failure the constructor throws, so the
    // destructor never runs for it.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement &Statement::bind(int index, const SqlValue &value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value))
        rc = sqlite3_bind_null(m_stmt, index);
    else if (const auto *number = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(m_stmt, index, *number);
    else {
        const auto &text = std::get<std::string>(value);
        // Indices count from 1 as in SQLite; SQLITE_TRANSIENT makes SQLite copy the text, so
        // `value` need not outlive the call.
        rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("SQL bind failed: ") + sqlite3_errmsg(m_db));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result, SQLITE_BUSY after the busy timeout included, throws.
    throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(m_db));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::optional<std::string> Statement::text(int column) const
{
    // NULL gives nothing, unlike an empty string; the length comes from sqlite3_column_bytes, so
    // bytes after an embedded NUL are kept.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

Database::Database(const std::string &path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails, so it is closed before throwing.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open database: " + message);
    }
    // Lock waits of up to 5 s instead of failing at once; foreign keys are switched on per
    // connection, and WAL is skipped for an in-memory database.
    sqlite3_busy_timeout(m_db, 5000);
    run("PRAGMA foreign_keys = ON");
    if (path != ":memory:")
        run("PRAGMA journal_mode = WAL");
}

Database::~Database() { sqlite3_close(m_db); }

void Database::run(const char *sql, const std::vector<SqlValue> &params)
{
    Statement statement(m_db, sql);
    for (std::size_t i = 0; i < params.size(); ++i)
        statement.bind(static_cast<int>(i + 1), params[i]);
    // Any rows are stepped through and dropped.
    while (statement.step()) {
    }
}

// Rows changed by the connection's latest INSERT, UPDATE or DELETE, so it means something only
// while the caller still holds mutex().
std::int64_t Database::changes() const { return sqlite3_changes64(m_db); }

} // namespace backend
