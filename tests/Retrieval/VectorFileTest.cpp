// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray entryJson =
    R"({"chunkId":"a","courseId":2,"sourceContentId":"p","sourceType":"page","title":"t","category":"lecture","tags":["x"],"text":"h\u00e9","chunkIndex":0,"embedding":[1,0,0]})";

// Decoding any successful "keywords" case must give back exactly this vector. The "keywords out of
// order" case swaps its two elements and expects Malformed, so this order is the accepted one.
const SentenceEmbeddingKeywords::Vector keywords = {{0x00000000000000ffull, 0.25f}, {0xfedcba9876543210ull, -1.5e-7f}};
// Ids are in increasing order, as the decoder requires; encoded ids {5, 5} are rejected. The list
// holds one id that no keyword uses, so keywords refer to ids within a longer list.
const std::vector<std::uint64_t> keywordIds = {0x00000000000000ffull, 0x1234ull, 0xfedcba9876543210ull};
// Built once with the library's own encoders, so the cases compare against what the writer
// produces; the damaged cases cut or splice these texts.
const QByteArray keywordIdsText = VectorFile::encodeKeywordIds(keywordIds);
const QByteArray keywordsText = VectorFile::encodeKeywords(keywords, keywordIds);

QByteArray withKeywords(const QByteArray &text)
{
    // Copies entryJson before replace(), which changes the array in place, so the shared constant
    // is never altered. The "keywords" string goes just before "embedding", inside the entry.
    return QByteArray(entryJson).replace(R"("embedding")", R"("keywords":")" + text + R"(","embedding")");
}

// A file of the one entry with its keywords `text`, after the ids `ids` (none: no "keywordIds").
QByteArray keywordFile(const QByteArray &text, const QByteArray &ids = keywordIdsText)
{
    // A null array leaves out the "keywordIds" field entirely; isNull, not isEmpty, decides, so an
    // empty but non-null array would still write an empty field.
    const QByteArray idsField = ids.isNull() ? QByteArray() : R"("keywordIds":")" + ids + R"(",)";
    // The header names model "m" and dimension 3, the same values every decode call below expects.
    return R"({"model":"m","dimension":3,)" + idsField + R"("entries":[)" + withKeywords(text) + "]}";
}

// Base64 of raw bytes, for hand-made damage.
QByteArray base64(std::initializer_list<int> bytes)
{
    // Each int is cast to char, so values above 127 become the high bytes used for the hand-made
    // damage.
    QByteArray raw;
    for (const int byte : bytes)
        raw.append(char(byte));
    return raw.toBase64();
}

} // namespace

