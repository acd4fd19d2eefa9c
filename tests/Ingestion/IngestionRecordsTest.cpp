// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ingestion run's records: progress phases, the per-file bookkeeping and its change test,
// the run report, and their JSON forms.
#include "Ingestion/Engine/CourseSyncReport.h"
#include "Ingestion/Engine/FileMetadata.h"
#include "Ingestion/Engine/IngestionProgress.h"
#include "Ingestion/Engine/WordCount.h"
#include "Platform/Graphemes.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Text Qt cannot read gives an invalid QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// ordered_json keeps insertion order, so the keys come back in the order they were written, which
// lets the tests check key order.
std::vector<std::string> keysOf(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Builds an entry with fixed name, type, size 1234, downloaded at 12:00:00, parsed one second
// later, a successful parse, and local path "raw_files/<id>.pdf"; entry("7") gives
// "raw_files/7.pdf".
FileMetadataEntry entry(const char *id, std::optional<QString> canvasUpdatedAt = std::nullopt)
{
    return FileMetadataEntry{QString::fromLatin1(id), QStringLiteral("Notes.pdf"), QStringLiteral("application/pdf"),
                             1234, at("2025-03-01T12:00:00Z"), at("2025-03-01T12:00:01Z"), true,
                             QStringLiteral("raw_files/") + QString::fromLatin1(id) + QStringLiteral(".pdf"),
                             std::move(canvasUpdatedAt)};
}

// Every phase must round-trip through its text form, and the reading is exact: a capital letter or
// a space does not match.
TEST(IngestionPhaseTest, TextFormsAreTheCaseNamesExactly)
{
    for (IngestionPhase phase : allIngestionPhases)
        EXPECT_EQ(ingestionPhaseFromText(textForm(phase)), phase);
    EXPECT_EQ(textForm(IngestionPhase::downloadingFiles), QStringLiteral("downloadingFiles"));
    EXPECT_FALSE(ingestionPhaseFromText(u"DownloadingFiles"));
    EXPECT_FALSE(ingestionPhaseFromText(u"downloading files"));
}

TEST(FileMetadataTest, NeedsUpdateFollowsCanvasDates)
{
    FileMetadataCache cache;
    cache.entries.emplace(QStringLiteral("7"), entry("7"));  // written before Canvas's date was kept
    cache.entries.emplace(QStringLiteral("8"), entry("8", QStringLiteral("2025-02-20T08:00:00Z")));
    struct Case
    {
        const char *label;
        const char *id;
        std::optional<QString> canvasDate;
        bool expected;
    };
    // Entry 7 has no kept Canvas date, so the Canvas date is compared with its download time
    // (12:00:00), and only a readable, zoned date strictly later than that triggers an update.
    // Entry 8's kept date must match exactly, so any other value, earlier or absent, triggers one.
    const Case cases[] = {
        {"no entry", "9", QStringLiteral("2025-01-01T00:00:00Z"), true},
        {"old entry, no Canvas date", "7", std::nullopt, false},
        {"old entry, date equal to the download", "7", QStringLiteral("2025-03-01T12:00:00Z"), false},
        {"old entry, one second later", "7", QStringLiteral("2025-03-01T12:00:01Z"), true},
        {"old entry, fractional seconds later", "7", QStringLiteral("2025-03-01T12:00:00.500Z"), true},
        {"old entry, earlier date", "7", QStringLiteral("2025-02-01T00:00:00Z"), false},
        {"old entry, unreadable date", "7", QStringLiteral("yesterday"), false},
        {"old entry, a date without zone", "7", QStringLiteral("2026-01-01T00:00:00"), false},
        {"kept date, the same text", "8", QStringLiteral("2025-02-20T08:00:00Z"), false},
        {"kept date, a later text", "8", QStringLiteral("2025-02-21T08:00:00Z"), true},
        // Canvas's clock or the machine's may be off: a changed date is a change either way.
        {"kept date, an earlier text", "8", QStringLiteral("2024-01-01T00:00:00Z"), true},
        {"kept date, Canvas sends none now", "8", std::nullopt, true},
    };
    for (const Case &c : cases) {
        // Each failure is labelled with its case's description.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cache.needsUpdate(QString::fromLatin1(c.id), c.canvasDate), c.expected);
    }
    // With no entry at all, the answer is to update even when Canvas sends no date.
    EXPECT_TRUE(FileMetadataCache{}.needsUpdate(QStringLiteral("7"), std::nullopt)) << "an empty cache knows no file";
}

// Entry 42 has every value; entry 5 lacks its content type, parse date and Canvas date, so those
// three keys must be left out of the JSON rather than written as null.
TEST(FileMetadataTest, JsonKeepsDeclarationOrderAndLeavesAbsentValuesOut)
{
    FileMetadataCache cache;
    cache.entries.emplace(QStringLiteral("42"), entry("42", QStringLiteral("2025-02-20T08:00:00Z")));
    FileMetadataEntry bare = entry("5");
    bare.contentType.reset();
    bare.parsedAt.reset();
    bare.parseSuccess = false;
    cache.entries.emplace(QStringLiteral("5"), bare);

    const nlohmann::ordered_json json = toJson(cache);
    EXPECT_EQ(keysOf(json), std::vector<std::string>{"entries"});
    EXPECT_EQ(keysOf(json.at("entries").at("42")),
              (std::vector<std::string>{"canvasFileId", "filename", "contentType", "byteSize", "downloadedAt", "parsedAt",
                                        "parseSuccess", "localPath", "canvasUpdatedAt"}));
    EXPECT_EQ(keysOf(json.at("entries").at("5")),
              (std::vector<std::string>{"canvasFileId", "filename", "byteSize", "downloadedAt", "parseSuccess", "localPath"}));
    // Dates are written as ISO text in UTC with a trailing Z.
    EXPECT_EQ(json.at("entries").at("42").at("downloadedAt"), "2025-03-01T12:00:00Z");
    EXPECT_EQ(json.at("entries").at("42").at("byteSize"), 1234);

    // Going through dump and parse checks that the written form reads back into an equal cache.
    const auto back = fileMetadataCacheFromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, cache.entries);
}

