// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What decoded Canvas records hold, how they compare, and the list-level behaviour around them:
// numbers keep their meaning, absent stays distinct from empty and from false, failures say where
// they happened, restricted courses and anonymous comments do not empty a listing.
#include "Canvas/CanvasAssignment.h"
#include "support/LogCapture.h"

#include <optional>
#include <string>
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasRecordList.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/CanvasTokenResponse.h"

#include <gtest/gtest.h>

#include <QSet>
#include <unordered_set>

using nlohmann::json;

namespace {

// Parses with exceptions turned off, so a malformed literal shows up as a failed expectation that
// prints the text instead of ending the test run; the discarded value is still returned and handed
// on to the decoder.
json parse(const char *text)
{
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

TEST(RecordsValues, NumbersKeepTheirMeaningAndRange)
{
    // The id is one more than 2^53, which a double cannot represent, so any conversion through
    // floating point would land on a neighbouring value and fail the equality below.
    const auto course = CanvasCourse::fromJson(parse(R"({
        "id": 9007199254740993, "name": "Big ids",
        "enrollments": [{"type": "student", "computed_current_score": 93, "computed_final_score": 88.25}]
    })"));
    ASSERT_TRUE(course);
    // 64-bit ids survive exactly (no trip through a double).
    EXPECT_EQ(course->id, 9007199254740993LL);
    ASSERT_TRUE(course->enrollments && course->enrollments->size() == 1);
    // Scores come back as doubles whether Canvas sends an integer or a fraction: 93 compares equal
    // to 93.0.
    EXPECT_EQ(course->enrollments->at(0).computedCurrentScore, 93.0);
    EXPECT_EQ(course->enrollments->at(0).computedFinalScore, 88.25);

    const auto assignment = CanvasAssignment::fromJson(parse(
        R"({"id": 1, "name": "A", "course_id": 2, "points_possible": 10, "submission_types": ["online_upload"]})"));
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->pointsPossible, 10.0);
    EXPECT_EQ(assignment->submissionTypes, QList<QString>{QStringLiteral("online_upload")});

    // Beyond the signed 64-bit range is not an identifier we can hold.
    const auto tooBig = CanvasCourse::fromJson(parse(R"({"id": 9223372036854775808, "name": "x"})"));
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().path, QStringLiteral("id"));
    // The lowest signed 64-bit value still decodes, so the check is the signed range itself and
    // not a positive-only limit.
    EXPECT_TRUE(CanvasCourse::fromJson(parse(R"({"id": -9223372036854775808, "name": "x"})")));
    // Integer fields do not truncate: 12.5 for a student count fails the whole course instead of
    // becoming 12.
    EXPECT_FALSE(CanvasCourse::fromJson(parse(R"({"id": 1, "name": "x", "total_students": 12.5})")));
}

TEST(RecordsValues, AbsentIsNeitherEmptyNorFalse)
{
    // Only the required keys are sent, so each optional member checked below must be an empty
    // optional, not a default such as false or an empty string.
    const auto onlyRequired = CanvasCourse::fromJson(parse(R"({"id": 1, "name": "Chemistry"})"));
    ASSERT_TRUE(onlyRequired);
    EXPECT_FALSE(onlyRequired->enrollments);
    EXPECT_FALSE(onlyRequired->accessRestrictedByDate);
    EXPECT_FALSE(onlyRequired->term);
    EXPECT_FALSE(onlyRequired->courseCode);

    // An empty array gives a present but empty list, the opposite of the missing key above.
    const auto emptyList = CanvasCourse::fromJson(parse(R"({"id": 1, "name": "C", "enrollments": []})"));
    ASSERT_TRUE(emptyList && emptyList->enrollments);
    EXPECT_TRUE(emptyList->enrollments->isEmpty());

    // An explicit null is read the same way as a missing key: the items list stays absent.
    const auto module = CanvasModule::fromJson(parse(R"({"id": 1, "name": "M", "items": null})"));
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->items);

    // Text is taken as sent, empty included, and non-ASCII intact.
    const auto named = CanvasCourse::fromJson(parse(R"({"id": 1, "name": "Économie ∑ 📚", "course_code": ""})"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, QStringLiteral("Économie ∑ 📚"));
    // Comparing the optional with QString() also proves that it is present, since an empty
    // optional never equals a value; an empty course code that was sent is therefore kept apart
    // from one that was not.
    EXPECT_EQ(named->courseCode, QString());
}

