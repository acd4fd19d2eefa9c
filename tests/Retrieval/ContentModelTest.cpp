// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Content/ContentChunk.h"
#include "Ingestion/Content/ContentJson.h"

#include <gtest/gtest.h>

namespace {

NormalizedContent sampleItem()
{
    // All fourteen fields are set, optionals included, so the JSON round trip below has a key for
    // each; both timestamps are UTC to match the Z form written out.
    NormalizedContent item;
    item.id = "file_42";
    item.courseId = 7;
    item.title = "Week 3 Slides";
    item.textContent = "Light reactions happen in the thylakoid.";
    item.sourceType = ContentSourceType::file;
    item.category = ContentCategory::lecture;
    item.tags = {"plants", "energy"};
    item.moduleContext = {ModuleReference{5, "Unit 1", 3}};
    item.lastModified = QDateTime::fromString("2024-03-01T12:00:00Z", Qt::ISODate);
    item.ingestedAt = QDateTime::fromString("2024-03-02T08:30:00Z", Qt::ISODate);
    item.originalSize = 1234;
    item.sourceFormat = "pdf";
    item.rawFilePath = "/tmp/raw_files/42.pdf";
    item.relevanceScore = 0.75;
    return item;
}

} // namespace

TEST(ContentEnumerations, TextFormsAndDisplayNamesRoundTripExactly)
{
    // For every enumerator in these lists the text form reads back to the same enumerator, so
    // textForm and the FromText readers are inverse over the whole list.
    for (const ContentSourceType type : allContentSourceTypes)
        EXPECT_EQ(contentSourceTypeFromText(textForm(type)), type);
    for (const ContentCategory category : allContentCategories)
        EXPECT_EQ(contentCategoryFromText(textForm(category)), category);

    EXPECT_EQ(textForm(ContentSourceType::frontPage), "frontPage");
    EXPECT_EQ(textForm(ContentSourceType::moduleHeader), "moduleHeader");
    // A display name is for people and may differ from the text form, as Other against
    // uncategorized shows; only the text form is read back.
    EXPECT_EQ(displayName(ContentCategory::uncategorized), "Other");
    EXPECT_EQ(textForm(ContentCategory::uncategorized), "uncategorized");
    EXPECT_EQ(displayName(ContentCategory::exam), "Exam / Quiz");
    EXPECT_EQ(textForm(ContentCategory::exam), "exam");
    EXPECT_EQ(displayName(ContentCategory::lecture), "Lecture Notes");

    // Capitalised forms and display names are not text forms.
    EXPECT_FALSE(contentCategoryFromText(u"Lecture"));
    EXPECT_FALSE(contentCategoryFromText(u"Lecture Notes"));
    EXPECT_FALSE(contentSourceTypeFromText(u"FrontPage"));
    EXPECT_FALSE(contentSourceTypeFromText(u""));
}

TEST(NormalizedContentJson, FullItemRoundTripsWithFieldNamesAsKeys)
{
    const NormalizedContent item = sampleItem();
    const nlohmann::json json = toJson(item);
    // Enumerations are written by their text form and dates in ISO form ending in Z; the course id
    // stays a JSON integer rather than text or a float.
    EXPECT_EQ(json["sourceType"], "file");
    EXPECT_EQ(json["category"], "lecture");
    EXPECT_EQ(json["lastModified"], "2024-03-01T12:00:00Z");
    EXPECT_TRUE(json["courseId"].is_number_integer());
    // A module reference becomes an object keyed moduleId, moduleName and position, in a list even
    // when there is one module.
    EXPECT_EQ(json["moduleContext"][0], (nlohmann::json{{"moduleId", 5}, {"moduleName", "Unit 1"}, {"position", 3}}));
    EXPECT_EQ(json.size(), 14u);

    // Dumping to text and parsing again makes the decoder read what a stored file would hold
    // rather than the very json object toJson built.
    auto decoded = normalizedContentFromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->title, item.title);
    EXPECT_EQ(decoded->textContent, item.textContent);
    EXPECT_EQ(decoded->tags, item.tags);
    EXPECT_EQ(decoded->moduleContext, item.moduleContext);
    EXPECT_EQ(decoded->lastModified, item.lastModified);
    EXPECT_EQ(decoded->ingestedAt, item.ingestedAt);
    EXPECT_EQ(decoded->sourceFormat, item.sourceFormat);
    EXPECT_EQ(decoded->rawFilePath, item.rawFilePath);
    EXPECT_DOUBLE_EQ(decoded->relevanceScore, 0.75);
}

