// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The decoding rules every Canvas record follows, checked field by field over every record type:
// required keys missing or null fail, optional keys absent or null give nothing, a wrong JSON
// type fails even in an optional field, lists and nested records fail as a whole, unknown keys
// are ignored. Each failure must name the key that caused it.
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasEnrollment.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasModuleItem.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasRecordList.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/CanvasSubmissionComment.h"
#include "Canvas/CanvasTeacher.h"
#include "Canvas/CanvasTerm.h"
#include "Canvas/CanvasTokenResponse.h"
#include "Canvas/CanvasUser.h"
#include "Canvas/CompletionRequirement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The JSON shape a field accepts; wrongValuesFor picks, for each shape, the values that must be
// rejected.
enum class Kind { Integer, Floating, Boolean, Text, IntegerList, TextList, Record, RecordList };

// One key of a record, with its expected shape and whether decoding must fail without it. Every
// required key must appear in the record's full fixture, because withoutOptionalKeys reads its
// value from there.
struct FieldRule
{
    std::string key;
    Kind kind;
    bool required;
};

using DecodeOutcome = std::optional<CanvasDecodeError>; // nothing when the value decoded

// A table for one record type. decode and decodeList hide the concrete type, so every record runs
// through the one parameterised test.
struct RecordRules
{
    std::string name;
    // Returns an empty optional when decoding succeeds and the error when it fails. A true outcome
    // therefore means failure, and EXPECT_FALSE(decode(...)) means the value decoded.
    std::function<DecodeOutcome(const json &)> decode;
    std::function<DecodeOutcome(const json &)> decodeList;
    json full; // every key present with a valid value, plus keys Canvas sends that no field names
    // The first entry must be a required key, because the list check erases it to build an element
    // that fails.
    std::vector<FieldRule> fields;
};

// Wraps T::fromJson and decodeRecordList<T>, discarding the decoded value and keeping only the
// error.
template <class T>
RecordRules rulesFor(std::string name, json full, std::vector<FieldRule> fields)
{
    return RecordRules{
        std::move(name),
        [](const json &value) -> DecodeOutcome {
            auto result = T::fromJson(value);
            return result ? DecodeOutcome() : DecodeOutcome(result.error());
        },
        [](const json &value) -> DecodeOutcome {
            auto result = decodeRecordList<T>(value);
            return result ? DecodeOutcome() : DecodeOutcome(result.error());
        },
        std::move(full),
        std::move(fields),
    };
}

// Values of the wrong JSON type for a field, and the path suffix a failure must report.
struct WrongValue
{
    json value;
    std::string pathSuffix; // appended to the key; ending in "." when only the start is known
};

// Only the one replaced key is wrong, and the rest of the fixture stays valid, so any failure must
// come from that key. The suffix says how far into that key the error path must reach.
std::vector<WrongValue> wrongValuesFor(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        // A JSON float is rejected even when whole, so 5.0 fails an integer field just as "5"
        // does.
        return {{"5", ""}, {5.5, ""}, {5.0, ""}, {true, ""}, {json::array(), ""}};
    case Kind::Floating:
        // No integer appears here because integers are accepted for floating fields, as the
        // fixtures' computed_current_score 93 and min_score 80 rely on.
        return {{"93", ""}, {true, ""}, {json::object(), ""}};
    case Kind::Boolean:
        // 0 and 1 are numbers, not booleans, and must fail.
        return {{1, ""}, {"true", ""}, {0, ""}};
    case Kind::Text:
        // A list holding one string is not a string.
        return {{5, ""}, {false, ""}, {json::array({"a"}), ""}, {json::object(), ""}};
    case Kind::IntegerList:
        // Element errors name the index, so [1, "2"] under prerequisite_module_ids must report
        // prerequisite_module_ids[1]. A null element fails the same way, since list elements are
        // never optional.
        return {{7, ""}, {json::object(), ""}, {json::array({1, "2"}), "[1]"}, {json::array({1, nullptr}), "[1]"}};
    case Kind::TextList:
        // A lone string is not a one-element list; [nullptr] fails at its index 0.
        return {{"online_upload", ""}, {json::array({"a", 3}), "[1]"}, {json::array({nullptr}), "[0]"}};
    case Kind::Record:
        // An empty object lacks the nested record's required keys.
        return {{5, ""}, {"x", ""}, {json::array(), ""}, {json::object(), "."}};
    case Kind::RecordList:
        // An empty object as an element fails on that element's own missing key, e.g.
        // enrollments[0].type. A number as an element fails exactly at enrollments[0].
        return {{json::object(), ""}, {"x", ""}, {json::array({json::object()}), "[0]."}, {json::array({5}), "[0]"}};
    }
    // Reached only for a value outside the listed kinds, and the empty list then adds no
    // wrong-type checks.
    return {};
}

