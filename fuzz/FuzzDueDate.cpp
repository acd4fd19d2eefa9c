// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a Canvas timestamp. An instant that comes out, written back in the canonical UTC
// form, reads as the same instant; the cache answers exactly as the parser does.
#include "Canvas/DueDateCache.h"
#include "FuzzCheck.h"

#include <chrono>

namespace {

// "YYYY-MM-DDThh:mm:ss.ffffffZ", or nothing for a year outside 0000–9999.
std::optional<QString> canonicalForm(CanvasInstant instant)
{
    using namespace std::chrono;
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    if (int(date.year()) < 0 || int(date.year()) > 9999)
        return std::nullopt;
    const hh_mm_ss<microseconds> time(instant - day);
    return QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02lld.%06lldZ", int(date.year()), unsigned(date.month()),
                             unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                             static_cast<long long>(time.seconds().count()),
                             static_cast<long long>(time.subseconds().count()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DueDateCache cache; // one per input: the cache never forgets, the fuzzer's memory would grow
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    const auto parsed = DueDateCache::parse(text);
    FUZZ_CHECK(cache.date(text) == parsed);
    FUZZ_CHECK(cache.contains(text) == parsed.has_value());
    if (!parsed)
        return 0;
    if (const auto canonical = canonicalForm(*parsed))
        FUZZ_CHECK(DueDateCache::parse(*canonical) == parsed);
    (void)DueDateCache::toDateTime(*parsed);
    return 0;
}
