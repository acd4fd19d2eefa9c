// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Time arithmetic for the Google stand-in, without Qt: RFC 3339 texts, civil dates, and the UTC
// offset of an IANA zone read from the system's zoneinfo files (as Google writes date-times in
// the calendar's zone).
namespace fakegoogle {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int &year, unsigned &month, unsigned &day);

// "2025-03-10T09:00:00-07:00", "2025-03-10T16:00:00Z", "2025-03-10T16:00:00.250Z" → seconds since
// 1970 (fractions dropped). Anything else → nothing.
std::optional<int64_t> parseDateTime(const std::string &text);
// "2025-03-10" → days since 1970.
std::optional<int64_t> parseDate(const std::string &text);
std::string formatDate(int64_t days);
// The instant written with the given offset: "2025-03-10T09:00:00-07:00" ("Z" for offset 0).
std::string formatDateTime(int64_t seconds, int offsetSeconds);

// Whether a zone of that name exists in the system's zoneinfo ("UTC" always does).
bool isZoneName(const std::string &zone);
// The zone's offset from UTC at an instant; 0 for an unknown zone.
int zoneOffset(const std::string &zone, int64_t seconds);

// SHA-256 and URL-safe base64 without padding, for checking PKCE challenges.
std::string sha256(const std::string &bytes);
std::string base64Url(const std::string &bytes);

} // namespace fakegoogle
