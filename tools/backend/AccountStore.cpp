// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/AccountStore.h"

#include "backend/Crypto.h"
#include "backend/Sqlite.h"

namespace backend {

namespace {
// The enum becomes the text kept in the purpose column of both codes and code_guesses; every value
// other than VerifyEmail maps to "reset".
const char *purposeText(CodePurpose purpose)
{
    return purpose == CodePurpose::VerifyEmail ? "verify" : "reset";
}

// The column order must match the indexes readUser reads, 0 to 6; both find methods splice this
// list into their SELECT.
constexpr const char *kUserColumns = "id, email, name, tier, password_hash, verified, generation";

// A NULL in a text column becomes an empty string, and a NULL tier becomes "free". Name stays an
// empty optional, so a missing display name survives the round trip. Any non-zero verified value
// counts as true.
UserRecord readUser(const Statement &row)
{
    UserRecord user;
    user.id = row.text(0).value_or("");
    user.email = row.text(1).value_or("");
    user.name = row.text(2);
    user.tier = row.text(3).value_or("free");
    user.passwordHash = row.text(4).value_or("");
    user.verified = row.integer(5) != 0;
    user.generation = row.integer(6);
    return user;
}

// Rolls back unless committed, so a thrown SQL error leaves no half-done change.
class Transaction
{
public:
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the reads that follow in checkCode and
    // rotateRefreshToken cannot be overtaken by another connection's write before this transaction
    // writes.
    explicit Transaction(Database &db)
        : m_db(db)
    {
        m_db.run("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        // A failing ROLLBACK is swallowed because a destructor that throws while another exception
        // unwinds ends the program.
        if (!m_done) {
            try {
                m_db.run("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_db.run("COMMIT");
        // The flag is set only after COMMIT returns, so a COMMIT that throws still gets a rollback
        // attempt from the destructor.
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};
} // namespace

AccountStore::AccountStore(Database &db)
    : m_db(db)
{
}

std::optional<UserRecord> AccountStore::findByEmail(const std::string &email)
{
    // Every public method locks the database mutex before touching the handle, and Transaction
    // relies on that lock already being held by its caller.
    std::lock_guard lock(m_db.mutex());
    Statement query(m_db.handle(), (std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?").c_str());
    query.bind(1, email);
    if (!query.step())
        return std::nullopt;
    return readUser(query);
}

std::optional<UserRecord> AccountStore::findById(const std::string &id)
{
    std::lock_guard lock(m_db.mutex());
    Statement query(m_db.handle(), (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?").c_str());
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return readUser(query);
}

bool AccountStore::createUser(const UserRecord &user, std::int64_t now)
{
    std::lock_guard lock(m_db.mutex());
    // The existence check and the insert both run under the same mutex, so two calls that hold it
    // cannot both pass the check for one address.
    Statement exists(m_db.handle(), "SELECT 1 FROM users WHERE email = ?");
    exists.bind(1, user.email);
    if (exists.step())
        return false;
    // An absent name is stored as NULL, verified as 0 or 1, and created_at takes the caller's
    // clock value.
    m_db.run("INSERT INTO users (id, email, name, tier, password_hash, verified, generation, created_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {user.id, user.email, user.name ? SqlValue(*user.name) : SqlValue(nullptr), user.tier, user.passwordHash,
              std::int64_t(user.verified ? 1 : 0), user.generation, now});
    return true;
}

void AccountStore::markVerified(const std::string &userId)
{
    std::lock_guard lock(m_db.mutex());
    m_db.run("UPDATE users SET verified = 1 WHERE id = ?", {userId});
}

void AccountStore::changePassword(const std::string &userId, const std::string &passwordHash)
{
    std::lock_guard lock(m_db.mutex());
    // The password change and the revocation of refresh tokens commit together. If either
    // statement throws, neither takes effect. Incrementing generation is what the header ties to
    // invalidating earlier access tokens.
    Transaction transaction(m_db);
    m_db.run("UPDATE users SET password_hash = ?, generation = generation + 1 WHERE id = ?", {passwordHash, userId});
    m_db.run("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ?", {userId});
    transaction.commit();
}

void AccountStore::deleteUser(const std::string &userId)
{
    std::lock_guard lock(m_db.mutex());
    m_db.run("DELETE FROM users WHERE id = ?", {userId});
}

void AccountStore::storeCode(const std::string &userId, CodePurpose purpose, const std::string &codeMac,
                             std::int64_t expiresAt)
{
    std::lock_guard lock(m_db.mutex());
    // The attempts column starts again at 0. Code_guesses is left alone, so wrong guesses made
    // against an earlier code still count against the new one.
    m_db.run("INSERT OR REPLACE INTO codes (user_id, purpose, code_mac, expires_at, attempts) VALUES (?, ?, ?, ?, 0)",
             {userId, purposeText(purpose), codeMac, expiresAt});
}

CodeVerdict AccountStore::checkCode(const std::string &userId, CodePurpose purpose, const std::string &codeMac,
                                   std::int64_t now, int maxAttempts, std::int64_t guessWindow)
{
    std::lock_guard lock(m_db.mutex());
    Transaction transaction(m_db);
    const std::vector<SqlValue> key = {userId, purposeText(purpose)};

    // The account's guesses in the current window; an ended window counts as none.
    std::int64_t windowStart = now;
    std::int64_t wrong = 0;
    {
        Statement guesses(m_db.handle(), "SELECT window_start, wrong FROM code_guesses WHERE user_id = ? AND purpose = ?");
        guesses.bind(1, userId).bind(2, purposeText(purpose));
        // Take a window that started at 1000 with guessWindow 900. At now=1899 the row counts,
        // since 1900 > 1899. At now=1900 it is ignored, and a new window would start at now.
        if (guesses.step() && guesses.integer(0) + guessWindow > now) {
            windowStart = guesses.integer(0);
            wrong = guesses.integer(1);
        }
    }
    // For example, windowStart 1000, guessWindow 900 and now 1500 give a retryAfter of 400. The
    // early return leaves the transaction uncommitted, and it has written nothing.
    if (wrong >= maxAttempts)
        return {CodeCheck::TooManyAttempts, windowStart + guessWindow - now};

    Statement query(m_db.handle(), "SELECT code_mac, expires_at FROM codes WHERE user_id = ? AND purpose = ?");
    query.bind(1, userId).bind(2, purposeText(purpose));
    if (!query.step())
        return {CodeCheck::Missing};
    const auto storedMac = query.text(0).value_or("");
    const auto expiresAt = query.integer(1);

    CodeVerdict result;
    // An expired code is deleted and reported as Missing, without counting as a wrong guess.
    if (expiresAt <= now) {
        m_db.run("DELETE FROM codes WHERE user_id = ? AND purpose = ?", key);
        result.check = CodeCheck::Missing;
    } else if (crypto::constantTimeEquals(storedMac, codeMac)) {
        m_db.run("DELETE FROM codes WHERE user_id = ? AND purpose = ?", key);
        m_db.run("DELETE FROM code_guesses WHERE user_id = ? AND purpose = ?", key);
        result.check = CodeCheck::Accepted;
    } else {
        // The row keeps the window start of the first wrong guess. With maxAttempts 5, the fifth
        // wrong guess stores wrong=5, drops the code and answers TooManyAttempts. Later calls stop
        // at the early check until the window ends.
        ++wrong;
        m_db.run("INSERT OR REPLACE INTO code_guesses (user_id, purpose, window_start, wrong) VALUES (?, ?, ?, ?)",
                 {userId, purposeText(purpose), windowStart, wrong});
        if (wrong >= maxAttempts) {
            m_db.run("DELETE FROM codes WHERE user_id = ? AND purpose = ?", key);
            result = {CodeCheck::TooManyAttempts, windowStart + guessWindow - now};
        } else {
            result.check = CodeCheck::Wrong;
        }
    }
    transaction.commit();
    return result;
}

void AccountStore::storeRefreshToken(const std::string &tokenHash, const std::string &userId,
                                     const std::string &family, std::int64_t expiresAt)
{
    std::lock_guard lock(m_db.mutex());
    m_db.run("INSERT INTO refresh_tokens (token_hash, user_id, family, expires_at) VALUES (?, ?, ?, ?)",
             {tokenHash, userId, family, expiresAt});
}

Rotation AccountStore::rotateRefreshToken(const std::string &presentedHash, const std::string &successorHash,
                                          std::int64_t now, std::int64_t successorExpiresAt)
{
    std::lock_guard lock(m_db.mutex());
    Transaction transaction(m_db);
    Statement query(m_db.handle(),
                    "SELECT user_id, family, expires_at, used_at, revoked FROM refresh_tokens WHERE token_hash = ?");
    query.bind(1, presentedHash);
    // An unknown hash returns before any write.
    if (!query.step())
        return {Rotation::Outcome::Unknown, {}};
    const auto userId = query.text(0).value_or("");
    const auto family = query.text(1).value_or("");
    const auto expiresAt = query.integer(2);
    // Any non-NULL used_at marks the token as already rotated.
    const bool used = query.text(3).has_value();
    const bool revoked = query.integer(4) != 0;

    Rotation result{Rotation::Outcome::Rotated, userId};
    // Both a used and a revoked token revoke the whole family and commit. Only the used one
    // reports Reused; a revoked, unused one reports Unknown. Either way the result still carries
    // the userId.
    if (used || revoked) {
        // A rotated token coming back means it leaked: end every session that descends from it.
        m_db.run("UPDATE refresh_tokens SET revoked = 1 WHERE family = ?", {family});
        result.outcome = used ? Rotation::Outcome::Reused : Rotation::Outcome::Unknown;
    } else if (expiresAt <= now) {
        result.outcome = Rotation::Outcome::Expired;
    } else {
        // The presented token is marked used before its successor joins the same family, so
        // replaying it later takes the Reused branch.
        m_db.run("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?", {now, presentedHash});
        m_db.run("INSERT INTO refresh_tokens (token_hash, user_id, family, expires_at) VALUES (?, ?, ?, ?)",
                 {successorHash, userId, family, successorExpiresAt});
    }
    transaction.commit();
    return result;
}

} // namespace backend