// The path must match exactly unless the suffix ends in a dot. Then only the start is fixed: key
// term with suffix "." accepts term.id or term.name, whichever the nested decoder reports first.
bool pathNames(const CanvasDecodeError &error, const std::string &key, const std::string &suffix)
{
    const QString expected = QString::fromStdString(key + suffix);
    // A suffix ending in "." stands for "somewhere inside": the nested record names its own key.
    return suffix.ends_with('.') ? error.path.startsWith(expected) : error.path == expected;
}

// min_score is an integer although its rule is Floating, so decoding any fixture that holds this
// requirement also checks that integers pass for floating fields. Shared by the module item
// fixture.
json completionRequirementJson()
{
    return {{"type", "min_score"}, {"min_score", 80}, {"completed", false}};
}

// Gives every CanvasModuleItem rule a valid value, plus published and quiz_lti, which no rule
// names. It is also the single item inside the module fixture.
json moduleItemJson()
{
    return {{"id", 301},
            {"module_id", 30},
            {"position", 1},
            {"title", "Week 1 reading"},
            {"indent", 0},
            {"type", "Page"},
            {"content_id", 12},
            {"html_url", "https://school.example/courses/1/modules/items/301"},
            {"url", "https://school.example/api/v1/courses/1/pages/week-1"},
            {"page_url", "week-1"},
            {"external_url", "https://example.org/"},
            {"completion_requirement", completionRequirementJson()},
            {"published", true},
            {"quiz_lti", false}};
}

// author_id is present, so removing it or nulling it changes the fixture. avatar_path and
// media_comment have no rule and must be ignored, media_comment even though it is null.
json commentJson()
{
    return {{"id", 9001},
            {"author_id", 55},
            {"author_name", "Ms Rivera"},
            {"comment", "Good work"},
            {"created_at", "2024-09-16T10:00:00Z"},
            {"avatar_path", "/images/users/55"},
            {"media_comment", nullptr}};
}

