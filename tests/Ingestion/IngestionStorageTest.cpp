// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionStorage.h"
#include "Ingestion/Content/ContentJson.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

class IngestionStorageTest : public ::testing::Test
{
protected:
    QString course(std::int64_t id) const { return env.dataDir() + QStringLiteral("/ingestion/") + QString::number(id); }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::vector<std::string> keysInFileOrder(const QByteArray &bytes)
    {
        // The first object's keys as they stand in the file.
        std::vector<std::string> keys;
        const auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        const nlohmann::ordered_json &object = parsed.is_array() ? parsed.at(0) : parsed;
        for (const auto &[key, value] : object.items())
            keys.push_back(key);
        return keys;
    }

    static NormalizedContent item(const char *id)
    {
        NormalizedContent content;
        content.id = QString::fromLatin1(id);
        content.courseId = 42;
        content.title = QStringLiteral("Week 1 Notes");
        content.textContent = QStringLiteral("Cells");
        content.sourceType = ContentSourceType::file;
        content.category = ContentCategory::lecture;
        content.tags = {QStringLiteral("lecture")};
        content.ingestedAt = QDateTime::fromString(QStringLiteral("2025-03-10T10:00:00Z"), Qt::ISODate);
        content.originalSize = 5;
        content.sourceFormat = QStringLiteral("pdf");
        content.rawFilePath = QStringLiteral("raw_files/7.pdf");
        content.relevanceScore = 0.8;
        return content;
    }

    TestEnvironment env;
    IngestionStorage storage;
};

TEST_F(IngestionStorageTest, EachCourseHasItsFolderWithOwnerOnlyFiles)
{
    LogCapture log;
    ASSERT_TRUE(QCoro::waitFor(storage.saveParsedContent({}, 42)));
    EXPECT_EQ(read(course(42) + QStringLiteral("/parsed_content.json")), QByteArray("[]"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("💾 [IngestionStorage] Saved 0 parsed content items for course 42 (2 bytes)")).size(), 1);
    EXPECT_EQ(QFileInfo(course(42)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(env.dataDir() + QStringLiteral("/ingestion")).permissions() & QFileDevice::ReadOther, 0);
    EXPECT_EQ(QFileInfo(course(42) + QStringLiteral("/parsed_content.json")).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);
    EXPECT_EQ(storage.rawFilesDirectory(42), course(42) + QStringLiteral("/raw_files"));
    EXPECT_TRUE(QFileInfo(storage.rawFilesDirectory(42)).isDir());
}

TEST_F(IngestionStorageTest, ParsedContentSortsKeysAndTheOtherFilesKeepDeclarationOrder)
{
    ASSERT_TRUE(QCoro::waitFor(storage.saveParsedContent({item("file_7")}, 42)));
    const std::vector<std::string> keys = keysInFileOrder(read(course(42) + QStringLiteral("/parsed_content.json")));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 13u) << "no lastModified key for an item without one";

    FileMetadataCache cache;
    cache.entries[QStringLiteral("7")] = FileMetadataEntry{QStringLiteral("7"), QStringLiteral("Notes.pdf"), std::nullopt, 5,
                                                           QDateTime::fromSecsSinceEpoch(1'740'000'000, Qt::UTC), std::nullopt, false,
                                                           QStringLiteral("raw_files/7.pdf"), std::nullopt};
    ASSERT_TRUE(QCoro::waitFor(storage.saveFileMetadata(cache, 42)));
    const auto metadata = nlohmann::ordered_json::parse(read(course(42) + QStringLiteral("/file_metadata.json")).toStdString());
    std::vector<std::string> entryKeys;
    for (const auto &[key, value] : metadata.at("entries").at("7").items())
        entryKeys.push_back(key);
    EXPECT_EQ(entryKeys, (std::vector<std::string>{"canvasFileId", "filename", "byteSize", "downloadedAt", "parseSuccess",
                                                   "localPath"}));
    EXPECT_EQ(QCoro::waitFor(storage.loadFileMetadata(42)).entries, cache.entries);

    CourseSyncReport report;
    report.courseId = 42;
    ASSERT_TRUE(QCoro::waitFor(storage.saveReport(report, 42)));
    EXPECT_EQ(keysInFileOrder(read(course(42) + QStringLiteral("/sync_report.json"))).front(), "courseId");

    const auto items = QCoro::waitFor(storage.loadParsedContent(42));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->value(QStringLiteral("file_7")).textContent, QStringLiteral("Cells"));
}

TEST_F(IngestionStorageTest, RawCopiesAreNamedByFileIdAndExtension)
{
    struct Case
    {
        std::int64_t id;
        const char *filename;
        const char *expected;
    };
    const Case cases[] = {
        {123, "Lecture.pdf", "raw_files/123.pdf"},
        {124, "Lecture.pdf", "raw_files/124.pdf"}, // the same name keeps its own copy
        {5, "Week 1/Notes.PDF", "raw_files/5.pdf"},
        {6, "..", "raw_files/6"},
        {7, ".", "raw_files/7"},
        {8, "", "raw_files/8"},
        {9, "archive.tar.gz", "raw_files/9.gz"},
        {10, "notes.p/df", "raw_files/10"},
        {11, "weird.p d-f", "raw_files/11.pdf"},
        {12, "notizen.äöü", "raw_files/12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filename);
        const QByteArray bytes = QByteArray("bytes of ") + c.filename;
        const auto saved = QCoro::waitFor(storage.saveRawFile(bytes, c.id, QString::fromUtf8(c.filename), 42));
        ASSERT_TRUE(saved) << saved.error().message().toStdString();
        EXPECT_EQ(*saved, QString::fromLatin1(c.expected));
        EXPECT_EQ(read(course(42) + QLatin1Char('/') + *saved), bytes);
    }
    EXPECT_EQ(QDir(course(42) + QStringLiteral("/raw_files")).entryList(QDir::Files).size(), qsizetype(std::size(cases)));
    EXPECT_EQ(QDir(course(42)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("raw_files")})
        << "nothing of an outside name became a path";
}

TEST_F(IngestionStorageTest, AMissingOrUnreadableMetadataFileIsAnEmptyCache)
{
    EXPECT_TRUE(QCoro::waitFor(storage.loadFileMetadata(7)).entries.empty());
    EXPECT_FALSE(QCoro::waitFor(storage.loadParsedContent(7)));
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray(R"({"entries": []})"),
                                      QByteArray(R"({"entries": {"1": {"canvasFileId": "1"}}})")}) {
        QDir().mkpath(course(7));
        QFile file(course(7) + QStringLiteral("/file_metadata.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_TRUE(QCoro::waitFor(storage.loadFileMetadata(7)).entries.empty()) << content.toStdString();
    }
}

TEST_F(IngestionStorageTest, AFailedSaveNamesTheFileAndLeavesTheEarlierOne)
{
    ASSERT_TRUE(QCoro::waitFor(storage.saveParsedContent({item("file_7")}, 42)));
    const QByteArray before = read(course(42) + QStringLiteral("/parsed_content.json"));
    // A folder where the report should go: the save cannot replace it.
    ASSERT_TRUE(QDir().mkpath(course(42) + QStringLiteral("/sync_report.json/blocked")));
    const auto saved = QCoro::waitFor(storage.saveReport(CourseSyncReport{}, 42));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().startsWith(QStringLiteral("Could not save sync_report.json: ")))
        << saved.error().message().toStdString();
    EXPECT_EQ(read(course(42) + QStringLiteral("/parsed_content.json")), before);
}

} // namespace
