// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "LocalHttpServer.h"

#include "Platform/Updater.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

TEST(SemanticVersionTest, ComparesByNumbersNotText)
{
    // The parse result is dereferenced without a check, so v is only given text that parses; the
    // bad inputs are checked separately below.
    const auto v = [](const char *text) { return *SemanticVersion::parse(QString::fromUtf8(text)); };
    EXPECT_GT(v("1.10.0"), v("1.9.3"));
    EXPECT_GT(v("2.0.0"), v("1.99.99"));
    // A missing patch number compares equal to zero.
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_EQ(v("v1.2.3"), v("1.2.3"));
    // A prerelease sorts below its own release but above every lower version.
    EXPECT_LT(v("2.0.0-beta"), v("2.0.0"));
    EXPECT_GT(v("2.0.0-beta"), v("1.9.9"));
    // Build metadata after the plus sign plays no part in comparison.
    EXPECT_EQ(v("1.0.0+build5"), v("1.0.0"));
    // Each of these texts must be rejected: empty, words, an empty part, five parts, a leading
    // minus and a space.
    for (const char *bad : {"", "one.two", "1..2", "1.2.3.4.5", "-1.0", "1.0 beta"})
        EXPECT_FALSE(SemanticVersion::parse(QString::fromUtf8(bad))) << bad;
}

class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Answers with whatever status and feed hold at the time of the request, so a test can
        // change them between checks.
        server.server.Get("/feed", [this](const httplib::Request &, httplib::Response &response) {
            response.set_header("Connection", "close");
            response.status = status;
            response.set_content(feed, "application/json");
        });
        server.server.Get("/slow", [this](const httplib::Request &, httplib::Response &response) {
            // Answers only once the test has ended (or after a hang's limit).
            std::unique_lock lock(releaseMutex);
            // Waits until TearDown sets released, or until the hang limit passes, and then
            // answers.
            releaseCondition.wait_for(lock, std::chrono::milliseconds(hangTimeoutMs), [this] { return released; });
            response.set_header("Connection", "close");
            response.set_content(feed, "application/json");
        });
        ASSERT_TRUE(server.start());
    }
    // The server's threads read the fixture's members: release a pending /slow and join them
    // before any member is gone.
    void TearDown() override
    {
        {
            // The flag is set under the lock the handler waits on, so its wait cannot miss the
            // notify.
            std::lock_guard lock(releaseMutex);
            released = true;
        }
        releaseCondition.notify_all();
        // The server stops only after a pending /slow has been released, so joining its threads
        // does not wait out the hang limit.
        server.stop();
    }

    // Only the check that is meant to time out gets a short time: on a busy machine (or under a
    // sanitizer) an answer that is merely slow must not read as a time-out.
    UpdateCheckResult check(const QString &path, const QString &currentVersion = QStringLiteral("1.4.0"),
                            std::chrono::milliseconds timeout = 30s)
    {
        // Each check uses a new Updater, so no state carries over from one check to the next.
        Updater updater(server.url(path), currentVersion);
        updater.setTimeout(timeout);
        return QCoro::waitFor(updater.check());
    }

    // Declared before the server, so they outlive its threads even when a test ends early.
    std::string feed = R"({"version": "1.10.0", "url": "https://vemparisto.example/download", "notes": "Faster sync"})";
    // Atomic because the handler reads it on a server thread while the test thread changes it.
    std::atomic<int> status{200};
    std::mutex releaseMutex;
    std::condition_variable releaseCondition;
    // Guarded by releaseMutex and read only through the condition's predicate.
    bool released = false;
    TestEnvironment environment;
    LocalHttpServer server;
};

TEST_F(UpdaterTest, ComparesFeedVersionWithRunningVersion)
{
    struct Case { const char *current; UpdateCheckResult::Outcome expected; };
    for (const Case &c : {Case{"1.4.0", UpdateCheckResult::Outcome::updateAvailable},  // older
                          Case{"1.10.0", UpdateCheckResult::Outcome::upToDate},        // same
                          Case{"1.10", UpdateCheckResult::Outcome::upToDate},
                          Case{"2.0.0", UpdateCheckResult::Outcome::upToDate}}) {      // newer than feed
        // The feed always says 1.10.0, so only the running version decides the outcome.
        const auto result = check(QStringLiteral("/feed"), QString::fromUtf8(c.current));
        EXPECT_EQ(result.outcome, c.expected) << c.current;
        EXPECT_FALSE(result.error.has_value());
        // The feed's version is reported whether or not it is newer.
        EXPECT_EQ(result.latestVersion, QStringLiteral("1.10.0"));
        if (c.expected == UpdateCheckResult::Outcome::updateAvailable) {
            EXPECT_EQ(result.downloadUrl, QUrl(QStringLiteral("https://vemparisto.example/download")));
            EXPECT_EQ(result.notes, QStringLiteral("Faster sync"));
        } else {
            // A download address is given only when there is an update to download.
            EXPECT_TRUE(result.downloadUrl.isEmpty());
        }
    }
}

