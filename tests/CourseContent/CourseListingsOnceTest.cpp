// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Sync All Courses" against a school shaped like a real one: two courses, their file bytes on
// Canvas's file store, Canvas's request budget on (a bucket of 100 refilling 2 a second, and the
// demo's default). Each course's sync and the ingestion it hands the course to ask for each
// listing and each record once, with no refusal; a sync in which nothing changed asks for the
// listings alone. Counted per path from the school's own log; the school's pauses pass on its clock.
#include "CourseSyncTestSupport.h"

#include "Canvas/CanvasThrottle.h"
#include "fakes/GeminiStandIn.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>

using namespace CourseSyncTest;

namespace {

struct Budget
{
    const char *label;
    demoschool::ThrottleSettings settings;
};

void PrintTo(const Budget &budget, std::ostream *out)
{
    *out << budget.label;
}

class CourseListingsOnce : public SchoolFixture, public ::testing::WithParamInterface<Budget>
{
protected:
    static constexpr qint64 statistics = 102; // the big course

    void SetUp() override
    {
        SchoolFixture::SetUp();
        CanvasThrottle::resetForTesting();
        CanvasThrottle::pauseHookForTesting = [this](std::chrono::milliseconds pause) {
            school.advanceClock(pause);
            return std::chrono::milliseconds(0);
        };
        school.setFileHost(true);
        school.setThrottle(GetParam().settings);
        standIn.emplace(environment.dataDir());
    }

    void TearDown() override
    {
        SchoolFixture::TearDown();
        CanvasThrottle::pauseHookForTesting = nullptr;
        CanvasThrottle::resetForTesting();
        standIn.reset();
    }

    // Each course synced in turn, each sync followed by the ingestion it hands the course to.
    void syncAllCourses(const std::vector<CourseContentViewModel *> &models)
    {
        for (CourseContentViewModel *model : models)
            ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed) << model->courseId();
    }

    // API requests per listing or record: its path, and for the two listings of discussion
    // topics whether it asked for the announcements. A listing's further pages are left out.
    std::map<std::string, int> askedPerListing() const
    {
        std::map<std::string, int> asked;
        for (const demoschool::RecordedRequest &request : school.requests()) {
            if (request.path.rfind("/api/v1/", 0) != 0)
                continue;
            if (const auto page = request.param("page"); page && *page != "1" && *page != "first")
                continue;
            std::string key = request.path;
            if (request.param("only_announcements"))
                key += " (announcements)";
            ++asked[key];
        }
        return asked;
    }

    // The ids of the items the course's last ingestion saved.
    std::set<std::string> savedItems(qint64 courseId) const
    {
        std::set<std::string> ids;
        const QByteArray bytes = readBytes(environment.dataDir() + QStringLiteral("/ingestion/%1/parsed_content.json").arg(courseId));
        for (const auto &item : nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false))
            ids.insert(item.at("id").get<std::string>());
        return ids;
    }

    std::optional<GeminiStandIn> standIn;
};

TEST_P(CourseListingsOnce, EachListingOncePerRunAndOnlyTheListingsWhenNothingChanged)
{
    auto big = makeModel(statistics, QStringLiteral("Introduction to Statistics"));
    auto small = makeModel(biology, QStringLiteral("Biology"));
    const std::vector<CourseContentViewModel *> models{big.get(), small.get()};

    LogCapture log;
    syncAllCourses(models);
    EXPECT_EQ(school.throttledCount(), 0) << "paced within the budget";
    // The ingestions sent nothing of their own: every listing came from the sync before.
    const QStringList completions = log.linesContaining(QStringLiteral("[Engine] Ingestion complete"));
    ASSERT_EQ(completions.size(), 2);
    for (const QString &line : completions)
        EXPECT_TRUE(line.contains(QStringLiteral("API calls: 0 ("))) << line.toStdString();
    const std::map<std::string, int> first = askedPerListing();
    for (const auto &[listing, count] : first)
        EXPECT_EQ(count, 1) << listing << " asked " << count << " times";
    for (const qint64 course : {statistics, biology})
        for (const std::string listing : {"/modules", "", "/discussion_topics", "/discussion_topics (announcements)",
                                          "/assignments", "/pages", "/front_page", "/files"})
            EXPECT_TRUE(first.contains(apiPath(course, listing))) << course << listing;

    // Nothing changed: the listings of each course once, no page and no file asked for again, and
    // the same items indexed (the documents that sources link among them).
    const std::set<std::string> indexed = savedItems(statistics);
    ASSERT_GT(indexed.size(), 100u);
    school.clearRequests();
    syncAllCourses(models);
    EXPECT_EQ(savedItems(statistics), indexed);
    EXPECT_EQ(school.throttledCount(), 0);
    const std::map<std::string, int> second = askedPerListing();
    std::vector<std::string> records;
    for (const auto &[listing, count] : second) {
        EXPECT_EQ(count, 1) << listing << " asked " << count << " times";
        if (listing.find("/pages/") != std::string::npos || listing.rfind("/api/v1/files/", 0) == 0)
            records.push_back(listing);
    }
    EXPECT_LE(second.size(), 8u * models.size()) << "one request per listing per course";
    EXPECT_TRUE(records.empty()) << records.size() << " records asked again, the first " << records.front();
    EXPECT_TRUE(school.fileDownloadCounts().empty());
}

INSTANTIATE_TEST_SUITE_P(Budgets, CourseListingsOnce,
                         ::testing::Values(Budget{"a bucket of 100 refilling 2 a second",
                                                  demoschool::ThrottleSettings::bucket(100, 1, 2)},
                                           Budget{"the demo school's default budget",
                                                  demoschool::ThrottleSettings{.enabled = true}}),
                         [](const ::testing::TestParamInfo<Budget> &info) {
                             return info.index == 0 ? std::string("Bucket100Refill2") : std::string("DemoDefault");
                         });

} // namespace
