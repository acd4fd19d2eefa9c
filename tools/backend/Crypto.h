// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Small wrappers over OpenSSL for the stand-in: random bytes, base64url, SHA-256, HMAC-SHA256,
// PBKDF2 password hashes and constant-time comparison.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backend::crypto {

std::string randomBytes(std::size_t count);
// Random text safe for URLs and file names (base64url of `byteCount` random bytes).
std::string randomToken(std::size_t byteCount = 32);
// Six decimal digits drawn uniformly.
std::string randomDigits(int count = 6);
// A random version-4 UUID in its canonical lower-case form.
std::string randomUuid();

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string toHex(std::string_view bytes);
std::string sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

bool constantTimeEquals(std::string_view a, std::string_view b);

// "pbkdf2-sha256$<iterations>$<salt b64url>$<hash b64url>", with a fresh 16-byte salt.
std::string hashPassword(std::string_view password, int iterations);
// Checks a password against a stored hash of the form above; a malformed hash never matches.
bool verifyPassword(std::string_view password, std::string_view storedHash);

} // namespace backend::crypto
