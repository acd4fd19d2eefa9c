// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorFile.h"

#include <gtest/gtest.h>

namespace {

const QByteArray entryJson =
    R"({"chunkId":"a","courseId":2,"sourceContentId":"p","sourceType":"page","title":"t","category":"lecture","tags":["x"],"text":"h\u00e9","chunkIndex":0,"embedding":[1,0,0]})";

} // namespace

// The reader parses without a document tree, so the forms a full JSON reader accepts or rejects
// are checked here: key order, extra and repeated keys, null dates, and damage after the entries.
TEST(VectorFileTest, StreamingReaderAcceptsAndRejectsWhatAFullReaderWould)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        std::optional<VectorFile::ReadError> error;
    };
    const Case cases[] = {
        {"written order", R"({"model":"m","dimension":3,"chunkCount":1,"entries":[)" + entryJson + "]}", std::nullopt},
        {"entries before the model", R"({"entries":[)" + entryJson + R"(],"dimension":3,"model":"m"})", std::nullopt},
        {"extra and repeated keys",
         R"({"model":"m","extra":{"a":[1,2]},"dimension":3,"entries":[{"chunkId":"a","chunkId":"b","courseId":2,"sourceContentId":"p","sourceType":"page","title":"t","category":"lecture","tags":["x"],"text":"h\u00e9","chunkIndex":0,"embedding":[1,0,0],"lastModified":null,"more":true}]})",
         std::nullopt},
        {"other model", R"({"model":"n","dimension":3,"entries":[)" + entryJson + "]}", VectorFile::ReadError::OtherModel},
        {"bare array", "[" + entryJson + "]", VectorFile::ReadError::OtherModel},
        {"no dimension", R"({"model":"m","entries":[]})", VectorFile::ReadError::Malformed},
        {"missing key", R"({"model":"m","dimension":3,"entries":[{"chunkId":"a"}]})", VectorFile::ReadError::Malformed},
        {"short vector", R"({"model":"m","dimension":2,"entries":[)" + entryJson + "]}", VectorFile::ReadError::OtherModel},
        {"unknown category", R"({"model":"m","dimension":3,"entries":[)" + QByteArray(entryJson).replace("lecture", "Lecture") + "]}",
         VectorFile::ReadError::Malformed},
        {"trailing text", R"({"model":"m","dimension":3,"entries":[)" + entryJson + "]} x", VectorFile::ReadError::Malformed},
        {"cut after the entries", R"({"model":"m","dimension":3,"entries":[)" + entryJson + "]", VectorFile::ReadError::Malformed},
    };
    for (const Case &c : cases) {
        const auto decoded = VectorFile::decode(c.json, "m", 3);
        if (c.error) {
            ASSERT_FALSE(decoded.has_value()) << c.name;
            EXPECT_EQ(decoded.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << c.name;
        ASSERT_EQ(decoded->entries.size(), 1) << c.name;
        const VectorEntry &entry = decoded->entries[0];
        EXPECT_EQ(entry.chunkId, "a") << c.name; // the first of repeated keys counts
        EXPECT_EQ(entry.text, QString::fromUtf8("h\xc3\xa9")) << c.name;
        EXPECT_EQ(entry.tags, QStringList{"x"}) << c.name;
        EXPECT_EQ(entry.embedding, (std::vector<float>{1, 0, 0})) << c.name;
        EXPECT_FALSE(entry.lastModified) << c.name;
        EXPECT_EQ(decoded->chunkCount, 1) << c.name;
    }
}