// Sixteen tables, one per record type. Each full fixture must decode as a whole, so nested values
// such as a course's enrollments, teachers and term must satisfy those records' own rules.
std::vector<RecordRules> allRecordRuless()
{
    using K = Kind;
    // Keys a fixture holds but its rules do not name, such as calendar, uuid, grading_type or
    // attachments, must be ignored on decode. A null under an optional rule, such as bio or
    // end_at, is allowed in the full fixture.
    return {
        rulesFor<CanvasUser>("CanvasUser",
                         {{"id", 1},
                          {"name", "Ada Student"},
                          {"short_name", "Ada"},
                          {"sortable_name", "Student, Ada"},
                          {"avatar_url", "https://school.example/avatar.png"},
                          {"email", "ada@example.edu"},
                          {"locale", "en"},
                          {"bio", nullptr},
                          {"integration_id", nullptr},
                          {"calendar", {{"ics", "https://school.example/feeds/calendars/user_1.ics"}}}},
                         {{"id", K::Integer, true},
                          {"name", K::Text, true},
                          {"short_name", K::Text, false},
                          {"sortable_name", K::Text, false},
                          {"avatar_url", K::Text, false},
                          {"email", K::Text, false},
                          {"locale", K::Text, false},
                          {"bio", K::Text, false}}),
        rulesFor<CanvasCourse>(
            "CanvasCourse",
            {{"id", 101},
             {"name", "Biology 101"},
             {"course_code", "BIO101"},
             {"workflow_state", "available"},
             {"enrollment_term_id", 3},
             {"start_at", "2024-09-01T00:00:00Z"},
             {"end_at", nullptr},
             {"syllabus_body", "<p>Welcome</p>"},
             {"total_students", 24},
             {"enrollments", json::array({{{"type", "student"}, {"computed_current_score", 93}}})},
             {"teachers", json::array({{{"id", 7}, {"display_name", "Ms Rivera"}}})},
             {"term", {{"id", 3}, {"name", "Fall 2024"}}},
             {"time_zone", "America/Denver"},
             {"access_restricted_by_date", false},
             {"uuid", "WvAHhY5FINzq5IyRIJybGeiXyFkG3SqHUPb7jZY5"},
             {"is_public", false},
             {"blueprint", false}},
            {{"id", K::Integer, true},
             {"name", K::Text, true},
             {"course_code", K::Text, false},
             {"workflow_state", K::Text, false},
             {"enrollment_term_id", K::Integer, false},
             {"start_at", K::Text, false},
             {"end_at", K::Text, false},
             {"syllabus_body", K::Text, false},
             {"total_students", K::Integer, false},
             {"enrollments", K::RecordList, false},
             {"teachers", K::RecordList, false},
             {"term", K::Record, false},
             {"time_zone", K::Text, false},
             {"access_restricted_by_date", K::Boolean, false}}),
        rulesFor<CanvasTeacher>("CanvasTeacher",
                            {{"id", 7},
                             {"display_name", "Ms Rivera"},
                             {"avatar_image_url", "https://school.example/a.png"},
                             {"pronouns", nullptr},
                             {"html_url", "https://school.example/courses/101/users/7"}},
                            {{"id", K::Integer, true},
                             {"display_name", K::Text, true},
                             {"avatar_image_url", K::Text, false},
                             {"pronouns", K::Text, false}}),
        rulesFor<CanvasTerm>("CanvasTerm",
                         {{"id", 3},
                          {"name", "Fall 2024"},
                          {"start_at", "2024-08-26T06:00:00Z"},
                          {"end_at", "2024-12-20T07:00:00Z"},
                          {"workflow_state", "active"}},
                         {{"id", K::Integer, true},
                          {"name", K::Text, true},
                          {"start_at", K::Text, false},
                          {"end_at", K::Text, false}}),
        rulesFor<CanvasEnrollment>("CanvasEnrollment",
                               {{"type", "student"},
                                {"role", "StudentEnrollment"},
                                {"enrollment_state", "active"},
                                {"computed_current_score", 93},
                                {"computed_final_score", 88.5},
                                {"computed_current_grade", "A"},
                                {"computed_final_grade", nullptr},
                                {"role_id", 3},
                                {"user_id", 1},
                                {"limit_privileges_to_course_section", false}},
                               {{"type", K::Text, true},
                                {"role", K::Text, false},
                                {"enrollment_state", K::Text, false},
                                {"computed_current_score", K::Floating, false},
                                {"computed_final_score", K::Floating, false},
                                {"computed_current_grade", K::Text, false},
                                {"computed_final_grade", K::Text, false}}),
        rulesFor<CanvasTokenResponse>("CanvasTokenResponse",
                                  {{"access_token", "1~abc"},
                                   {"token_type", "Bearer"},
                                   {"refresh_token", "1~def"},
                                   {"expires_in", 3600},
                                   {"user", {{"id", 1}, {"name", "Ada Student"}, {"global_id", "10000000000001"}}},
                                   {"canvas_region", "us-east-1"}},
                                  {{"access_token", K::Text, true},
                                   {"token_type", K::Text, true},
                                   {"refresh_token", K::Text, false},
                                   {"expires_in", K::Integer, false},
                                   {"user", K::Record, false}}),
        rulesFor<CanvasTokenUser>("CanvasTokenUser",
                              {{"id", 1}, {"name", "Ada Student"}, {"effective_locale", "en"}},
                              {{"id", K::Integer, true}, {"name", K::Text, true}}),
        rulesFor<CanvasAssignment>("CanvasAssignment",
                               {{"id", 5001},
                                {"name", "Lab report 1"},
                                {"description", "<p>Write it up.</p>"},
                                {"due_at", "2024-09-15T23:59:59Z"},
                                {"unlock_at", nullptr},
                                {"lock_at", "2024-09-20T23:59:59Z"},
                                {"points_possible", 10},
                                {"course_id", 101},
                                {"submission_types", json::array({"online_upload", "online_text_entry"})},
                                {"has_submitted_submissions", true},
                                {"published", true},
                                {"html_url", "https://school.example/courses/101/assignments/5001"},
                                {"grading_type", "points"},
                                {"rubric", json::array()},
                                {"position", 2}},
                               {{"id", K::Integer, true},
                                {"name", K::Text, true},
                                {"description", K::Text, false},
                                {"due_at", K::Text, false},
                                {"unlock_at", K::Text, false},
                                {"lock_at", K::Text, false},
                                {"points_possible", K::Floating, false},
                                {"course_id", K::Integer, true},
                                {"submission_types", K::TextList, false},
                                {"has_submitted_submissions", K::Boolean, false},
                                {"published", K::Boolean, false},
                                {"html_url", K::Text, false}}),
        rulesFor<CanvasSubmission>("CanvasSubmission",
                               {{"id", 7001},
                                {"assignment_id", 5001},
                                {"user_id", 1},
                                {"score", 9},
                                {"grade", "9"},
                                {"submitted_at", "2024-09-15T20:00:00Z"},
                                {"late", false},
                                {"missing", false},
                                {"excused", nullptr},
                                {"workflow_state", "graded"},
                                {"submission_comments", json::array({commentJson()})},
                                {"attempt", 1},
                                {"grade_matches_current_submission", true}},
                               {{"id", K::Integer, true},
                                {"assignment_id", K::Integer, true},
                                {"user_id", K::Integer, true},
                                {"score", K::Floating, false},
                                {"grade", K::Text, false},
                                {"submitted_at", K::Text, false},
                                {"late", K::Boolean, false},
                                {"missing", K::Boolean, false},
                                {"excused", K::Boolean, false},
                                {"workflow_state", K::Text, false},
                                {"submission_comments", K::RecordList, false}}),
        rulesFor<CanvasSubmissionComment>("CanvasSubmissionComment", commentJson(),
                                      {{"id", K::Integer, true},
                                       {"author_id", K::Integer, false},
                                       {"author_name", K::Text, true},
                                       {"comment", K::Text, true},
                                       {"created_at", K::Text, true}}),
        rulesFor<CanvasModule>("CanvasModule",
                           {{"id", 30},
                            {"name", "Week 1"},
                            {"position", 1},
                            {"unlock_at", nullptr},
                            {"require_sequential_progress", false},
                            {"publish_final_grade", false},
                            {"prerequisite_module_ids", json::array({28, 29})},
                            {"state", "unlocked"},
                            {"completed_at", nullptr},
                            {"items_count", 1},
                            {"items_url", "https://school.example/api/v1/courses/101/modules/30/items"},
                            {"items", json::array({moduleItemJson()})},
                            {"published", true}},
                           {{"id", K::Integer, true},
                            {"name", K::Text, true},
                            {"position", K::Integer, false},
                            {"unlock_at", K::Text, false},
                            {"require_sequential_progress", K::Boolean, false},
                            {"publish_final_grade", K::Boolean, false},
                            {"prerequisite_module_ids", K::IntegerList, false},
                            {"state", K::Text, false},
                            {"completed_at", K::Text, false},
                            {"items_count", K::Integer, false},
                            {"items_url", K::Text, false},
                            {"items", K::RecordList, false}}),
        rulesFor<CanvasModuleItem>("CanvasModuleItem", moduleItemJson(),
                               {{"id", K::Integer, true},
                                {"module_id", K::Integer, true},
                                {"position", K::Integer, false},
                                {"title", K::Text, true},
                                {"indent", K::Integer, false},
                                {"type", K::Text, true},
                                {"content_id", K::Integer, false},
                                {"html_url", K::Text, false},
                                {"url", K::Text, false},
                                {"page_url", K::Text, false},
                                {"external_url", K::Text, false},
                                {"completion_requirement", K::Record, false}}),
        rulesFor<CompletionRequirement>("CompletionRequirement", completionRequirementJson(),
                                    {{"type", K::Text, true},
                                     {"min_score", K::Floating, false},
                                     {"completed", K::Boolean, false}}),
        rulesFor<CanvasPage>("CanvasPage",
                         {{"url", "week-1"},
                          {"title", "Week 1"},
                          {"body", "<p>Read chapter 1.</p>"},
                          {"created_at", "2024-08-20T12:00:00Z"},
                          {"updated_at", "2024-08-21T12:00:00Z"},
                          {"editing_roles", "teachers"},
                          {"published", true},
                          {"html_url", "https://school.example/courses/101/pages/week-1"},
                          {"page_id", 12},
                          {"front_page", false},
                          {"locked_for_user", false}},
                         {{"url", K::Text, true},
                          {"title", K::Text, true},
                          {"body", K::Text, false},
                          {"created_at", K::Text, false},
                          {"updated_at", K::Text, false},
                          {"editing_roles", K::Text, false},
                          {"published", K::Boolean, false},
                          {"html_url", K::Text, false}}),
        rulesFor<CanvasFile>("CanvasFile",
                         {{"id", 401},
                          {"uuid", "a1b2c3"},
                          {"folder_id", 4},
                          {"display_name", "Syllabus.pdf"},
                          {"filename", "syllabus.pdf"},
                          {"content-type", "application/pdf"},
                          {"url", "https://school.example/files/401/download?download_frd=1&verifier=x"},
                          {"size", 20480},
                          {"created_at", "2024-08-20T12:00:00Z"},
                          {"updated_at", "2024-08-20T12:00:00Z"},
                          {"modified_at", "2024-08-20T12:00:00Z"},
                          {"locked", false},
                          {"hidden", false},
                          {"thumbnail_url", nullptr},
                          {"mime_class", "pdf"},
                          {"lock_at", nullptr}},
                         {{"id", K::Integer, true},
                          {"uuid", K::Text, false},
                          {"folder_id", K::Integer, false},
                          {"display_name", K::Text, true},
                          {"filename", K::Text, true},
                          {"content-type", K::Text, false},
                          {"url", K::Text, false},
                          {"size", K::Integer, false},
                          {"created_at", K::Text, false},
                          {"updated_at", K::Text, false},
                          {"modified_at", K::Text, false},
                          {"locked", K::Boolean, false},
                          {"hidden", K::Boolean, false},
                          {"thumbnail_url", K::Text, false}}),
        rulesFor<CanvasDiscussionTopic>("CanvasDiscussionTopic",
                                    {{"id", 801},
                                     {"title", "Welcome"},
                                     {"message", "<p>Hello class</p>"},
                                     {"posted_at", "2024-08-26T15:00:00Z"},
                                     {"last_reply_at", nullptr},
                                     {"discussion_type", "side_comment"},
                                     {"published", true},
                                     {"locked", false},
                                     {"pinned", false},
                                     {"html_url", "https://school.example/courses/101/discussion_topics/801"},
                                     {"user_name", "Ms Rivera"},
                                     {"is_announcement", true},
                                     {"author", {{"id", 7}}},
                                     {"attachments", json::array()}},
                                    {{"id", K::Integer, true},
                                     {"title", K::Text, true},
                                     {"message", K::Text, false},
                                     {"posted_at", K::Text, false},
                                     {"last_reply_at", K::Text, false},
                                     {"discussion_type", K::Text, false},
                                     {"published", K::Boolean, false},
                                     {"locked", K::Boolean, false},
                                     {"pinned", K::Boolean, false},
                                     {"html_url", K::Text, false},
                                     {"user_name", K::Text, false},
                                     {"is_announcement", K::Boolean, false}}),
    };
}

