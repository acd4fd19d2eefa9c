// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The records a student meets on a real Canvas, served by the demo school the way Canvas writes
// them (Rails escaping, 25 beside 25.0, offsets beside "Z", ids past 2^32, locked and anonymous
// records), decode with what the screens need.
#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/CanvasUser.h"
#include "Canvas/DueDateCache.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// 2^32 is 4294967296. Ids above it show that a 64-bit id survives decoding without being cut to 32
// bits.
constexpr qint64 beyond32Bits = qint64(1) << 32;

using ApiFieldRecordsTest = ApiTestFixture;

// The raw profile is checked first for the absence of a plain "email" key, so the decoded address
// can only have come from another field.
TEST_F(ApiFieldRecordsTest, TheStudentsAddressIsTheProfilesPrimaryEmail)
{
    const auto reply = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/users/self/profile")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->body.contains("\"email\"")) << "Canvas's profile has no plain \"email\" key";
    // The body goes through parseCanvasJson before fromJson, the same two steps the client uses on
    // its replies.
    const auto user = CanvasUser::fromJson(*parseCanvasJson(reply->body));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->email, QStringLiteral("jordan.avery@students.demo.test"));

    // Older replies that still say "email" keep working; "primary_email" wins where both are.
    const auto older = CanvasUser::fromJson(nlohmann::json{{"id", 1}, {"name", "A"}, {"email", "a@x.test"}});
    EXPECT_EQ(older->email, QStringLiteral("a@x.test"));
    const auto both = CanvasUser::fromJson(
        nlohmann::json{{"id", 1}, {"name", "A"}, {"email", "old@x.test"}, {"primary_email", "new@x.test"}});
    EXPECT_EQ(both->email, QStringLiteral("new@x.test"));
    const auto blank = CanvasUser::fromJson(
        nlohmann::json{{"id", 1}, {"name", "A"}, {"email", "old@x.test"}, {"primary_email", ""}});
    EXPECT_EQ(blank->email, QStringLiteral("old@x.test"));
}

// The raw body is checked first for each mixed form, so the decoding checks after it really meet
// every variant rather than only one.
TEST_F(ApiFieldRecordsTest, AssignmentsDecodeWhateverWayNumbersAndTimesAreWritten)
{
    const auto raw = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/courses/101/assignments"),
                                                   {{QStringLiteral("per_page"), QStringLiteral("100")}}));
    ASSERT_TRUE(raw.has_value());
    // The wire form really mixes them: 10 and 10.0, "Z" and "-05:00", Rails-escaped markup.
    const QString text = QString::fromUtf8(raw->body);
    // The first pattern matches an integer followed by a comma or brace, such as 10. The second
    // needs a ".0" fraction, such as 10.0. Both forms must occur in the same body.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"("points_possible":\d+[,}])"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"("points_possible":\d+\.0[,}])"))));
    EXPECT_TRUE(raw->body.contains("-05:00\""));
    EXPECT_TRUE(raw->body.contains("Z\""));
    EXPECT_TRUE(raw->body.contains("\\u003cp\\u003e"));
    EXPECT_FALSE(raw->body.contains('<'));

    const auto assignments = QCoro::waitFor(m_api->fetchAssignments(101, true));
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    // dated counts assignments that have a due time. It must end above zero, or the parse check
    // inside the loop would never have run.
    int dated = 0;
    for (const CanvasAssignment &a : *assignments) {
        if (a.description) {
            EXPECT_TRUE(a.description->startsWith(QStringLiteral("<p>")));
        }
        if (a.dueAt) {
            ++dated;
            // Every due time that is present must parse through the shared DueDateCache, whichever
            // zone form it was written in.
            EXPECT_TRUE(DueDateCache::shared().date(*a.dueAt).has_value()) << a.dueAt->toStdString();
        }
    }
    // The pair of dates checked next reaches the same instant two ways: 18:59:59 at -05:00 plus
    // five hours is 23:59:59Z.
    EXPECT_GT(dated, 0);
    // An offset and its "Z" twin are the same instant.
    EXPECT_EQ(DueDateCache::shared().date(QStringLiteral("2026-03-02T18:59:59-05:00")),
              DueDateCache::shared().date(QStringLiteral("2026-03-02T23:59:59Z")));
}

