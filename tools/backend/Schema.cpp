// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Schema.h"

#include "backend/Sqlite.h"

namespace backend {

void createSchema(Database &db)
{
    db.run(R"(CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        name TEXT,
        tier TEXT NOT NULL DEFAULT 'free',
        password_hash TEXT NOT NULL,
        verified INTEGER NOT NULL DEFAULT 0,
        generation INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL))");
    db.run(R"(CREATE TABLE IF NOT EXISTS codes (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL,
        code_mac TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        attempts INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (user_id, purpose)))");
    // Wrong code guesses belong to the account, not to the code: a new code does not refill them.
    db.run(R"(CREATE TABLE IF NOT EXISTS code_guesses (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL,
        window_start INTEGER NOT NULL,
        wrong INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (user_id, purpose)))");
    db.run(R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
        token_hash TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        family TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used_at INTEGER,
        revoked INTEGER NOT NULL DEFAULT 0))");
    db.run("CREATE INDEX IF NOT EXISTS refresh_tokens_family ON refresh_tokens(family)");
    db.run(R"(CREATE TABLE IF NOT EXISTS usage (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        period TEXT NOT NULL,
        kind TEXT NOT NULL,
        count INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (user_id, period, kind)))");
    db.run(R"(CREATE TABLE IF NOT EXISTS events (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        properties TEXT,
        created_at INTEGER NOT NULL))");
}

} // namespace backend
