// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace backend::crypto {

namespace {
// The URL-safe base64 alphabet: each 6-bit value from 0 to 63 indexes one character, with '-' for
// 62 and '_' for 63. base64UrlEncode never emits '=' padding.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t kSaltBytes = 16;
// The PBKDF2 output length, the same as one SHA-256 digest. verifyPassword rejects any stored hash
// whose decoded length differs from this.
constexpr std::size_t kHashBytes = 32;

// Derives kHashBytes bytes from password and salt with PBKDF2-HMAC-SHA256. It throws on failure,
// so hashPassword and verifyPassword raise an exception rather than return a wrong hash.
std::string pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}
} // namespace

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    // A count of zero returns an empty string without asking OpenSSL. Any failure of the generator
    // throws, so callers never receive zero-filled output as if it were random.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no secure random bytes available");
    return out;
}

// With the default 32 bytes the token has 43 characters: ten full 3-byte groups give 40
// characters, and the 2 leftover bytes give 3 more.
std::string randomToken(std::size_t byteCount) { return base64UrlEncode(randomBytes(byteCount)); }

std::string randomDigits(int count)
{
    std::string out;
    // A count of zero or less returns an empty string.
    while (static_cast<int>(out.size()) < count) {
        const auto byte = static_cast<unsigned char>(randomBytes(1)[0]);
        // 250 is 25 × 10, so bytes 0 to 249 hit each digit exactly 25 times. Keeping 250 to 255
        // would give the digits 0 to 5 one extra chance each.
        if (byte >= 250) // reject to keep the digits uniform
            continue;
        out.push_back(static_cast<char>('0' + byte % 10));
    }
    return out;
}

std::string randomUuid()
{
    auto bytes = randomBytes(16);
    // Sets the high nibble of byte 6 to 4, which marks version 4.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    // Sets the top two bits of byte 8 to binary 10, the standard variant.
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const auto hex = toHex(bytes);
    // The 32 hex characters are split into groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-'
        + hex.substr(20);
}

std::string base64UrlEncode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Encodes whole 3-byte groups into 4 characters each. For 5 input bytes one group runs here
    // and 2 bytes are left for the tail, giving 4 + 3 = 7 characters.
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const auto rest = bytes.size() - i;
    if (rest == 1) {
        // One leftover byte holds 8 bits, which need two 6-bit characters. Two leftover bytes (16
        // bits) need three.
        const auto n = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
    } else if (rest == 2) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A length of 4k+1 leaves a lone character of 6 bits, too few for a byte, so no encoder output
    // has that length. The '=' padding character maps to -1 below and is rejected too.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        // Bits shift out of the top of the unsigned buffer. Only the low bits + 6 bits are read
        // again, and that is at most 13, so the lost high bits never matter.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // A byte is emitted as soon as 8 bits are buffered. The remaining bits stay in the low
            // end of the buffer for the next character.
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, so every text has exactly one decoding.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::string sha256(std::string_view data)
{
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(),
           reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

std::string sha256Hex(std::string_view data) { return toHex(sha256(data)); }

std::string hmacSha256(std::string_view key, std::string_view data)
{
    // The buffer is sized for the largest digest OpenSSL supports, then trimmed to the length HMAC
    // reports (32 for SHA-256).
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
         data.size(), reinterpret_cast<unsigned char *>(out.data()), &length);
    out.resize(length);
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // An early return on a length mismatch makes the timing depend on the lengths only. For equal
    // lengths it does not depend on where the bytes differ.
    if (a.size() != b.size())
        return false;
    // Two empty views are equal without calling CRYPTO_memcmp on data pointers that may be null.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hashPassword(std::string_view password, int iterations)
{
    const auto salt = randomBytes(kSaltBytes);
    // With 1000 iterations the result looks like "pbkdf2-sha256$1000$" followed by a 22-character
    // salt, '$', and a 43-character hash. The salt is 16 bytes and the hash 32 bytes.
    return "pbkdf2-sha256$" + std::to_string(iterations) + '$' + base64UrlEncode(salt) + '$'
        + base64UrlEncode(pbkdf2(password, salt, iterations));
}

bool verifyPassword(std::string_view password, std::string_view storedHash)
{
    std::array<std::string_view, 4> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first three fields end at the next '$', while the fourth runs to the end of the
        // string. A stray '$' in the last field therefore stays in it and fails base64url
        // decoding.
        const auto end = i + 1 < parts.size() ? storedHash.find('$', start) : storedHash.size();
        if (end == std::string_view::npos)
            return false;
        parts[i] = storedHash.substr(start, end - start);
        start = end + 1;
    }
    if (parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    const auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // from_chars must consume the whole field. A sign, spaces, trailing text, overflow or a count
    // below 1 all make the hash count as malformed.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || iterations < 1)
        return false;
    const auto salt = base64UrlDecode(parts[2]);
    const auto expected = base64UrlDecode(parts[3]);
    // The salt may have any decoded length, but the expected hash must be exactly kHashBytes.
    if (!salt || !expected || expected->size() != kHashBytes)
        return false;
    // Recomputes the hash with the stored salt and iteration count. The comparison time depends
    // only on the length, not on where the hashes differ.
    return constantTimeEquals(pbkdf2(password, *salt, iterations), *expected);
}

} // namespace backend::crypto
