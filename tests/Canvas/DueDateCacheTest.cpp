// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas timestamps become instants in one place. Only the internet date-time form is accepted
// (with or without a fraction of the second, always with a zone); successful parses are
// remembered, failures are not, and many threads may ask at once.
#include "Canvas/DueDateCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

CanvasInstant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, microseconds fraction = microseconds(0))
{
    return CanvasInstant(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + fraction);
}

TEST(DueDateCache, AcceptsOnlyTheInternetDateTimeForm)
{
    struct Case
    {
        const char16_t *text;
        std::optional<CanvasInstant> expected;
    };
    const std::vector<Case> cases = {
        {u"2024-09-15T23:59:59Z", utc(2024, 9, 15, 23, 59, 59)},
        {u"2024-09-15T23:59:59.123Z", utc(2024, 9, 15, 23, 59, 59, milliseconds(123))},
        {u"2024-09-15T23:59:59.5Z", utc(2024, 9, 15, 23, 59, 59, milliseconds(500))},
        {u"2024-09-15T23:59:59.000001Z", utc(2024, 9, 15, 23, 59, 59, microseconds(1))},
        {u"2024-09-15T23:59:59.1234567Z", utc(2024, 9, 15, 23, 59, 59, microseconds(123456))},
        {u"2024-09-15T23:59:59+02:00", utc(2024, 9, 15, 21, 59, 59)},
        {u"2024-09-15T23:59:59.250+02:00", utc(2024, 9, 15, 21, 59, 59, milliseconds(250))},
        {u"2024-09-15T20:30:00-06:30", utc(2024, 9, 16, 3, 0, 0)},
        {u"2024-09-15T23:59:59+00:00", utc(2024, 9, 15, 23, 59, 59)},
        {u"2024-09-15T23:59:59-00:00", utc(2024, 9, 15, 23, 59, 59)},
        {u"2024-01-01T00:30:00+01:00", utc(2023, 12, 31, 23, 30, 0)},
        {u"2024-02-29T12:00:00Z", utc(2024, 2, 29, 12, 0, 0)},
        {u"1969-12-31T23:59:59.5Z", utc(1969, 12, 31, 23, 59, 59, milliseconds(500))},

        {u"", std::nullopt},
        {u"2024-09-15", std::nullopt},                 // date only
        {u"2024-09-15T23:59:59", std::nullopt},        // no zone
        {u"2024-09-15T23:59:59.123", std::nullopt},    // no zone, with fraction
        {u"2024-09-15T23:59Z", std::nullopt},          // no seconds
        {u"2024-09-15 23:59:59Z", std::nullopt},       // space instead of T
        {u"2024-09-15t23:59:59z", std::nullopt},       // lower-case designators
        {u"20240915T235959Z", std::nullopt},           // basic (compact) form
        {u"2024-09-15T23:59:59+0200", std::nullopt},   // offset without colon
        {u"2024-09-15T23:59:59+02", std::nullopt},     // offset without minutes
        {u"2024-09-15T23:59:59.Z", std::nullopt},      // empty fraction
        {u"2024-09-15T23:59:59,5Z", std::nullopt},     // comma fraction
        {u"2024-09-15T23:59:59Z ", std::nullopt},      // trailing space (no trimming)
        {u" 2024-09-15T23:59:59Z", std::nullopt},
        {u"2024-09-15T23:59:59ZZ", std::nullopt},
        {u"2024-02-30T12:00:00Z", std::nullopt},       // no such day
        {u"2023-02-29T12:00:00Z", std::nullopt},       // not a leap year
        {u"2024-13-01T12:00:00Z", std::nullopt},
        {u"2024-09-15T24:00:00Z", std::nullopt},
        {u"2024-09-15T23:60:00Z", std::nullopt},
        {u"2024-09-15T23:59:60Z", std::nullopt},
        {u"2024-09-15T23:59:59+24:00", std::nullopt},
        {u"2024-W37-7T23:59:59Z", std::nullopt},       // week date
        {u"2024-259T23:59:59Z", std::nullopt},         // ordinal date
        {u"+2024-09-15T23:59:59Z", std::nullopt},
        {u"２０２４-09-15T23:59:59Z", std::nullopt},     // full-width digits
        {u"not a date", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(DueDateCache::parse(text), c.expected);
    }
}

TEST(DueDateCache, RemembersSuccessfulParsesOnly)
{
    DueDateCache cache;
    const QString text = QStringLiteral("2024-09-15T23:59:59Z");
    const auto first = cache.date(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, utc(2024, 9, 15, 23, 59, 59));
    EXPECT_TRUE(cache.contains(text));
    EXPECT_EQ(cache.date(text), first);
    EXPECT_EQ(cache.size(), 1);

    // Same instant, different text: two entries, keyed exactly as given.
    const QString sameInstant = QStringLiteral("2024-09-15T23:59:59+00:00");
    EXPECT_EQ(cache.date(sameInstant), first);
    EXPECT_EQ(cache.size(), 2);

    // Failures leave no trace, however often they are asked.
    for (const QString &bad : {QString(), QStringLiteral("2024-09-15"), QStringLiteral(" 2024-09-15T23:59:59Z")}) {
        EXPECT_FALSE(cache.date(bad));
        EXPECT_FALSE(cache.date(bad));
        EXPECT_FALSE(cache.contains(bad));
    }
    EXPECT_EQ(cache.size(), 2);

    // The shared instance is one object and answers the same way.
    EXPECT_EQ(&DueDateCache::shared(), &DueDateCache::shared());
    EXPECT_EQ(DueDateCache::shared().date(text), first);

    // Display code sees the same instant at millisecond precision.
    const QDateTime shown = DueDateCache::toDateTime(*cache.date(QStringLiteral("2024-09-15T23:59:59.123+02:00")));
    EXPECT_EQ(shown, QDateTime(QDate(2024, 9, 15), QTime(21, 59, 59, 123), Qt::UTC));
}

TEST(DueDateCache, ManyThreadsGetConsistentInstants)
{
    constexpr int threadCount = 8;
    DueDateCache cache;

    // All threads released at once on one new text.
    const QString shared = QStringLiteral("2024-10-01T08:00:00.750-04:00");
    std::barrier start(threadCount);
    std::vector<std::optional<CanvasInstant>> results(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                results[t] = cache.date(shared);
            });
    }
    for (const auto &result : results)
        EXPECT_EQ(result, utc(2024, 10, 1, 12, 0, 0, milliseconds(750)));
    EXPECT_EQ(cache.size(), 1);

    // Many texts, overlapping between threads, with failures mixed in.
    constexpr int textCount = 500;
    std::vector<QString> texts;
    std::vector<std::optional<CanvasInstant>> expected;
    for (int i = 0; i < textCount; ++i) {
        if (i % 10 == 9) {
            texts.push_back(QStringLiteral("2024-09-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
            expected.push_back(std::nullopt);
        } else {
            texts.push_back(QStringLiteral("2024-09-%1T%2:%3:00.%4Z")
                                .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                .arg(i % 24, 2, 10, QLatin1Char('0'))
                                .arg(i % 60, 2, 10, QLatin1Char('0'))
                                .arg(i, 3, 10, QLatin1Char('0')));
            expected.push_back(utc(2024, 9, i % 28 + 1, i % 24, i % 60, 0, milliseconds(i)));
        }
    }
    std::atomic<int> mismatches{0};
    std::barrier again(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                again.arrive_and_wait();
                for (int round = 0; round < 4; ++round)
                    for (int i = 0; i < textCount; ++i) {
                        const int index = (i * 7 + t * 31 + round) % textCount;
                        if (cache.date(texts[index]) != expected[index])
                            ++mismatches;
                    }
            });
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(cache.size(), 1 + textCount - textCount / 10);
}

} // namespace