TEST(RecordsValues, FileContentTypeComesOnlyUnderTheHyphenatedKey)
{
    // The file has no url or size, so both stay absent while the hyphenated content type is read.
    const auto hyphen = CanvasFile::fromJson(parse(
        R"({"id": 4, "display_name": "Notes.txt", "filename": "notes.txt", "content-type": "text/plain"})"));
    ASSERT_TRUE(hyphen);
    EXPECT_EQ(hyphen->contentType, QStringLiteral("text/plain"));
    EXPECT_FALSE(hyphen->url);
    EXPECT_FALSE(hyphen->size);

    // The underscore spelling is ignored rather than rejected: decoding succeeds, and the content
    // type is simply absent.
    const auto underscore = CanvasFile::fromJson(parse(
        R"({"id": 4, "display_name": "Notes.txt", "filename": "notes.txt", "content_type": "text/plain"})"));
    ASSERT_TRUE(underscore);
    EXPECT_FALSE(underscore->contentType);
}

TEST(RecordsValues, TokenReplyNeedsOnlyTokenAndType)
{
    // Only the token and its type are sent; refresh token, expiry and user are all optional.
    const auto reply = CanvasTokenResponse::fromJson(parse(R"({"access_token": "t", "token_type": "Bearer"})"));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->refreshToken);
    EXPECT_FALSE(reply->expiresIn);
    EXPECT_FALSE(reply->user);
    // Without token_type the reply does not decode, so that key is as required as the token.
    EXPECT_FALSE(CanvasTokenResponse::fromJson(parse(R"({"access_token": "t"})")));
}

TEST(RecordsValues, NestedFailureNamesItsWholePath)
{
    // The first three courses decode; the fourth has a number where the enrollment type expects
    // text, so the whole page fails.
    const json page = parse(R"([
        {"id": 1, "name": "A"},
        {"id": 2, "name": "B"},
        {"id": 3, "name": "C", "enrollments": []},
        {"id": 4, "name": "D", "enrollments": [{"type": 5}]}
    ])");
    const auto courses = decodeRecordList<CanvasCourse>(page);
    ASSERT_FALSE(courses);
    // The path joins the page index, the key and the nested index with brackets and dots, and the
    // description adds the reason after a colon.
    EXPECT_EQ(courses.error().description(), QStringLiteral("[3].enrollments[0].type: expected text"));
    // The user-facing message carries where it failed, never the offending value.
    EXPECT_TRUE(courses.error().message().contains(QStringLiteral("[3].enrollments[0].type")));

    // The completion requirement has min_score but no type, so the failure lies one level below
    // the module item.
    const json modules = parse(R"([{"id": 1, "name": "W1", "items": [
        {"id": 10, "module_id": 1, "title": "Quiz", "type": "Quiz", "completion_requirement": {"min_score": 80}}
    ]}])");
    const auto decoded = decodeRecordList<CanvasModule>(modules);
    ASSERT_FALSE(decoded);
    // A missing key is reported at the path it would have had, ending in the absent key's name.
    EXPECT_EQ(decoded.error().path, QStringLiteral("[0].items[0].completion_requirement.type"));
}


TEST(RecordsValues, DateRestrictedCoursesAreLeftOutOfTheCourseList)
{
    // The capture is held in an optional so that it can be ended on purpose once its entries are
    // copied, rather than at the end of the test.
    std::optional<LogCapture> log(std::in_place);
    // Course 102 has no name and would fail strict decoding; it and 104 are left out only because
    // their flag is true, while 103's false keeps it.
    const json page = parse(R"([
        {"id": 101, "name": "Biology", "workflow_state": "available"},
        {"id": 102, "access_restricted_by_date": true},
        {"id": 103, "name": "History", "access_restricted_by_date": false},
        {"id": 104, "name": "Art", "access_restricted_by_date": true}
    ])");
    const auto courses = decodeRecordList<CanvasCourse>(page);
    ASSERT_TRUE(courses) << courses.error().description().toStdString();
    // The two survivors keep the order in which the page listed them.
    ASSERT_EQ(courses->size(), 2);
    EXPECT_EQ(courses->at(0).id, 101);
    EXPECT_EQ(courses->at(1).id, 103);
    // A sent false is stored as a present false, unlike the absent flag of 101.
    EXPECT_EQ(courses->at(1).accessRestrictedByDate, false);

    // One line per skipped course, naming its id, under the REST client's category.
    const QList<LogCapture::Entry> capturedLines = log->entries();
    log.reset();
    ASSERT_EQ(capturedLines.size(), 2);
    // Each captured line is paired with the id it must mention, in page order.
    for (const auto &[line, id] : {std::pair{capturedLines[0], "102"}, std::pair{capturedLines[1], "104"}}) {
        EXPECT_EQ(line.category, QStringLiteral("com.vemparisto.canvas.API"));
        EXPECT_TRUE(line.message.contains(QStringLiteral("[API]"))) << line.message.toStdString();
        EXPECT_TRUE(line.message.contains(QLatin1String(id))) << line.message.toStdString();
    }

    // Only a true flag skips: anything else is decoded strictly, and a failure still names its
    // position in the page as Canvas sent it.
    const auto wrongFlag = decodeRecordList<CanvasCourse>(
        parse(R"([{"id": 102, "access_restricted_by_date": true}, {"id": 105, "access_restricted_by_date": 1}])"));
    ASSERT_FALSE(wrongFlag);
    EXPECT_EQ(wrongFlag.error().path, QStringLiteral("[1].name"));

    // The single-course decoder does not skip: a restricted stub is not a course.
    EXPECT_FALSE(CanvasCourse::fromJson(parse(R"({"id": 102, "access_restricted_by_date": true})")));
}