// The reader parses without a document tree, so the forms a full JSON reader accepts or rejects
// are checked here: key order, extra and repeated keys, null dates, and damage after the entries.
TEST(VectorFileTest, StreamingReaderAcceptsAndRejectsWhatAFullReaderWould)
{
    // A Case with no error must decode to the one entry checked after the loop.
    struct Case
    {
        const char *name;
        QByteArray json;
        std::optional<VectorFile::ReadError> error;
    };
    // The outcome depends on the kind of mismatch: a file without a model header (the bare array)
    // or with a shorter dimension reads as OtherModel, while broken structure or bad keywords read
    // as Malformed. Names matter too: success cases are expected to carry keywords exactly when
    // their name starts with "keywords".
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
        {"keywords", keywordFile(keywordsText), std::nullopt},
        {"keywords, ids after the model", R"({"entries":[)" + withKeywords(keywordsText) + R"(],"keywordIds":")"
                                             + keywordIdsText + R"(","dimension":3,"model":"m"})",
         std::nullopt},
        {"keywords without ids", keywordFile(keywordsText, QByteArray()), VectorFile::ReadError::Malformed},
        {"keywords after the entries", R"({"model":"m","dimension":3,"entries":[)" + withKeywords(keywordsText)
                                           + R"(],"keywordIds":")" + keywordIdsText + R"("})",
         VectorFile::ReadError::Malformed},
        {"keywords not Base64", keywordFile("%%%%"), VectorFile::ReadError::Malformed},
        {"keywords badly padded", keywordFile(keywordsText.left(keywordsText.size() - 1) + "=="), VectorFile::ReadError::Malformed},
        {"keywords cut short", keywordFile(keywordsText.left(8)), VectorFile::ReadError::Malformed},
        {"keyword weight cut short", keywordFile(base64({0, 0, 0, 0x80})), VectorFile::ReadError::Malformed},
        {"keyword number beyond the ids", keywordFile(base64({3, 0, 0, 0x80, 0x3e})), VectorFile::ReadError::Malformed},
        {"keyword number too long", keywordFile(base64({0x80, 0x80, 0x80, 0x80, 0x80, 1, 0, 0, 0x80, 0x3e})),
         VectorFile::ReadError::Malformed},
        {"keyword repeated", keywordFile(base64({0, 0, 0, 0x80, 0x3e, 0, 0, 0, 0x80, 0x3e})), VectorFile::ReadError::Malformed},
        {"keywords out of order", keywordFile(VectorFile::encodeKeywords({keywords[1], keywords[0]}, keywordIds)),
         VectorFile::ReadError::Malformed},
        {"keywords with an escape", keywordFile(keywordsText.left(4) + "\\u0041" + keywordsText.mid(5)),
         VectorFile::ReadError::Malformed}, // Base64 is written plainly
        {"keywords with an escaped quote", keywordFile(keywordsText.left(4) + "\\\"" + keywordsText.mid(5)),
         VectorFile::ReadError::Malformed},
        {"keywords not a text", keywordFile("1").replace("\"1\"", "1"), VectorFile::ReadError::Malformed},
        {"keyword ids not increasing", keywordFile(keywordsText, VectorFile::encodeKeywordIds({5, 5})),
         VectorFile::ReadError::Malformed},
        {"keyword ids cut short", keywordFile(keywordsText, base64({1, 2, 3})), VectorFile::ReadError::Malformed},
    };
    for (const Case &c : cases) {
        // Every case is decoded against model "m" and dimension 3, so "other model" and "short
        // vector" differ from the request only in the header.
        const auto decoded = VectorFile::decode(c.json, "m", 3);
        if (c.error) {
            // ASSERT returns from the whole test, so one failing case stops the remaining ones
            // from running.
            ASSERT_FALSE(decoded.has_value()) << c.name;
            EXPECT_EQ(decoded.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << c.name;
        // Every successful case holds exactly one entry, so checking the first entry covers them
        // all.
        ASSERT_EQ(decoded->entries.size(), 1) << c.name;
        const VectorEntry &entry = decoded->entries[0];
        EXPECT_EQ(entry.chunkId, "a") << c.name; // the first of repeated keys counts
        EXPECT_EQ(entry.text, QString::fromUtf8("h\xc3\xa9")) << c.name;
        EXPECT_EQ(entry.tags, QStringList{"x"}) << c.name;
        EXPECT_EQ(entry.embedding, (std::vector<float>{1, 0, 0})) << c.name;
        // The expected keywords come from the case name: the decoded vector must equal the shared
        // keywords for names beginning "keywords" and be empty for all others.
        EXPECT_EQ(entry.keywords, QByteArray(c.name).startsWith("keywords") ? keywords : SentenceEmbeddingKeywords::Vector{})
            << c.name;
        // The "extra and repeated keys" case gives lastModified as null, and the other cases leave
        // the key out; both must read as no date.
        EXPECT_FALSE(entry.lastModified) << c.name;
        // Only the first case writes "chunkCount"; the others still expect 1, the number of
        // entries read.
        EXPECT_EQ(decoded->chunkCount, 1) << c.name;
    }
}

// Damage the reader would skip over if it only counted brackets: every value it does not use
// must still be JSON, and every element of the entries array must have been read. Each of these
// used to decode with fewer entries (or other values) than the file holds.
TEST(VectorFileTest, DamagedJsonAnywhereMakesTheFileMalformed)
{
    // The second entry differs only in its chunkId. A decode that drops an entry shows up as one
    // entry instead of two, and a wrong pick shows up as a wrong id.
    const QByteArray second = QByteArray(entryJson).replace(R"("chunkId":"a")", R"("chunkId":"b")");
    auto entryWith = [](const QByteArray &extra) {
        // The extra key goes after "chunkIndex", so the damage sits inside the entry, before its
        // embedding.
        return QByteArray(entryJson).replace(R"("chunkIndex":0)", R"("chunkIndex":0,)" + extra);
    };
    auto file = [](const QByteArray &header, const QByteArray &entries) {
        // The header declares chunkCount 2, matching the two entries. The header text is spliced
        // in before "entries", so top-level damage is read before any entry.
        return R"({"model":"m","dimension":3,"chunkCount":2)" + header + R"(,"entries":[)" + entries + "]}";
    };
    // Every case must fail with Malformed, including a chunkCount written as the string "2", which
    // is valid JSON but of the wrong type.
    const std::pair<const char *, QByteArray> cases[] = {
        {"bad literal in an unknown top-level key", file(R"(,"note":nul)", entryJson + "," + second)},
        {"missing comma in an unknown top-level key", file(R"(,"note":[1 2])", entryJson + "," + second)},
        {"missing colon in an unknown top-level object", file(R"(,"note":{"a" 1})", entryJson + "," + second)},
        {"mismatched brackets in an unknown top-level key", file(R"(,"note":[1})", entryJson + "," + second)},
        {"bad literal in an unknown entry key", file("", entryWith(R"("more":tru)") + "," + second)},
        {"missing comma in an unknown entry key", file("", entryWith(R"("more":[1 2])") + "," + second)},
        {"mismatched brackets in an unknown entry key", file("", entryWith(R"("more":{"a":[1}})") + "," + second)},
        {"damaged repeated key", file("", entryWith(R"("chunkIndex":[1,,2])") + "," + second)},
        {"damaged repeated header key", file(R"(,"model":[1 2])", entryJson + "," + second)},
        {"bad number in an unknown key", file(R"(,"note":1.2.3)", entryJson + "," + second)},
        {"number with a leading zero in an unknown key", file(R"(,"note":034.5)", entryJson + "," + second)},
        {"number with a leading zero in an unknown entry key", file("", entryWith(R"("more":034854733.125)") + "," + second)},
        {"number without digits after its point", file("", entryWith(R"("more":1.)") + "," + second)},
        {"chunk count of the wrong type", R"({"model":"m","dimension":3,"chunkCount":"2","entries":[)" + entryJson + "]}"},
        {"damaged entries read after the header",
         R"({"entries":[)" + entryWith(R"("more":[1 2])") + "," + second + R"(],"dimension":3,"model":"m"})"},
    };
    for (const auto &[name, json] : cases) {
        const auto decoded = VectorFile::decode(json, "m", 3);
        // The message is only built when the assertion fails, that is, when decode wrongly
        // succeeded; only then is it valid to read entries through decoded.
        ASSERT_FALSE(decoded.has_value()) << name << ": decoded " << decoded->entries.size() << " entries";
        EXPECT_EQ(decoded.error(), VectorFile::ReadError::Malformed) << name;
    }
    // The same files undamaged read both entries.
    const auto whole = VectorFile::decode(file(R"(,"note":{"a":[1,2,null,true,"x",-0.5,0,10E-2]})", entryWith(R"("more":{"b":1.5e3})") + "," + second),
                                          "m", 3);
    // The undamaged versions hold null, true, a string, a negative fraction, zero and an exponent
    // with a capital E in unknown keys. This shows that the rejections above come from the damage,
    // not from the kinds of value.
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->entries.size(), 2);
    EXPECT_EQ(whole->entries[1].chunkId, "b");
}

