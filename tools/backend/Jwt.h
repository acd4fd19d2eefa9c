// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// HS256 JSON Web Tokens for account access.
#include <cstdint>
#include <optional>
#include <string>

namespace backend {

struct AccessClaims
{
    std::string userId; // "sub"
    std::string email;
    std::int64_t issuedAt = 0;  // "iat", seconds since 1970
    std::int64_t expiresAt = 0; // "exp"
    std::int64_t generation = 0; // "gen": bumped when a password is reset, so older tokens stop working
};

std::string signAccessToken(const AccessClaims &claims, const std::string &secret);

// Checks the header (alg exactly HS256), the signature and that "exp" lies after `now`.
std::optional<AccessClaims> verifyAccessToken(const std::string &token, const std::string &secret, std::int64_t now);

} // namespace backend