TEST(RecordsValues, AnonymousCommentDoesNotFailTheSubmissions)
{
    // The second comment has a null author id and an empty author object, and the second
    // submission has an empty comment list.
    const json page = parse(R"([
        {"id": 1, "assignment_id": 10, "user_id": 5, "workflow_state": "graded", "submission_comments": [
            {"id": 90, "author_id": 7, "author_name": "Ms Rivera", "comment": "Nice", "created_at": "2024-09-16T10:00:00Z"},
            {"id": 91, "author_id": null, "author_name": "Anonymous", "comment": "Peer note",
             "created_at": "2024-09-16T11:00:00Z", "author": {}}
        ]},
        {"id": 2, "assignment_id": 11, "user_id": 5, "submission_comments": []}
    ])");
    // The whole page must decode, since the null author id is not an error.
    const auto submissions = decodeRecordList<CanvasSubmission>(page);
    ASSERT_TRUE(submissions) << submissions.error().description().toStdString();
    ASSERT_EQ(submissions->size(), 2);
    // submissionComments is an optional list; it is dereferenced only for the first submission,
    // which sent two comments.
    const auto &comments = *submissions->at(0).submissionComments;
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].authorId, 7);
    // A null author id becomes an empty optional, while the author name is still read.
    EXPECT_FALSE(comments[1].authorId);
    EXPECT_EQ(comments[1].authorName, QStringLiteral("Anonymous"));

    // The anonymous comment writes back without an author id, never with a null.
    const json written = comments[1].toJson();
    EXPECT_FALSE(written.contains("author_id"));

    // The other keys stay required.
    EXPECT_FALSE(CanvasSubmission::fromJson(parse(R"({"id": 1, "assignment_id": 10, "user_id": 5,
        "submission_comments": [{"id": 90, "author_id": 7, "comment": "x", "created_at": "2024-09-16T10:00:00Z"}]})")));
}

TEST(RecordsValues, CoursesCompareByIdNameAndState)
{
    // The lambda dereferences without checking, so every literal passed to it must decode.
    const auto decode = [](const char *text) { return *CanvasCourse::fromJson(parse(text)); };
    const CanvasCourse base = decode(R"({"id": 1, "name": "Bio", "workflow_state": "available",
        "term": {"id": 3, "name": "Fall"}, "enrollments": [{"type": "student", "computed_current_score": 90}]})");

    // A different term, different enrollments and extra fields still compare equal, because
    // equality looks only at id, name and workflow state.
    EXPECT_EQ(base, decode(R"({"id": 1, "name": "Bio", "workflow_state": "available", "term": {"id": 4, "name": "Spring"},
        "enrollments": [], "syllabus_body": "<p>x</p>", "start_at": "2024-01-01T00:00:00Z"})"));
    // An absent workflow state is not equal to "available".
    EXPECT_NE(base, decode(R"({"id": 1, "name": "Bio"})"));
    EXPECT_NE(base, decode(R"({"id": 1, "name": "Bio", "workflow_state": "completed"})"));
    EXPECT_NE(base, decode(R"({"id": 1, "name": "Biology", "workflow_state": "available"})"));
    EXPECT_NE(base, decode(R"({"id": 2, "name": "Bio", "workflow_state": "available"})"));
    // A null state and a missing one compare equal, since both decode to an empty optional.
    EXPECT_EQ(decode(R"({"id": 1, "name": "Bio"})"), decode(R"({"id": 1, "name": "Bio", "workflow_state": null})"));

    // Lists compare element by element.
    EXPECT_EQ(QList<CanvasCourse>({base}), QList<CanvasCourse>({decode(R"({"id": 1, "name": "Bio", "workflow_state": "available"})")}));
}