// Three shapes are checked: a pending_review submission with a time but no score; comments with no
// author whose ids exceed 2^32; and a graded on_paper submission with a score but no submission
// time.
TEST_F(ApiFieldRecordsTest, SubmissionsShowPendingReviewOnPaperAndAnonymousComments)
{
    const auto submissions = QCoro::waitFor(m_api->fetchSubmissions(101));
    ASSERT_TRUE(submissions.has_value()) << submissions.error().message().toStdString();
    const auto pending = std::find_if(submissions->begin(), submissions->end(), [](const CanvasSubmission &s) {
        return s.workflowState == QStringLiteral("pending_review");
    });
    // find_if stops at the first pending_review submission. The ASSERT makes sure one exists
    // before the iterator is dereferenced.
    ASSERT_NE(pending, submissions->end());
    EXPECT_TRUE(pending->submittedAt.has_value());
    EXPECT_FALSE(pending->score.has_value());

    bool anonymous = false;
    for (const CanvasSubmission &s : *submissions)
        for (const auto &comment : s.submissionComments.value_or(QList<CanvasSubmissionComment>()))
            if (!comment.authorId) {
                anonymous = true;
                EXPECT_GT(comment.id, beyond32Bits);
            }
    EXPECT_TRUE(anonymous);

    // A paper exam graded in class: a grade without a submission time.
    const auto assignments = QCoro::waitFor(m_api->fetchAssignments(101, true));
    ASSERT_TRUE(assignments.has_value());
    bool onPaper = false;
    for (const CanvasSubmission &s : *submissions) {
        // Each submission is joined to its assignment by id with a linear search. A submission
        // whose assignment is not in the listing is skipped.
        const auto assignment = std::find_if(assignments->begin(), assignments->end(),
                                             [&](const CanvasAssignment &a) { return a.id == s.assignmentId; });
        // submissionTypes must equal the one-element list ["on_paper"], not merely contain it.
        if (assignment != assignments->end() && assignment->submissionTypes == QStringList{QStringLiteral("on_paper")}
            && s.workflowState == QStringLiteral("graded")) {
            onPaper = true;
            EXPECT_FALSE(s.submittedAt.has_value());
            EXPECT_TRUE(s.score.has_value());
        }
    }
    EXPECT_TRUE(onPaper);
}

// Each item kind has its own fields. SubHeader has no htmlUrl, url or contentId. Page has pageUrl
// but no contentId. ExternalUrl has externalUrl and htmlUrl. Every other kind has contentId.
TEST_F(ApiFieldRecordsTest, ModuleItemsCarryWhatTheirKindHas)
{
    const auto modules = QCoro::waitFor(m_api->fetchModules(101));
    ASSERT_TRUE(modules.has_value()) << modules.error().message().toStdString();
    QSet<QString> seen;
    for (const CanvasModule &module : *modules) {
        for (const CanvasModuleItem &item : module.items.value_or(QList<CanvasModuleItem>())) {
            // The trace names the item type, so a failure says which kind broke its rule.
            SCOPED_TRACE(item.type.toStdString());
            seen.insert(item.type);
            if (item.type == QStringLiteral("SubHeader")) {
                EXPECT_FALSE(item.htmlUrl || item.url || item.contentId);
            } else if (item.type == QStringLiteral("Page")) {
                EXPECT_TRUE(item.pageUrl.has_value());
                EXPECT_FALSE(item.contentId.has_value());
            } else if (item.type == QStringLiteral("ExternalUrl")) {
                EXPECT_TRUE(item.externalUrl.has_value());
                EXPECT_TRUE(item.htmlUrl.has_value());
            } else {
                EXPECT_TRUE(item.contentId.has_value());
            }
        }
    }
    // All three special kinds must have been seen; otherwise their branches above would have gone
    // unchecked.
    EXPECT_TRUE(seen.contains(QStringLiteral("SubHeader")) && seen.contains(QStringLiteral("Page"))
                && seen.contains(QStringLiteral("ExternalUrl")));
}

