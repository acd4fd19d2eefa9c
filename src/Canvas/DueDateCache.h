// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

// An instant as the system compares Canvas timestamps: microseconds since the Unix epoch, UTC.
// One integer, so comparisons and sorting are cheap and exact, and fractional seconds survive.
using CanvasInstant = std::chrono::sys_time<std::chrono::microseconds>;

// The one place where Canvas timestamp text becomes an instant. Canvas writes the internet
// date-time form ("2024-09-15T23:59:59Z", "2024-09-15T23:59:59.123+02:00"); sorting, filtering and
// laying out a calendar ask for the same due dates over and over, so every text that parses is
// remembered for the life of the process and each repeat costs one lookup.
class DueDateCache
{
public:
    // The single instance, made on first use.
    static DueDateCache &shared();

    // The instant the text denotes, or nothing when it is not an internet date-time. Texts are
    // cached exactly as given (no trimming, no case folding); failures are not cached.
    std::optional<CanvasInstant> date(const QString &text);

    // The parser alone, without the cache: the form with a fraction of the second
    // ("hh:mm:ss.f…", up to microseconds honoured, further digits dropped) is tried first, then
    // the form without. Both need "T" between date and time and a zone: "Z" or "±hh:mm".
    static std::optional<CanvasInstant> parse(QStringView text);

    // For display code that works with Qt's date type (millisecond precision, UTC).
    static QDateTime toDateTime(CanvasInstant instant);

    // Whether a text is remembered; for tests and diagnostics.
    bool contains(const QString &text) const;
    qsizetype size() const;

    // Tests use their own instance so that what one test caches cannot leak into another.
    DueDateCache() = default;
    DueDateCache(const DueDateCache &) = delete;
    DueDateCache &operator=(const DueDateCache &) = delete;

    // The texts' UTF-16 code units through the standard string hash: several times cheaper per
    // lookup than QHash's string hashing here, and a lookup is what every caller pays.
    struct TextHash
    {
        size_t operator()(const QString &text) const noexcept
        {
            return std::hash<std::u16string_view>{}(
                std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
        }
    };

private:
    mutable std::mutex m_lock; // held for the lookup and the insertion only, never while parsing
    std::unordered_map<QString, CanvasInstant, TextHash> m_cache;
};