TEST(RecordsValues, AssignmentsCompareByIdDueTextAndSubmittedFlagAndHashById)
{
    const auto decode = [](const char *text) { return *CanvasAssignment::fromJson(parse(text)); };
    const CanvasAssignment base = decode(
        R"({"id": 5, "name": "Lab", "course_id": 1, "due_at": "2024-09-15T23:59:59Z", "has_submitted_submissions": false})");

    const CanvasAssignment renamed = decode(R"({"id": 5, "name": "Lab, revised", "course_id": 1,
        "due_at": "2024-09-15T23:59:59Z", "has_submitted_submissions": false, "points_possible": 20, "description": "new"})");
    // A new name, points possible and description do not count as a change.
    EXPECT_EQ(base, renamed);

    // The same instant written another way is a change: due dates compare as text.
    EXPECT_NE(base, decode(R"({"id": 5, "name": "Lab", "course_id": 1, "due_at": "2024-09-15T23:59:59+00:00",
        "has_submitted_submissions": false})"));
    // An absent due date differs from a present one.
    EXPECT_NE(base, decode(R"({"id": 5, "name": "Lab", "course_id": 1, "has_submitted_submissions": false})"));
    // An absent submitted flag differs from an explicit false.
    EXPECT_NE(base, decode(R"({"id": 5, "name": "Lab", "course_id": 1, "due_at": "2024-09-15T23:59:59Z"})"));
    EXPECT_NE(base, decode(R"({"id": 5, "name": "Lab", "course_id": 1, "due_at": "2024-09-15T23:59:59Z",
        "has_submitted_submissions": true})"));
    EXPECT_NE(base, decode(R"({"id": 6, "name": "Lab", "course_id": 1, "due_at": "2024-09-15T23:59:59Z",
        "has_submitted_submissions": false})"));

    // Equal values hash alike; a changed due date keeps the bucket (hash by id alone).
    const CanvasAssignment moved = decode(R"({"id": 5, "name": "Lab", "course_id": 1, "due_at": "2024-10-01T00:00:00Z"})");
    // Values that compare equal must hash alike, or QSet would keep both.
    EXPECT_EQ(qHash(base), qHash(renamed));
    // The moved assignment is not equal to base (different due date and flag) yet shares its hash,
    // because only the id is hashed.
    EXPECT_EQ(qHash(base), qHash(moved));
    EXPECT_EQ(std::hash<CanvasAssignment>{}(base), std::hash<CanvasAssignment>{}(moved));

    // base and renamed are equal and collapse into one entry; moved shares their bucket but is a
    // separate value, so the set holds two.
    QSet<CanvasAssignment> set{base, renamed, moved};
    EXPECT_EQ(set.size(), 2);
    // The std::hash specialisation gives the same outcome in a standard unordered set.
    std::unordered_set<CanvasAssignment> stdSet{base, renamed, moved};
    EXPECT_EQ(stdSet.size(), 2u);
}

TEST(RecordsValues, PastDueReadsTheDueTextAsAnInstant)
{
    // Builds the JSON directly; a null pointer leaves due_at out entirely.
    const auto withDue = [](const char *dueAt) {
        json value = {{"id", 1}, {"name", "A"}, {"course_id", 2}};
        if (dueAt)
            value["due_at"] = dueAt;
        return *CanvasAssignment::fromJson(value);
    };

    // Without an argument the due instant is compared with the current time, so a far past date is
    // due and a far future one is not.
    EXPECT_TRUE(withDue("2020-01-01T00:00:00Z").isPastDue());
    EXPECT_FALSE(withDue("2999-01-01T00:00:00Z").isPastDue());
    EXPECT_FALSE(withDue(nullptr).isPastDue());
    // Text that does not parse is treated as not past due rather than reported as an error.
    EXPECT_FALSE(withDue("2024-09-15").isPastDue()); // a date without a time does not parse
    EXPECT_FALSE(withDue("").isPastDue());
    const auto nullDue = CanvasAssignment::fromJson(parse(R"({"id": 1, "name": "A", "course_id": 2, "due_at": null})"));
    ASSERT_TRUE(nullDue);
    EXPECT_FALSE(nullDue->isPastDue());

    // Strictly before now: a due instant equal to now is not yet past due, a microsecond later it is.
    const CanvasInstant due = *DueDateCache::parse(u"2024-09-15T23:59:59.5+02:00");
    const CanvasAssignment assignment = withDue("2024-09-15T23:59:59.5+02:00");
    // The argument stands for now: now equal to the due instant or one microsecond before it is
    // not past due; one microsecond after it is.
    EXPECT_FALSE(assignment.isPastDue(due));
    EXPECT_FALSE(assignment.isPastDue(due - std::chrono::microseconds(1)));
    EXPECT_TRUE(assignment.isPastDue(due + std::chrono::microseconds(1)));
}

