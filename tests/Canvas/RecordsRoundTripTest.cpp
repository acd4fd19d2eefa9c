// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The records the course cache writes come back from their files exactly as they were: the
// written object carries every present field under Canvas's key, leaves absent ones out (never
// null), drops keys no field names, and decodes to the same values at every level.
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasRecordList.h"
#include "Canvas/CanvasSubmission.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using nlohmann::json;

namespace {

// One fixture holds a label for SCOPED_TRACE, a decode-then-encode function for one record type,
// input shaped as Canvas sends it, and the exact set of top-level keys the encoding must hold.
struct RoundTripCase
{
    const char *name;
    std::function<std::expected<json, CanvasDecodeError>(const json &)> decodeAndEncode;
    json input;                       // as Canvas sends it: extra keys, nulls
    std::set<std::string> writtenKeys; // what the cache file must hold at the top level
};

// Decodes with T::fromJson and, on success, returns what toJson writes. A decode error is passed
// on unchanged so the test can print its description.
template <class T>
std::expected<json, CanvasDecodeError> decodeAndEncode(const json &value)
{
    auto record = T::fromJson(value);
    if (!record)
        return std::unexpected(record.error());
    return record->toJson();
}

// Walks objects and arrays recursively, so it finds a null inside a list item or a nested comment
// as well as one at the top.
bool containsNull(const json &value)
{
    if (value.is_null())
        return true;
    if (value.is_structured())
        for (const auto &child : value)
            if (containsNull(child))
                return true;
    return false;
}

// Collects only the top-level keys; nested levels are checked by the re-read and by
// NestedLevelsKeepEveryValue.
std::set<std::string> keysOf(const json &object)
{
    std::set<std::string> keys;
    for (const auto &[key, _] : object.items())
        keys.insert(key);
    return keys;
}

// Order matters: NestedLevelsKeepEveryValue reads entries 0 and 1 as assignments, 2 as the
// submission and 3 as the module. Each writtenKeys set is the input's keys minus those whose value
// is null and those no field names. Examples are grading_type, excused, unlock_at, author and
// page_id.
std::vector<RoundTripCase> cases()
{
    return {
        {"assignment with every field",
         decodeAndEncode<CanvasAssignment>,
         {{"id", 5001}, {"name", "Lab report"}, {"description", "<p>Write it up.</p>"},
          {"due_at", "2024-09-15T23:59:59.123Z"}, {"unlock_at", "2024-09-01T00:00:00Z"},
          {"lock_at", "2024-09-20T23:59:59Z"}, {"points_possible", 12.5}, {"course_id", 101},
          {"submission_types", {"online_upload", "online_text_entry"}}, {"has_submitted_submissions", false},
          {"published", true}, {"html_url", "https://school.example/courses/101/assignments/5001"},
          {"grading_type", "points"}},
         {"id", "name", "description", "due_at", "unlock_at", "lock_at", "points_possible", "course_id",
          "submission_types", "has_submitted_submissions", "published", "html_url"}},
        {"assignment with nulls and absences",
         decodeAndEncode<CanvasAssignment>,
         {{"id", 5002}, {"name", "Quiz"}, {"course_id", 101}, {"due_at", nullptr}, {"published", nullptr},
          {"submission_types", json::array()}},
         {"id", "name", "course_id", "submission_types"}},
        {"submission with an anonymous comment",
         decodeAndEncode<CanvasSubmission>,
         {{"id", 7001}, {"assignment_id", 5001}, {"user_id", 1}, {"score", 9}, {"grade", "9"},
          {"submitted_at", "2024-09-15T20:00:00Z"}, {"late", false}, {"missing", false}, {"excused", nullptr},
          {"workflow_state", "graded"}, {"attempt", 1},
          {"submission_comments",
           {{{"id", 1}, {"author_id", 7}, {"author_name", "Ms Rivera"}, {"comment", "Good"},
             {"created_at", "2024-09-16T10:00:00Z"}},
            {{"id", 2}, {"author_id", nullptr}, {"author_name", "Anonymous"}, {"comment", "Peer"},
             {"created_at", "2024-09-16T11:00:00Z"}, {"avatar_path", "/x"}}}}},
         {"id", "assignment_id", "user_id", "score", "grade", "submitted_at", "late", "missing", "workflow_state",
          "submission_comments"}},
        {"module with items and requirements",
         decodeAndEncode<CanvasModule>,
         {{"id", 30}, {"name", "Week 1"}, {"position", 1}, {"unlock_at", nullptr},
          {"require_sequential_progress", true}, {"publish_final_grade", false},
          {"prerequisite_module_ids", {28, 29}}, {"state", "started"}, {"completed_at", nullptr},
          {"items_count", 2}, {"items_url", "https://school.example/api/v1/courses/101/modules/30/items"},
          {"items",
           {{{"id", 301}, {"module_id", 30}, {"position", 1}, {"title", "Reading"}, {"indent", 0}, {"type", "Page"},
             {"page_url", "reading"}, {"html_url", "https://school.example/courses/101/modules/items/301"},
             {"url", "https://school.example/api/v1/courses/101/pages/reading"},
             {"completion_requirement", {{"type", "must_view"}, {"completed", true}}}},
            {{"id", 302}, {"module_id", 30}, {"title", "Quiz 1"}, {"type", "Quiz"}, {"content_id", 77},
             {"external_url", nullptr},
             {"completion_requirement", {{"type", "min_score"}, {"min_score", 80}, {"completed", false}}}}}}},
         {"id", "name", "position", "require_sequential_progress", "publish_final_grade", "prerequisite_module_ids",
          "state", "items_count", "items_url", "items"}},
        {"page with only its slug and title",
         decodeAndEncode<CanvasPage>,
         {{"url", "week-1"}, {"title", "Week 1"}, {"body", nullptr}, {"page_id", 12}},
         {"url", "title"}},
        {"page with every field",
         decodeAndEncode<CanvasPage>,
         {{"url", "week-1"}, {"title", "Week 1"}, {"body", "<p>Read</p>"}, {"created_at", "2024-08-20T12:00:00Z"},
          {"updated_at", "2024-08-21T12:00:00Z"}, {"editing_roles", "teachers"}, {"published", false},
          {"html_url", "https://school.example/courses/101/pages/week-1"}},
         {"url", "title", "body", "created_at", "updated_at", "editing_roles", "published", "html_url"}},
        {"announcement",
         decodeAndEncode<CanvasDiscussionTopic>,
         {{"id", 801}, {"title", "Welcome"}, {"message", "<p>Hello</p>"}, {"posted_at", "2024-08-26T15:00:00Z"},
          {"last_reply_at", nullptr}, {"discussion_type", "side_comment"}, {"published", true}, {"locked", false},
          {"pinned", false}, {"html_url", "https://school.example/courses/101/discussion_topics/801"},
          {"user_name", "Ms Rivera"}, {"is_announcement", true}, {"author", {{"id", 7}}}},
         {"id", "title", "message", "posted_at", "discussion_type", "published", "locked", "pinned", "html_url",
          "user_name", "is_announcement"}},
    };
}

TEST(RecordsRoundTrip, WrittenRecordsComeBackUnchanged)
{
    for (const RoundTripCase &c : cases()) {
        SCOPED_TRACE(c.name);
        // The input is decoded and re-encoded once. A decode failure stops this case and prints
        // why.
        const auto written = c.decodeAndEncode(c.input);
        ASSERT_TRUE(written) << written.error().description().toStdString();

        // Must match exactly: a missing key means a present field was dropped, and an extra one
        // means a null or unnamed key was written.
        EXPECT_EQ(keysOf(*written), c.writtenKeys);
        // Absent fields must be left out at every depth rather than written as null.
        EXPECT_FALSE(containsNull(*written)) << written->dump();

        // Every written value is what Canvas sent (integers stay integers: 80 is written as 80.0
        // only where the field is floating, and that reads back as the same number).
        for (const auto &[key, value] : written->items()) {
            // at() needs each written key to exist in the input, which holds because every
            // writtenKeys set is a subset of its input's keys.
            const json &sent = c.input.at(key);
            // Floating values are compared as doubles, so an integer 9 sent for a floating field
            // and written as 9.0 still matches.
            if (value.is_number_float()) {
                EXPECT_EQ(value.get<double>(), sent.get<double>()) << key;
            } else if (!value.is_structured()) {
                EXPECT_EQ(value, sent) << key;
            }
        }

        // Through a file's text and back: the same object again, at every level.
        const json reread = json::parse(written->dump(), nullptr, false);
        // The dumped text is parsed without exceptions and decoded again. The second encoding must
        // equal the first, so a save followed by a load changes nothing.
        const auto rewritten = c.decodeAndEncode(reread);
        ASSERT_TRUE(rewritten) << rewritten.error().description().toStdString();
        EXPECT_EQ(*rewritten, *written);
    }
}

TEST(RecordsRoundTrip, NestedLevelsKeepEveryValue)
{
    const std::vector<RoundTripCase> all = cases();
    // Entry 3 is the module with two items.
    const json &sent = all[3].input;
    const CanvasModule module = *CanvasModule::fromJson(sent);
    const json written = module.toJson();
    ASSERT_EQ(written.at("items").size(), 2u);

    const json &reading = written.at("items")[0];
    EXPECT_EQ(reading.at("page_url"), "reading");
    // The must_view requirement has no min_score and must come back with the same two keys and
    // nothing added.
    EXPECT_EQ(reading.at("completion_requirement"), json({{"type", "must_view"}, {"completed", true}}));
    const json &quiz = written.at("items")[1];
    EXPECT_FALSE(quiz.contains("external_url"));
    // The quiz item had no position and a null external_url, so neither key may appear in what is
    // written.
    EXPECT_FALSE(quiz.contains("position"));
    EXPECT_EQ(quiz.at("content_id"), 77);
    // The value was sent as the integer 80. nlohmann compares numbers by value, so this holds
    // whether it is written as 80 or 80.0.
    EXPECT_EQ(quiz.at("completion_requirement").at("min_score"), 80.0);

    // Entry 2 is the submission. Its first comment has author_id 7, and its second has a null
    // author_id plus an avatar_path that no field names.
    const json &comments = all[2].input.at("submission_comments");
    const CanvasSubmission submission = *CanvasSubmission::fromJson(all[2].input);
    const json writtenComments = submission.toJson().at("submission_comments");
    ASSERT_EQ(writtenComments.size(), 2u);
    EXPECT_EQ(writtenComments[0].at("author_id"), comments[0].at("author_id"));
    // The null author_id is left out, and the unnamed avatar_path is dropped.
    EXPECT_FALSE(writtenComments[1].contains("author_id"));
    EXPECT_FALSE(writtenComments[1].contains("avatar_path"));

    // A written list of assignments reads back as a list of equal, fully matching records.
    QList<CanvasAssignment> assignments;
    // The two assignment fixtures are written as one JSON array, as a list file would hold them,
    // and read back through decodeRecordList.
    json file = json::array();
    for (int i = 0; i < 2; ++i) {
        const auto a = CanvasAssignment::fromJson(all[i].input);
        ASSERT_TRUE(a);
        assignments.push_back(*a);
        file.push_back(a->toJson());
    }
    const auto reread = decodeRecordList<CanvasAssignment>(json::parse(file.dump()));
    ASSERT_TRUE(reread);
    // Both the decoded records and their re-encodings must match, which catches a field that
    // compares equal but encodes differently.
    EXPECT_EQ(*reread, assignments);
    for (qsizetype i = 0; i < reread->size(); ++i)
        EXPECT_EQ(reread->at(i).toJson(), assignments.at(i).toJson());
}

} // namespace