// Lets gtest print a parameter by its record name in failure messages instead of dumping its
// bytes.
void PrintTo(const RecordRules &record, std::ostream *out)
{
    *out << record.name;
}

// Keeps only the required keys, with the full fixture's values, so both optional and unnamed keys
// are dropped. For CanvasTerm that leaves id and name.
json withoutOptionalKeys(const RecordRules &record)
{
    json minimal = json::object();
    for (const FieldRule &field : record.fields)
        if (field.required)
            minimal[field.key] = record.full.at(field.key);
    return minimal;
}

// Parameterised over RecordRules and needs no set-up of its own.
class RecordsStrictDecoding : public ::testing::TestWithParam<RecordRules>
{
};

TEST_P(RecordsStrictDecoding, FollowsTheSharedRules)
{
    const RecordRules &record = GetParam();

    // The full fixture carries keys no field names (as Canvas does); they are ignored.
    ASSERT_FALSE(record.decode(record.full)) << record.decode(record.full)->description().toStdString();
    // Only the required keys are enough.
    const json minimal = withoutOptionalKeys(record);
    // Shows that all non-required keys can be missing together, not just one at a time.
    EXPECT_FALSE(record.decode(minimal)) << "minimal object should decode";

    // Each key is tested against a copy of the full fixture, so only that one key differs from a
    // valid object.
    for (const FieldRule &field : record.fields) {
        SCOPED_TRACE("key \"" + field.key + "\"");

        // Two variants: the key removed, and the key present with null. An optional field must
        // treat both as nothing.
        json absent = record.full;
        absent.erase(field.key);
        json null = record.full;
        null[field.key] = nullptr;

        // For a required key, both absence and null must fail and name the key.
        if (field.required) {
            const DecodeOutcome missing = record.decode(absent);
            ASSERT_TRUE(missing) << "a missing required key must fail";
            // At the top level the path is the bare key with no prefix, and the problem text is
            // fixed.
            EXPECT_EQ(missing->path.toStdString(), field.key);
            EXPECT_EQ(missing->problem, QStringLiteral("required key is missing"));

            // Null must fail on the key too, but its problem text is not pinned here.
            const DecodeOutcome nulled = record.decode(null);
            ASSERT_TRUE(nulled) << "a null required key must fail";
            EXPECT_EQ(nulled->path.toStdString(), field.key);
        } else {
            EXPECT_FALSE(record.decode(absent)) << "an absent optional key is fine";
            EXPECT_FALSE(record.decode(null)) << "a null optional key is fine";
        }

        // A wrong type fails whether the key is required or optional.
        for (const WrongValue &wrong : wrongValuesFor(field.kind)) {
            SCOPED_TRACE("value " + wrong.value.dump());
            // Replaces just this key with the wrong value, whether the key is required or
            // optional.
            json bad = record.full;
            bad[field.key] = wrong.value;
            const DecodeOutcome outcome = record.decode(bad);
            ASSERT_TRUE(outcome) << "a value of the wrong type must fail";
            // Prints the actual path when it does not name the key with the expected suffix.
            EXPECT_TRUE(pathNames(*outcome, field.key, wrong.pathSuffix)) << outcome->path.toStdString();
        }
    }

    // A value that is not an object at all fails the record.
    for (const json &notAnObject : {json(nullptr), json(5), json("x"), json::array({record.full})})
        EXPECT_TRUE(record.decode(notAnObject)) << notAnObject.dump();

    // Lists: all-good pages decode; one bad element fails the page and is named by its index.
    EXPECT_FALSE(record.decodeList(json::array()));
    // A list that mixes a full and a minimal object decodes.
    EXPECT_FALSE(record.decodeList(json::array({record.full, minimal})));
    json badFirstField = record.full;
    // The first rule is required in every table, so this element fails on a missing key.
    badFirstField.erase(record.fields.front().key);
    // The bad element is third in the list, so its index is 2.
    const DecodeOutcome listFailure = record.decodeList(json::array({record.full, minimal, badFirstField}));
    ASSERT_TRUE(listFailure);
    // A list element's path is its index, a dot, then the key inside it, e.g. [2].id.
    EXPECT_EQ(listFailure->path.toStdString(), "[2]." + record.fields.front().key);
    // An object handed to the list decoder fails at the root, so the path is empty.
    const DecodeOutcome notAList = record.decodeList(record.full);
    ASSERT_TRUE(notAList);
    EXPECT_TRUE(notAList->path.isEmpty());
}

// Each table's name becomes the test's suffix, e.g.
// AllRecords/RecordsStrictDecoding.FollowsTheSharedRules/CanvasUser. The sixteen names are
// distinct valid identifiers, as gtest requires.
INSTANTIATE_TEST_SUITE_P(AllRecords, RecordsStrictDecoding, ::testing::ValuesIn(allRecordRuless()),
                         [](const ::testing::TestParamInfo<RecordRules> &info) { return info.param.name; });

} // namespace
