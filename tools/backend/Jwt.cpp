// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Jwt.h"

#include "backend/Crypto.h"

#include <nlohmann/json.hpp>

namespace backend {

using nlohmann::json;

std::string signAccessToken(const AccessClaims &claims, const std::string &secret)
{
    // nlohmann::json keeps object keys sorted by default, so the header always serialises the same
    // way, with "alg" before "typ".
    const json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const json payload = {{"sub", claims.userId},    {"email", claims.email},   {"iat", claims.issuedAt},
                          {"exp", claims.expiresAt}, {"gen", claims.generation}};
    // The signing input is the two unpadded base64url segments joined by '.'. The signature is the
    // HMAC over exactly these bytes.
    const auto signingInput = crypto::base64UrlEncode(header.dump()) + '.' + crypto::base64UrlEncode(payload.dump());
    return signingInput + '.' + crypto::base64UrlEncode(crypto::hmacSha256(secret, signingInput));
}

std::optional<AccessClaims> verifyAccessToken(const std::string &token, const std::string &secret, std::int64_t now)
{
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : token.find('.', firstDot + 1);
    // Exactly two dots are required. A token with fewer, or with a third dot, is rejected before
    // any decoding.
    if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos)
        return std::nullopt;
    const auto signingInput = token.substr(0, secondDot);
    const auto signature = crypto::base64UrlDecode(token.substr(secondDot + 1));
    // The signature is checked before the header or payload is decoded or parsed, so unsigned JSON
    // never reaches the parser. The comparison time depends only on the signature length.
    if (!signature || !crypto::constantTimeEquals(*signature, crypto::hmacSha256(secret, signingInput)))
        return std::nullopt;

    const auto headerText = crypto::base64UrlDecode(token.substr(0, firstDot));
    const auto payloadText = crypto::base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
    if (!headerText || !payloadText)
        return std::nullopt;
    // Passing false disables exceptions: invalid JSON yields a discarded value, which then fails
    // the is_object test.
    const auto header = json::parse(*headerText, nullptr, false);
    const auto payload = json::parse(*payloadText, nullptr, false);
    if (!header.is_object() || !payload.is_object())
        return std::nullopt;
    // Any other "alg", or a missing one, is refused even though the HMAC already matched.
    if (!header.contains("alg") || header["alg"] != "HS256")
        return std::nullopt;

    auto text = [&](const char *key) -> std::optional<std::string> {
        if (!payload.contains(key) || !payload[key].is_string())
            return std::nullopt;
        return payload[key].get<std::string>();
    };
    auto integer = [&](const char *key) -> std::optional<std::int64_t> {
        if (!payload.contains(key) || !payload[key].is_number_integer())
            return std::nullopt;
        return payload[key].get<std::int64_t>();
    };
    const auto sub = text("sub");
    const auto email = text("email");
    const auto iat = integer("iat");
    const auto exp = integer("exp");
    const auto gen = integer("gen");
    // All five claims must be present with the right JSON type. "exp" must be strictly after now:
    // with exp 100 and now 100 the token is expired. "iat" is not compared with now.
    if (!sub || !email || !iat || !exp || !gen || *exp <= now)
        return std::nullopt;
    return AccessClaims{*sub, *email, *iat, *exp, *gen};
}

} // namespace backend