TEST(NormalizedContentJson, AbsentOptionalsAreLeftOutAndEmptyListsStayArrays)
{
    NormalizedContent item = sampleItem();
    item.lastModified.reset();
    item.sourceFormat.reset();
    item.rawFilePath.reset();
    item.tags.clear();
    item.moduleContext.clear();
    const nlohmann::json json = toJson(item);
    // Absent optionals leave their key out rather than writing null, while empty lists are still
    // written, as empty arrays.
    EXPECT_FALSE(json.contains("lastModified"));
    EXPECT_FALSE(json.contains("sourceFormat"));
    EXPECT_FALSE(json.contains("rawFilePath"));
    EXPECT_EQ(json["tags"], nlohmann::json::array());
    EXPECT_EQ(json["moduleContext"], nlohmann::json::array());

    auto decoded = normalizedContentFromJson(json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->lastModified);
    EXPECT_FALSE(decoded->sourceFormat);
    EXPECT_FALSE(decoded->rawFilePath);

    // An explicit null for an optional decodes like a missing key, so both forms are accepted.
    nlohmann::json withNulls = json;
    withNulls["lastModified"] = nullptr;
    withNulls["sourceFormat"] = nullptr;
    withNulls["rawFilePath"] = nullptr;
    EXPECT_TRUE(normalizedContentFromJson(withNulls).has_value());
}

TEST(NormalizedContentJson, StrictReadingFailsTheWholeItem)
{
    const nlohmann::json good = toJson(sampleItem());
    struct Case
    {
        const char *name;
        std::function<void(nlohmann::json &)> change;
        ContentDecodingError expected;
    };
    // Each case changes one key of an otherwise valid item; that one bad key fails the whole
    // decode, and the error names its kind, so a null required id counts as missing while 7.5 for
    // the course id is a wrong type.
    const std::vector<Case> cases = {
        {"category display name", [](auto &j) { j["category"] = "Lecture Notes"; }, ContentDecodingError::UnknownCase},
        {"capitalised category", [](auto &j) { j["category"] = "Lecture"; }, ContentDecodingError::UnknownCase},
        {"unknown source type", [](auto &j) { j["sourceType"] = "quiz"; }, ContentDecodingError::UnknownCase},
        {"missing title", [](auto &j) { j.erase("title"); }, ContentDecodingError::MissingKey},
        {"null id", [](auto &j) { j["id"] = nullptr; }, ContentDecodingError::MissingKey},
        {"course id as text", [](auto &j) { j["courseId"] = "7"; }, ContentDecodingError::WrongType},
        {"course id as float", [](auto &j) { j["courseId"] = 7.5; }, ContentDecodingError::WrongType},
        {"tag not a string", [](auto &j) { j["tags"] = {1}; }, ContentDecodingError::WrongType},
        {"module without position", [](auto &j) { j["moduleContext"][0].erase("position"); }, ContentDecodingError::MissingKey},
        {"optional of wrong type", [](auto &j) { j["sourceFormat"] = 3; }, ContentDecodingError::WrongType},
        {"unreadable date", [](auto &j) { j["ingestedAt"] = "yesterday"; }, ContentDecodingError::InvalidDate},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps one case's change from reaching the next.
        nlohmann::json changed = good;
        c.change(changed);
        auto decoded = normalizedContentFromJson(changed);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.expected) << c.name;
    }
    // Another valid category is accepted, so the failures above come from the changed values and
    // not from copying or re-reading good.
    auto lecture = good;
    lecture["category"] = "exam";
    EXPECT_TRUE(normalizedContentFromJson(lecture).has_value());
}

TEST(ContentModelEquality, ItemsCompareByIdAndIngestionMomentOnly)
{
    NormalizedContent a = sampleItem();
    // Items are equal by id and ingestion moment alone: other text and tags still compare equal,
    // yet a one-second shift in ingestedAt makes them unequal.
    NormalizedContent b = a;
    b.textContent = "different text";
    b.tags = {"other"};
    EXPECT_EQ(a, b);
    b.ingestedAt = a.ingestedAt.addSecs(1);
    EXPECT_NE(a, b);

    ContentChunk first;
    first.id = "file_42_chunk_2";
    first.text = "x";
    ContentChunk second = first;
    EXPECT_EQ(first, second);
    // Unlike items, two chunks with the same id and text differ once any other field does;
    // tokenCount alone is enough.
    second.tokenCount = 1;
    EXPECT_NE(first, second); // every field takes part
}
