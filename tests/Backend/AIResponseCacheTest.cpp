// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AI response cache on its own: the key's digest and the entries' lifetime.
#include "Backend/AIResponseCache.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ManualClock
{
public:
    AIResponseCache::Clock function()
    {
        return [now = m_now] { return *now; };
    }
    void advance(std::chrono::steady_clock::duration by) { *m_now += by; }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> m_now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
};

} // namespace

TEST(AIResponseCacheKey, IsSha256HexOfLengthPrefixedParts)
{
    const QString key = AIResponseCache::key({QStringLiteral("/ai/chat"), QStringLiteral("chat"), QStringLiteral("S")});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch()) << key.toStdString();

    // No parts at all: the digest of nothing.
    EXPECT_EQ(AIResponseCache::key({}),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // One empty part: the digest of an 8-byte zero length.
    EXPECT_EQ(AIResponseCache::key({QString()}),
              QStringLiteral("af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc"));
}

TEST(AIResponseCacheKey, MovingTextAcrossABoundaryChangesTheKey)
{
    struct Case
    {
        QList<QString> a;
        QList<QString> b;
    };
    const Case cases[] = {
        {{QStringLiteral("system"), QStringLiteral("user"), QStringLiteral("hi")},
         {QStringLiteral("systemu"), QStringLiteral("ser"), QStringLiteral("hi")}},
        {{QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("hi")},
         {QStringLiteral("s"), QStringLiteral("userhi"), QString()}},
        {{QStringLiteral("ab"), QString()}, {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("x")}, {QStringLiteral("x"), QString()}},
    };
    for (const Case &c : cases)
        EXPECT_NE(AIResponseCache::key(c.a), AIResponseCache::key(c.b)) << c.a.join(u'|').toStdString();

    // Non-ASCII text is counted in UTF-8 bytes, so equal texts still agree.
    EXPECT_EQ(AIResponseCache::key({QStringLiteral("é🙂")}), AIResponseCache::key({QString::fromUtf8("é🙂")}));
}

TEST(AIResponseCacheLifetime, EntryLivesUpToItsOwnTtlInclusive)
{
    ManualClock clock;
    AIResponseCache cache(clock.function());
    cache.store(QStringLiteral("k"), QStringLiteral("answer"), 300);

    clock.advance(300s);
    const auto atTtl = cache.lookup(QStringLiteral("k"));
    ASSERT_TRUE(atTtl);
    EXPECT_EQ(atTtl->response, QStringLiteral("answer"));
    EXPECT_DOUBLE_EQ(atTtl->ageSeconds, 300.0);

    clock.advance(1ms);
    EXPECT_FALSE(cache.lookup(QStringLiteral("k")));
    EXPECT_TRUE(cache.contains(QStringLiteral("k"))) << "expired entries stay until evicted";
    cache.evictExpiredEntries();
    EXPECT_FALSE(cache.contains(QStringLiteral("k")));
}

TEST(AIResponseCacheLifetime, EvictionKeepsLiveEntriesAndStoreReplaces)
{
    ManualClock clock;
    AIResponseCache cache(clock.function());
    cache.store(QStringLiteral("short"), QStringLiteral("a"), 10);
    cache.store(QStringLiteral("long"), QStringLiteral("b"), 600);
    clock.advance(11s);
    cache.evictExpiredEntries();
    EXPECT_FALSE(cache.contains(QStringLiteral("short")));
    ASSERT_TRUE(cache.lookup(QStringLiteral("long")));

    // A new store replaces the entry and restarts its age.
    cache.store(QStringLiteral("long"), QStringLiteral("c"), 5);
    clock.advance(5s);
    EXPECT_EQ(cache.lookup(QStringLiteral("long"))->response, QStringLiteral("c"));
    clock.advance(1s);
    EXPECT_FALSE(cache.lookup(QStringLiteral("long")));
    EXPECT_EQ(cache.size(), 1);
}