TEST(FileMetadataTest, ReadingIsStrict)
{
    // A Canvas date of "x" still decodes, so that value is kept as plain text and not checked as a
    // date.
    const nlohmann::json good = nlohmann::json::parse(toJson(entry("3", QStringLiteral("x"))).dump());
    ASSERT_TRUE(fileMetadataEntryFromJson(good));
    struct Case
    {
        const char *label;
        std::function<void(nlohmann::json &)> change;
        std::optional<FileMetadataDecodingError> expected;
    };
    // Null or missing optional values are accepted; a required key that is missing or null gives
    // MissingKey, a value of the wrong JSON type gives WrongType, and a date that is unreadable or
    // lacks a zone gives InvalidDate.
    const Case cases[] = {
        {"optional values null", [](auto &j) { j["contentType"] = nullptr; j["parsedAt"] = nullptr; j["canvasUpdatedAt"] = nullptr; },
         std::nullopt},
        {"optional values missing", [](auto &j) { j.erase("contentType"); j.erase("parsedAt"); }, std::nullopt},
        {"no filename", [](auto &j) { j.erase("filename"); }, FileMetadataDecodingError::MissingKey},
        {"null localPath", [](auto &j) { j["localPath"] = nullptr; }, FileMetadataDecodingError::MissingKey},
        {"size as text", [](auto &j) { j["byteSize"] = "1234"; }, FileMetadataDecodingError::WrongType},
        {"size with a fraction", [](auto &j) { j["byteSize"] = 12.5; }, FileMetadataDecodingError::WrongType},
        {"success as a number", [](auto &j) { j["parseSuccess"] = 1; }, FileMetadataDecodingError::WrongType},
        {"content type as a number", [](auto &j) { j["contentType"] = 3; }, FileMetadataDecodingError::WrongType},
        {"date without zone", [](auto &j) { j["downloadedAt"] = "2025-03-01T12:00:00"; }, FileMetadataDecodingError::InvalidDate},
        {"unreadable parse date", [](auto &j) { j["parsedAt"] = "soon"; }, FileMetadataDecodingError::InvalidDate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case changes its own copy, so one case's change never leaks into the next.
        nlohmann::json changed = good;
        c.change(changed);
        const auto decoded = fileMetadataEntryFromJson(changed);
        if (c.expected) {
            // ASSERT stops the case before error() is read, since reading it from an expected that
            // holds a value is undefined.
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), *c.expected);
        } else {
            EXPECT_TRUE(decoded);
        }
    }
    // One bad entry fails the whole cache.
    nlohmann::json cache = {{"entries", {{"1", good}, {"2", {{"canvasFileId", "2"}}}}}};
    // Entry "2" has only an id, so the whole cache is refused.
    EXPECT_FALSE(fileMetadataCacheFromJson(cache));
    // Both an array in place of the entries object and a cache with no "entries" key are refused.
    EXPECT_FALSE(fileMetadataCacheFromJson(nlohmann::json{{"entries", nlohmann::json::array()}}));
    EXPECT_FALSE(fileMetadataCacheFromJson(nlohmann::json::object()));
}