// Done is one rule for every screen: handed in, graded (a score or a grade given) or excused, but
// never Canvas's missing mark, which its missing-submission policy gives a score of its own.
TEST(RecordsValues, DoneMeansHandedInGradedOrExcusedButNeverMarkedMissing)
{
    // The assignment's own has_submitted_submissions is true, yet the first case expects not done,
    // so the decision rests on the map alone.
    const CanvasAssignment assignment =
        *CanvasAssignment::fromJson(parse(R"({"id": 10, "name": "A", "course_id": 2, "has_submitted_submissions": true})"));
    // Adds the given fields after a comma to a submission for assignment 10, or adds nothing when
    // the text is empty.
    const auto submission = [](const char *fields) {
        return *CanvasSubmission::fromJson(
            parse((std::string(R"({"id": 1, "assignment_id": 10, "user_id": 5)") + (*fields ? ", " : "") + fields + "}").c_str()));
    };

    // Holds a label printed on failure, the submissions map passed to isSubmitted, and the
    // expected result.
    struct Case
    {
        const char *what;
        QHash<qint64, CanvasSubmission> map;
        bool done;
    };
    // Maps are keyed by assignment id; the second case keys its submission under 11, so looking up
    // 10 finds nothing.
    const std::vector<Case> cases = {
        {"no submissions at all (whatever the assignment's own flag says)", {}, false},
        {"a submission for another assignment",
         {{11, *CanvasSubmission::fromJson(parse(
                   R"({"id": 1, "assignment_id": 11, "user_id": 5, "submitted_at": "2024-09-01T00:00:00Z"})"))}},
         false},
        {"a submission time, whatever the state",
         {{10, submission(R"("submitted_at": "2024-09-01T00:00:00Z", "workflow_state": "unsubmitted")")}}, true},
        {"an empty submission time still counts", {{10, submission(R"("submitted_at": "")")}}, true},
        {"state submitted without a time", {{10, submission(R"("workflow_state": "submitted")")}}, true},
        {"handed in, then marked missing by hand: the hand-in stands",
         {{10, submission(R"("submitted_at": "2024-09-01T00:00:00Z", "missing": true)")}}, true},
        {"an exam on paper, graded without a submission time",
         {{10, submission(R"("workflow_state": "graded", "score": 81, "grade": "81", "missing": false,
              "submitted_at": null)")}},
         true},
        {"a score alone", {{10, submission(R"("score": 0)")}}, true},
        {"pass/fail: a grade without a score", {{10, submission(R"("workflow_state": "graded", "grade": "complete",
              "score": null)")}},
         true},
        {"excused", {{10, submission(R"("workflow_state": "graded", "excused": true, "score": null)")}}, true},
        {"excused although Canvas still flags it missing", {{10, submission(R"("excused": true, "missing": true)")}},
         true},
        {"the missing policy's automatic score",
         {{10, submission(R"("workflow_state": "graded", "score": 0, "grade": "0", "missing": true,
              "late_policy_status": "missing")")}},
         false},
        {"missing without a score", {{10, submission(R"("workflow_state": "unsubmitted", "missing": true)")}}, false},
        {"graded state without a score or grade", {{10, submission(R"("workflow_state": "graded")")}}, false},
        {"an empty grade is no grade", {{10, submission(R"("grade": "", "score": null)")}}, false},
        {"state compared exactly", {{10, submission(R"("workflow_state": "Submitted")")}}, false},
        {"late alone says nothing", {{10, submission(R"("late": true, "submitted_at": null)")}}, false},
        {"not excused, not missing, nothing given", {{10, submission(R"("excused": false, "missing": false)")}}, false},
    };
    // Each case is checked on its own, and a failure prints its label, so one wrong rule does not
    // hide the others.
    for (const Case &c : cases)
        EXPECT_EQ(assignment.isSubmitted(c.map), c.done) << c.what;
}

} // namespace