TEST_F(ApiFieldRecordsTest, NicknamesLockedFilesAndNamelessAuthorsDecode)
{
    const auto courses = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_TRUE(courses.has_value());
    // Course 103 is picked by id because its decoded name is expected to differ from the course's
    // formal name.
    const auto history = std::find_if(courses->begin(), courses->end(), [](const CanvasCourse &c) { return c.id == 103; });
    ASSERT_NE(history, courses->end());
    EXPECT_EQ(history->name, QStringLiteral("Modern History")) << "the student's own name for it";

    const auto files = QCoro::waitFor(m_api->fetchFiles(103));
    ASSERT_TRUE(files.has_value()) << files.error().message().toStdString();
    // Comparing with true matches only a flag that is present and true; a missing or false flag
    // counts as unlocked.
    const auto locked = std::find_if(files->begin(), files->end(), [](const CanvasFile &f) { return f.lockedForUser == true; });
    ASSERT_NE(locked, files->end());
    // Comparing the optional url with QString() holds only when a url is present and empty, so the
    // locked file must carry an empty address rather than none.
    EXPECT_EQ(locked->url, QString()) << "nothing to download";
    EXPECT_GT(locked->id, beyond32Bits);
    // Every file that is not locked must have a url that contains "&verifier=".
    EXPECT_TRUE(std::all_of(files->begin(), files->end(), [](const CanvasFile &f) {
        return f.lockedForUser == true || (f.url && f.url->contains(QStringLiteral("&verifier=")));
    })) << "an escaped \\u0026 in an address decodes to \"&\"";

    // Both course 101 and course 103 must each list at least one topic without a userName.
    for (const qint64 courseId : {101, 103}) {
        const auto topics = QCoro::waitFor(m_api->fetchDiscussionTopics(courseId));
        ASSERT_TRUE(topics.has_value()) << topics.error().message().toStdString();
        EXPECT_TRUE(std::any_of(topics->begin(), topics->end(),
                                [](const CanvasDiscussionTopic &t) { return !t.userName.has_value(); }))
            << courseId;
    }
}

TEST_F(ApiFieldRecordsTest, CanvasOwnWordsArriveWithANotFound)
{
    // The capture is set up before the call, so the "Canvas says (404)" line is caught, and
    // exactly once.
    LogCapture log;
    const auto pages = QCoro::waitFor(m_api->fetchPages(104));
    ASSERT_FALSE(pages.has_value());
    // The failure equals a plain notFound failure although it carries Canvas's words. Its message
    // stays the fixed sentence, while canvasMessage holds the server's text.
    EXPECT_EQ(pages.error(), CanvasFailure(CanvasAPIError::notFound()));
    EXPECT_EQ(pages.error().message(), QStringLiteral("The requested resource was not found."));
    EXPECT_EQ(pages.error().canvasMessage(), QStringLiteral("That page has been disabled for this course"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Canvas says (404): That page has been disabled for this course")).size(), 1);

    // Course 102's front page fails, and the server's reason is still reachable through
    // canvasMessage.
    const auto front = QCoro::waitFor(m_api->fetchFrontPage(102));
    ASSERT_FALSE(front.has_value());
    EXPECT_EQ(front.error().canvasMessage(), QStringLiteral("No front page has been set"));

    // A page linked from a module still opens although the Pages tab is off.
    const auto page = QCoro::waitFor(m_api->fetchPage(104, QStringLiteral("peer-review-checklist")));
    // Only success is required here, not any particular page content.
    EXPECT_TRUE(page.has_value());
}

TEST_F(ApiFieldRecordsTest, ACourseRefusedWithNotAuthorizedIsThatCourseOnly)
{
    // Course 105 has not opened: Canvas lists it but refuses what is inside with
    // "user not authorized to perform that action".
    const auto assignments = QCoro::waitFor(m_api->fetchAssignments(105, true));
    ASSERT_FALSE(assignments.has_value());
    // The refusal maps to forbidden, not unauthorized. A single closed course must not look like
    // the student being signed out.
    EXPECT_EQ(assignments.error(), CanvasFailure(CanvasAPIError::forbidden()));
    EXPECT_FALSE(assignments.error().isUnauthorized());
}

} // namespace
