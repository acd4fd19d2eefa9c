// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Accounts, one-time codes and refresh tokens in SQLite.
#include <cstdint>
#include <optional>
#include <string>

namespace backend {

class Database;

struct UserRecord
{
    std::string id;
    std::string email;
    std::optional<std::string> name;
    std::string tier = "free";
    std::string passwordHash;
    bool verified = false;
    std::int64_t generation = 0;
};

enum class CodePurpose { VerifyEmail, ResetPassword };
enum class CodeCheck { Accepted, Wrong, Missing, TooManyAttempts };

struct CodeVerdict
{
    CodeCheck check = CodeCheck::Missing;
    std::int64_t retryAfter = 0; // TooManyAttempts: seconds until the guess window ends
};

struct Rotation
{
    enum class Outcome { Rotated, Unknown, Reused, Expired } outcome = Outcome::Unknown;
    std::string userId;
};

class AccountStore
{
public:
    explicit AccountStore(Database &db);

    std::optional<UserRecord> findByEmail(const std::string &email);
    std::optional<UserRecord> findById(const std::string &id);
    // False when the e-mail address is taken.
    bool createUser(const UserRecord &user, std::int64_t now);
    void markVerified(const std::string &userId);
    // Replaces the password, invalidates earlier access tokens and revokes every refresh token.
    void changePassword(const std::string &userId, const std::string &passwordHash);
    void deleteUser(const std::string &userId);

    // One live code per user and purpose: a new one replaces the old.
    void storeCode(const std::string &userId, CodePurpose purpose, const std::string &codeMac, std::int64_t expiresAt);
    // Consumes the code when it matches. A wrong guess counts against the account's budget of
    // `maxAttempts` per `guessWindow` seconds (from its first wrong guess), whichever codes are
    // mailed meanwhile; the guess that spends the budget drops the code, and until the window ends
    // every guess is refused unchecked. A right code clears the count.
    CodeVerdict checkCode(const std::string &userId, CodePurpose purpose, const std::string &codeMac,
                          std::int64_t now, int maxAttempts, std::int64_t guessWindow);

    void storeRefreshToken(const std::string &tokenHash, const std::string &userId, const std::string &family,
                           std::int64_t expiresAt);
    // Marks the presented token used and stores its successor in the same family. A token that was
    // already used revokes its whole family.
    Rotation rotateRefreshToken(const std::string &presentedHash, const std::string &successorHash, std::int64_t now,
                                std::int64_t successorExpiresAt);

private:
    Database &m_db;
};

} // namespace backend
