// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The session manager belongs to a window and can go while the client still has requests in
// flight (coroutines awaiting replies keep the client alive). The client must then end its walks
// without touching the manager again. Run under AddressSanitizer, a use of the freed manager fails.
#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"

#include "support/HangTimeout.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

using ApiLifetimeTest = ApiTestFixture;

TEST_F(ApiLifetimeTest, AListingInFlightEndsWhenItsSessionManagerGoes)
{
    const std::string path = "/api/v1/courses/" + std::to_string(m_school.sample().bigCourseId) + "/assignments";
    // The first page is slow; the window closes while it is on its way, and the reply still comes.
    demoschool::Fault slow;
    slow.delay = std::chrono::milliseconds(400);
    slow.times = 1;
    m_school.injectFault(path, slow);

    const CanvasQueryItems items{{QStringLiteral("per_page"), QStringLiteral("7")}};
    auto listing = m_api->fetchPaginated<CanvasAssignment>(QString::fromStdString(path), items);
    // The window closes once the first page has been asked for. This thread runs no events until
    // then, so the reply cannot have been taken in before the manager goes, however busy the machine.
    const QDeadlineTimer deadline(hangTimeoutMs);
    while (requestsTo(path).empty() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(requestsTo(path).size(), 1u);
    m_auth.reset();
    const auto result = QCoro::waitFor(listing);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CanvasAPIService::sessionEnded());
    EXPECT_FALSE(result.error().isUnauthorized()) << "no one is signed out for a closed window";
    EXPECT_EQ(requestsTo(path).size(), 1u) << "no page after the manager went";

    // A client whose manager is gone sends nothing at all.
    m_school.clearRequests();
    const auto later = QCoro::waitFor(m_api->fetchAssignments(101, false));
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error(), CanvasAPIService::sessionEnded());
    EXPECT_TRUE(m_school.requests().empty());
}

TEST_F(ApiLifetimeTest, AManagerOwnedElsewhereIsOnlyWatched)
{
    // A holder that keeps its manager in a shared pointer: the client never keeps it alive.
    auto manager = std::make_shared<CanvasAuthManager>();
    QPointer<CanvasAuthManager> watch(manager.get());
    auto client = std::make_shared<CanvasAPIService>(manager, m_baseURL);
    ASSERT_TRUE(QCoro::waitFor(client->makeURL(QStringLiteral("/api/v1/users/self/profile"))).has_value());
    manager.reset();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(QCoro::waitFor(client->makeURL(QStringLiteral("/api/v1/users/self/profile"))).error(),
              CanvasAPIService::sessionEnded());
}

} // namespace