TEST_F(UpdaterTest, FailuresAreReportedNotMistakenForUpToDate)
{
    // Not JSON, an array, no url, a version that is a number or not a version, and a javascript or
    // file url: each one is an invalid feed.
    for (const char *bad : {"not json", "[]", R"({"version": "1.2.0"})", R"({"version": 2, "url": "https://x.example"})",
                            R"({"version": "latest", "url": "https://x.example"})",
                            R"x({"version": "9.0.0", "url": "javascript:alert(1)"})x",
                            R"({"version": "9.0.0", "url": "file:///tmp/installer"})"}) {
        feed = bad;
        const auto result = check(QStringLiteral("/feed"));
        EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::failed) << bad;
        EXPECT_EQ(result.error, UpdaterError::invalidFeed) << bad;
    }

    // /missing has no handler, so the server answers 404.
    EXPECT_EQ(check(QStringLiteral("/missing")).error, UpdaterError::badStatus); // 404
    status = 503;
    EXPECT_EQ(check(QStringLiteral("/feed")).error, UpdaterError::badStatus);
    // /slow waits until TearDown, so only this 200 ms limit can end the check.
    EXPECT_EQ(check(QStringLiteral("/slow"), QStringLiteral("1.4.0"), 200ms).error, UpdaterError::timedOut);
}

TEST_F(UpdaterTest, UnconfiguredOrInsecureFeedIsNeverFetched)
{
    // With the variable unset, there is no configured address.
    qunsetenv("VEMPARISTO_UPDATE_FEED_URL");
    EXPECT_TRUE(Updater::configuredFeedUrl().isEmpty());
    Updater unconfigured;
    const auto result = QCoro::waitFor(unconfigured.check());
    EXPECT_EQ(result.error, UpdaterError::notConfigured);

    // A plain http address is refused as insecure.
    Updater insecure(QUrl(QStringLiteral("http://updates.example/feed.json")), QStringLiteral("1.0.0"));
    EXPECT_EQ(QCoro::waitFor(insecure.check()).error, UpdaterError::insecureFeed);

    qputenv("VEMPARISTO_UPDATE_FEED_URL", "https://updates.example/feed.json");
    EXPECT_EQ(Updater::configuredFeedUrl(), QUrl(QStringLiteral("https://updates.example/feed.json")));
    // Unset again so that later tests start with no configured feed.
    qunsetenv("VEMPARISTO_UPDATE_FEED_URL");
}

TEST_F(UpdaterTest, ObservablePropertiesFollowTheCheck)
{
    Updater updater(server.url(QStringLiteral("/feed")), QStringLiteral("1.4.0"));
    QSignalSpy checking(&updater, &Updater::checkingChanged);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    QSignalSpy url(&updater, &Updater::downloadUrlChanged);

    updater.checkForUpdates();
    EXPECT_TRUE(updater.checking());
    // Ignored, so there is one finish and only two checking changes, on and off.
    updater.checkForUpdates(); // ignored while one runs
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    EXPECT_FALSE(updater.checking());
    EXPECT_EQ(checking.size(), 2);
    EXPECT_EQ(finished.size(), 1);
    // The download address changes once, from empty to the feed's.
    EXPECT_EQ(url.size(), 1);
    EXPECT_EQ(updater.latestVersion(), QStringLiteral("1.10.0"));
    EXPECT_EQ(updater.downloadUrl(), QUrl(QStringLiteral("https://vemparisto.example/download")));
    EXPECT_EQ(updater.statusText(), QStringLiteral("Vemparisto 1.10.0 is available."));

    // A failed check explains itself but keeps what the last good check found.
    status = 500;
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    // The status text becomes the badStatus message.
    EXPECT_EQ(updater.statusText(), updaterErrorMessage(UpdaterError::badStatus));
    // The version from the last good check remains.
    EXPECT_EQ(updater.latestVersion(), QStringLiteral("1.10.0"));
}

} // namespace