TEST(CourseSyncReportTest, JsonFormKeepsOrderAndWritesTheBreakdownAsOneFlatArray)
{
    CourseSyncReport report;
    report.courseId = 101;
    report.courseName = QStringLiteral("Biology");
    report.startedAt = at("2025-03-10T09:00:00Z");
    report.completedAt = at("2025-03-10T09:01:30Z");
    report.syllabusIngested = true;
    // The error's fields are written in order as sourceType, sourceId, title, error and isFatal.
    report.errors.append({ContentSourceType::announcement, QStringLiteral("all"), QStringLiteral("Announcements"),
                          QStringLiteral("Server error (code: 500)"), false});
    // A skipped file with no size gets no "size" key at all, as checked below.
    report.skippedFiles.append({7, QStringLiteral("Data.XYZ"), QStringLiteral("Unsupported format: XYZ"), std::nullopt});
    report.skippedFiles.append({8, QStringLiteral("Huge.pdf"), QStringLiteral("File too large (50000001 bytes, max 50000000)"),
                                50'000'001});
    // Two categories become a flat array of four values alternating name and count, such as
    // "lecture", 4.
    report.categoryBreakdown = {{ContentCategory::lecture, 4}, {ContentCategory::assignment, 9}};

    const nlohmann::ordered_json json = toJson(report);
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"courseId", "courseName", "startedAt", "completedAt", "pagesIngested",
                                        "assignmentsIngested", "discussionsIngested", "announcementsIngested",
                                        "filesIngested", "syllabusIngested", "totalContentItems", "totalTextCharacters",
                                        "totalWordCount", "errors", "skippedFiles", "categoryBreakdown"}));
    EXPECT_EQ(json.at("startedAt"), "2025-03-10T09:00:00Z");
    EXPECT_EQ(json.at("syllabusIngested"), true);
    EXPECT_EQ(json.at("errors").at(0).dump(),
              R"json({"sourceType":"announcement","sourceId":"all","title":"Announcements","error":"Server error (code: 500)","isFatal":false})json");
    EXPECT_FALSE(json.at("skippedFiles").at(0).contains("size"));
    EXPECT_EQ(json.at("skippedFiles").at(1).at("size"), 50'000'001);

    const nlohmann::ordered_json &breakdown = json.at("categoryBreakdown");
    ASSERT_TRUE(breakdown.is_array());
    ASSERT_EQ(breakdown.size(), 4u);
    // The pairs are gathered into a map because the order of the categories within the array is
    // not checked.
    std::map<std::string, int> pairs;
    for (size_t i = 0; i < breakdown.size(); i += 2)
        pairs[breakdown.at(i).get<std::string>()] = breakdown.at(i + 1).get<int>();
    EXPECT_EQ(pairs, (std::map<std::string, int>{{"lecture", 4}, {"assignment", 9}}));

    // An empty report still writes its three lists as empty arrays rather than leaving them out.
    const nlohmann::ordered_json empty = toJson(CourseSyncReport{});
    EXPECT_EQ(empty.at("categoryBreakdown"), nlohmann::ordered_json::array());
    EXPECT_EQ(empty.at("errors"), nlohmann::ordered_json::array());
    EXPECT_EQ(empty.at("skippedFiles"), nlohmann::ordered_json::array());
}

TEST(TextMeasureTest, WordsAreRunsOfNonSpaceAndCharactersAreWhatAReaderSees)
{
    struct Case
    {
        QString text;
        std::int64_t words;
        qsizetype characters;
    };
    // "a  b\nc" is 3 words and 6 characters; whitespace alone has no words but each space counts
    // as a character. The e plus combining accent reads as one character and the no-break space
    // splits words, giving 3 words and 12 characters. The emoji is two UTF-16 units but one
    // character, giving 4.
    const Case cases[] = {
        {QStringLiteral("a  b\nc"), 3, 6},
        {QString(), 0, 0},
        {QStringLiteral(" \n\t "), 0, 4},
        {QStringLiteral("caf\u0065\u0301 au\u00A0lait"), 3, 12}, // a combining accent; a no-break space
        {QStringLiteral("\U0001F600 ok"), 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(WordCount::of(c.text), c.words);
        EXPECT_EQ(Graphemes::count(c.text), c.characters);
    }
}

} // namespace
