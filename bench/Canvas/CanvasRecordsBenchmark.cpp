// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Decoding a large course-assignments listing: the text parse and the strict record decoding,
// separately, so a regression shows where it lives.
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasRecordList.h"

#include <benchmark/benchmark.h>

#include <string>

using nlohmann::json;

namespace {

// An assignment shaped like Canvas's own reply: the keys we read, the many we ignore, HTML
// descriptions of a few hundred characters, nulls where Canvas sends them.
json assignmentLike(int index)
{
    const bool hasDue = index % 7 != 0;
    // Every seventh index (0, 7, 14, …) gets a null due date; the rest get a date string. An odd
    // index gives month 09 and an even one month 10. The day is index % 28 + 1, padded to two
    // digits, so index 30 gives "2024-10-03T23:59:59Z". Every third index gets a lock date, and
    // every fifth gets 12.5 points instead of the integer 10.
    json assignment = {
        {"id", 100000 + index},
        {"name", "Problem set " + std::to_string(index)},
        {"description", "<p>Complete the exercises in section " + std::to_string(index % 12 + 1)
                            + " of the textbook. Show all working; partial credit is given for method. "
                              "Upload a single PDF named <strong>lastname_ps" + std::to_string(index)
                            + ".pdf</strong>. See <a href=\"https://school.example/courses/101/files/"
                            + std::to_string(4000 + index) + "\">the rubric</a> for details.</p>"},
        {"due_at", hasDue ? json("2024-" + std::string(index % 2 ? "09" : "10") + "-"
                                 + (index % 28 + 1 < 10 ? "0" : "") + std::to_string(index % 28 + 1)
                                 + "T23:59:59Z")
                          : json(nullptr)},
        {"unlock_at", nullptr},
        {"lock_at", index % 3 == 0 ? json("2024-12-20T23:59:59.000Z") : json(nullptr)},
        {"points_possible", index % 5 == 0 ? json(12.5) : json(10)},
        {"course_id", 101},
        {"submission_types", index % 4 == 0 ? json::array({"online_quiz"}) : json::array({"online_upload", "online_text_entry"})},
        {"has_submitted_submissions", index % 2 == 0},
        {"published", true},
        {"html_url", "https://school.example/courses/101/assignments/" + std::to_string(100000 + index)},
        // Keys Canvas sends that no field names.
        {"created_at", "2024-08-20T12:00:00Z"},
        {"updated_at", "2024-08-21T12:00:00Z"},
        {"grading_type", "points"},
        {"grading_standard_id", nullptr},
        {"assignment_group_id", 2001},
        {"position", index},
        {"peer_reviews", false},
        {"automatic_peer_reviews", false},
        {"group_category_id", nullptr},
        {"needs_grading_count", 0},
        {"post_to_sis", false},
        {"moderated_grading", false},
        {"omit_from_final_grade", false},
        {"anonymous_grading", false},
        {"allowed_attempts", -1},
        {"workflow_state", "published"},
        {"locked_for_user", false},
        {"submissions_download_url", "https://school.example/courses/101/assignments/" + std::to_string(100000 + index)
                                         + "/submissions?zip=1"},
        {"integration_data", json::object()},
        {"lock_info", {{"asset_string", "assignment_" + std::to_string(100000 + index)}}},
    };
    return assignment;
}

const std::string &listingText()
{
    // The listing is built once, on first use, and every benchmark below reads the same text, so
    // their timings compare directly.
    static const std::string text = [] {
        json listing = json::array();
        // Each pass appends 100 records with consecutive indices, then re-dumps the whole listing
        // to measure it. The text therefore reaches at least 2,000,000 bytes and overshoots by
        // less than one batch of 100 records. The repeated dumps cost time only here in setup.
        for (int index = 0; listing.dump().size() < 2'000'000; ++index) {
            for (int batch = 0; batch < 100; ++batch)
                listing.push_back(assignmentLike(index * 100 + batch));
        }
        return listing.dump();
    }();
    return text;
}

void BM_ParseListingText(benchmark::State &state)
{
    const std::string &text = listingText();
    for (auto _ : state) {
        // With no callback and exceptions off, a malformed text yields a discarded value instead
        // of throwing; only the parse is timed.
        json parsed = json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(parsed);
    }
    // Throughput is reported against the listing's text size, so the parse, decode and combined
    // benchmarks share one unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseListingText)->Unit(benchmark::kMillisecond);

void BM_DecodeParsedListing(benchmark::State &state)
{
    const std::string &text = listingText();
    // Parsed once, before timing, so the loop measures record decoding alone.
    const json parsed = json::parse(text);
    qsizetype count = 0;
    for (auto _ : state) {
        auto assignments = decodeRecordList<CanvasAssignment>(parsed);
        // The count from the last iteration becomes the "records" counter, showing how many
        // assignments the listing decoded to.
        count = assignments->size();
        benchmark::DoNotOptimize(assignments);
    }
    // The input here is the parsed tree, but bytes are still counted from the source text to match
    // the parse benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["records"] = double(count);
}
BENCHMARK(BM_DecodeParsedListing)->Unit(benchmark::kMillisecond);

void BM_ParseAndDecodeListing(benchmark::State &state)
{
    const std::string &text = listingText();
    for (auto _ : state) {
        // Parse and decode together in each iteration; comparing this with the two separate
        // benchmarks shows any cost of combining them.
        auto assignments = decodeRecordList<CanvasAssignment>(json::parse(text, nullptr, false));
        benchmark::DoNotOptimize(assignments);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndDecodeListing)->Unit(benchmark::kMillisecond);

void BM_EncodeListing(benchmark::State &state)
{
    // The records are decoded once, outside the loop, so each iteration times only toJson on every
    // record plus the final dump.
    const auto assignments = *decodeRecordList<CanvasAssignment>(json::parse(listingText()));
    for (auto _ : state) {
        json file = json::array();
        for (const CanvasAssignment &assignment : assignments)
            file.push_back(assignment.toJson());
        std::string text = file.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncodeListing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
