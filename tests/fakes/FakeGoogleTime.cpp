// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeGoogleTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

namespace fakegoogle {

int64_t daysFromCivil(int year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = unsigned(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t days, int &year, unsigned &month, unsigned &day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(int64_t(yoe) + era * 400 + (month <= 2));
}

namespace {

bool validDay(int year, unsigned month, unsigned day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    int y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(daysFromCivil(year, month, day), y, m, d);
    return y == year && m == month && d == day;
}

} // namespace

std::optional<int64_t> parseDateTime(const std::string &text)
{
    static const std::regex form(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|z|([+-])(\d{2}):(\d{2}))$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    const int year = std::stoi(m[1]);
    const unsigned month = unsigned(std::stoi(m[2])), day = unsigned(std::stoi(m[3]));
    const int hour = std::stoi(m[4]), minute = std::stoi(m[5]), second = std::stoi(m[6]);
    if (!validDay(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (m[9].matched) {
        const int offset = std::stoi(m[10]) * 3600 + std::stoi(m[11]) * 60;
        seconds -= m[9] == "-" ? -offset : offset;
    }
    return seconds;
}

std::optional<int64_t> parseDate(const std::string &text)
{
    static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    const int year = std::stoi(m[1]);
    const unsigned month = unsigned(std::stoi(m[2])), day = unsigned(std::stoi(m[3]));
    if (!validDay(year, month, day))
        return std::nullopt;
    return daysFromCivil(year, month, day);
}

std::string formatDate(int64_t days)
{
    int year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day);
    return buffer;
}

std::string formatDateTime(int64_t seconds, int offsetSeconds)
{
    const int64_t local = seconds + offsetSeconds;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    char buffer[40];
    const std::string date = formatDate(days);
    if (offsetSeconds == 0) {
        std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02dZ", date.c_str(), int(rest / 3600),
                      int(rest / 60 % 60), int(rest % 60));
    } else {
        const int magnitude = std::abs(offsetSeconds);
        std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02d%c%02d:%02d", date.c_str(), int(rest / 3600),
                      int(rest / 60 % 60), int(rest % 60), offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                      magnitude / 60 % 60);
    }
    return buffer;
}

namespace {

struct Zone
{
    std::vector<int64_t> transitions;
    std::vector<uint8_t> typeOfTransition;
    std::vector<int32_t> offsets; // per type
    int32_t firstOffset = 0;
};

bool safeZoneName(const std::string &zone)
{
    static const std::regex form(R"(^[A-Za-z][A-Za-z0-9_+\-]*(/[A-Za-z0-9_+\-]+)*$)");
    return !zone.empty() && zone.size() < 64 && std::regex_match(zone, form);
}

uint32_t be32(const std::string &data, size_t at)
{
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16
           | uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
}

// Reads the 64-bit (version 2+) body of a TZif file.
std::optional<Zone> readZone(const std::string &name)
{
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 44 || data.compare(0, 4, "TZif") != 0)
        return std::nullopt;
    const auto counts = [&](size_t at) {
        std::array<uint32_t, 6> c{};
        for (size_t i = 0; i < 6; ++i)
            c[i] = be32(data, at + 20 + 4 * i);
        return c; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    };
    auto c = counts(0);
    size_t at = 44;
    bool wide = false;
    if (data[4] >= '2') {
        at += c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
        if (data.size() < at + 44)
            return std::nullopt;
        c = counts(at);
        at += 44;
        wide = true;
    }
    const size_t timeSize = wide ? 8 : 4;
    if (data.size() < at + c[3] * (timeSize + 1) + c[4] * 6)
        return std::nullopt;
    Zone zone;
    for (uint32_t i = 0; i < c[3]; ++i) {
        int64_t t = 0;
        if (wide)
            t = int64_t(uint64_t(be32(data, at + 8 * i)) << 32 | be32(data, at + 8 * i + 4));
        else
            t = int32_t(be32(data, at + 4 * i));
        zone.transitions.push_back(t);
    }
    at += c[3] * timeSize;
    for (uint32_t i = 0; i < c[3]; ++i)
        zone.typeOfTransition.push_back(uint8_t(data[at + i]));
    at += c[3];
    for (uint32_t i = 0; i < c[4]; ++i)
        zone.offsets.push_back(int32_t(be32(data, at + 6 * i)));
    if (zone.offsets.empty())
        return std::nullopt;
    zone.firstOffset = zone.offsets.front();
    return zone;
}

std::optional<Zone> zoneNamed(const std::string &name)
{
    static std::mutex mutex;
    static std::map<std::string, std::optional<Zone>> zones;
    if (!safeZoneName(name))
        return std::nullopt;
    std::lock_guard lock(mutex);
    auto it = zones.find(name);
    if (it == zones.end())
        it = zones.emplace(name, readZone(name)).first;
    return it->second;
}

} // namespace

bool isZoneName(const std::string &zone)
{
    return zone == "UTC" || zoneNamed(zone).has_value();
}

int zoneOffset(const std::string &name, int64_t seconds)
{
    const auto zone = zoneNamed(name);
    if (!zone)
        return 0;
    const auto after = std::upper_bound(zone->transitions.begin(), zone->transitions.end(), seconds);
    if (after == zone->transitions.begin())
        return zone->firstOffset;
    const size_t index = size_t(after - zone->transitions.begin()) - 1;
    const uint8_t type = zone->typeOfTransition[index];
    return type < zone->offsets.size() ? zone->offsets[type] : 0;
}

std::string sha256(const std::string &bytes)
{
    static constexpr std::array<uint32_t, 64> k = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message = bytes;
    const uint64_t bitLength = uint64_t(bytes.size()) * 8;
    message.push_back(char(0x80));
    while (message.size() % 64 != 56)
        message.push_back(0);
    for (int i = 7; i >= 0; --i)
        message.push_back(char(bitLength >> (8 * i)));
    const auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
        std::array<uint32_t, 64> w{};
        for (size_t i = 0; i < 16; ++i)
            w[i] = be32(message, chunk + 4 * i);
        for (size_t i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        auto v = h;
        for (size_t i = 0; i < 64; ++i) {
            const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
            const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
            const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
            const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const uint32_t t2 = s0 + maj;
            v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
        }
        for (size_t i = 0; i < 8; ++i)
            h[i] += v[i];
    }
    std::string digest;
    for (uint32_t word : h) {
        for (int i = 3; i >= 0; --i)
            digest.push_back(char(word >> (8 * i)));
    }
    return digest;
}

std::string base64Url(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63]};
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63]};
    }
    return out;
}

} // namespace fakegoogle