// A reader keeps its buffers from file to file (a prewarm reads course after course with one):
// whatever it read before must never show through in what it reads next, a smaller file, a
// damaged one or one it cannot open, and it must still take a file larger than any before.
TEST(VectorFileTest, AReaderUsedForFileAfterFileReadsEachOnItsOwn)
{
    // The temporary folder and every file written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each text has a quote and a newline, so the written JSON needs escapes. The third embedding
    // value is the entry's index, so the last vector read shows which entry came last.
    auto entries = [](int count, const QString &textPrefix) {
        QList<VectorEntry> list;
        for (int i = 0; i < count; ++i) {
            VectorEntry entry;
            entry.chunkId = QStringLiteral("c%1").arg(i);
            entry.courseId = 2;
            entry.sourceContentId = QStringLiteral("p");
            entry.title = QStringLiteral("t");
            entry.text = textPrefix + QString::number(i) + QStringLiteral(" \"quoted\"\nnext line");
            entry.chunkIndex = i;
            entry.embedding = {1, 0, float(i)};
            list.append(entry);
        }
        return list;
    };
    // EXPECT is used instead of ASSERT because this lambda returns a path, and ASSERT needs a void
    // return. The QFile closes at the end of the lambda, so the bytes are on disk before the read.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The third argument is the chunk count written to the header; it is checked against
    // read->chunkCount below. 2000 entries make a file larger than the 300-entry one read first.
    const QByteArray big = VectorFile::encode("m", 3, 300, entries(300, QStringLiteral("big ")));
    const QByteArray small = VectorFile::encode("m", 3, 2, entries(2, QStringLiteral("small ")));
    const QByteArray bigger = VectorFile::encode("m", 3, 2000, entries(2000, QStringLiteral("bigger ")));
    struct Step
    {
        const char *name;
        QString path;
        // Holds either the entry count to expect or the error the read must return.
        std::expected<int, VectorFile::ReadError> expected; // entries, or the error
        QString lastText;
    };
    // Order is what is tested. The cut file follows a whole read of the same bytes, the missing
    // file must give Unreadable rather than Malformed, and "small again" rereads the earlier file
    // by path alone.
    const Step steps[] = {
        {"big", write("big.json", big), 300, "big 299 \"quoted\"\nnext line"},
        {"small after big", write("small.json", small), 2, "small 1 \"quoted\"\nnext line"},
        {"big cut short after it was read whole", write("cut.json", big.left(big.size() - 1)),
         std::unexpected(VectorFile::ReadError::Malformed), {}},
        {"empty", write("empty.json", {}), std::unexpected(VectorFile::ReadError::Malformed), {}},
        {"missing", dir.filePath("missing.json"), std::unexpected(VectorFile::ReadError::Unreadable), {}},
        {"larger than any before", write("bigger.json", bigger), 2000, "bigger 1999 \"quoted\"\nnext line"},
        {"small again", dir.filePath("small.json"), 2, "small 1 \"quoted\"\nnext line"},
    };
    // One reader serves every step, so its buffers carry over from file to file.
    VectorFile::Reader reader;
    for (const Step &step : steps) {
        int count = 0;
        QString lastText;
        std::vector<float> lastVector;
        // The callback copies the text and the vector of each entry as it comes. The checks after
        // the read then use these copies, not the view's pointers.
        const auto read = reader.decodeFile(step.path, "m", 3, {}, [&](const VectorFile::EntryView &view) {
            ++count;
            // view.text holds UTF-8 bytes with a size of its own; here its size is converted to
            // qsizetype.
            lastText = QString::fromUtf8(view.text.data(), qsizetype(view.text.size()));
            // Exactly three floats are copied, the dimension passed to decodeFile.
            lastVector.assign(view.embedding, view.embedding + 3);
        });
        // For failing steps only the error is checked, so entries the callback received before the
        // failure are not counted.
        if (!step.expected) {
            ASSERT_FALSE(read.has_value()) << step.name;
            EXPECT_EQ(read.error(), step.expected.error()) << step.name;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << step.name;
        EXPECT_EQ(count, *step.expected) << step.name;
        EXPECT_EQ(read->chunkCount, *step.expected) << step.name;
        EXPECT_EQ(lastText, step.lastText) << step.name;
        // The last vector must be {1, 0, n - 1}; for example, the 300-entry file ends with {1, 0,
        // 299}.
        EXPECT_EQ(lastVector, (std::vector<float>{1, 0, float(*step.expected - 1)})) << step.name;
    }
}
