// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course cache folder: layout, the submissions file, the strict sync record, sizes and deletion.
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Platform/AtomicFile.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/stat.h>

namespace {

void writeBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

TEST(CourseCacheStore, FoldersAreCreatedBelowTheDataRoot)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    EXPECT_EQ(storage.baseDirectory(), environment.dataDir());
    const QString course = storage.courseDirectory(4711);
    EXPECT_EQ(course, environment.dataDir() + "/courses/4711");
    EXPECT_TRUE(QFileInfo(course).isDir());
    for (const QString &folder : {storage.pagesDirectory(4711), storage.filesDirectory(4711), storage.textDirectory(4711)})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_TRUE(storage.pagesDirectory(4711).endsWith("/courses/4711/pages"));
}

TEST(CourseCacheStore, SubmissionsRoundTripAndEmptyListIsAnEmptyArray)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    LogCapture log;
    storage.saveSubmissions({}, 5);
    QFile empty(storage.courseDirectory(5) + "/submissions.json");
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.readAll(), QByteArray("[]"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("💾 [Storage] Saved 0 submissions for course 5")).size(), 1);

    CanvasSubmission submission;
    submission.id = 1;
    submission.assignmentId = 2;
    submission.userId = 3;
    submission.score = 9.5;
    storage.saveSubmissions({submission}, 5);
    QFile one(storage.courseDirectory(5) + "/submissions.json");
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    const QByteArray text = one.readAll();
    EXPECT_FALSE(text.contains(' ')); // compact
    EXPECT_FALSE(text.contains("null")); // absent values are left out
    EXPECT_EQ(nlohmann::json::parse(text.toStdString()),
              nlohmann::json::parse(R"([{"id":1,"assignment_id":2,"user_id":3,"score":9.5}])"));
}

TEST(CourseCacheStore, GradesAreTheStudentsAloneAndAFailedSaveSaysWhy)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    CanvasSubmission graded;
    graded.id = 1;
    graded.assignmentId = 2;
    graded.userId = 3;
    graded.score = 7;
    ASSERT_TRUE(storage.saveSubmissions({graded}, 12).has_value());
    const QString path = storage.courseDirectory(12) + "/submissions.json";
    const auto modeOf = [](const QString &file) {
        struct stat info{};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(storage.courseDirectory(12)), 0700u);
    EXPECT_EQ(modeOf(environment.dataDir() + "/courses"), 0700u);
    EXPECT_EQ(modeOf(storage.filesDirectory(12)), 0700u);

    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray earlier = before.readAll();
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    const auto saved = storage.saveSubmissions({}, 12);
    CourseContentStorage::SyncMetadata meta;
    meta.lastSynced = QDateTime::currentDateTimeUtc();
    const auto recorded = storage.saveSyncMetadata(meta, 12);
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), StorageError::diskFull);
    ASSERT_FALSE(recorded.has_value());
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), earlier);
    EXPECT_FALSE(storage.loadSyncMetadata(12).has_value());
}

TEST(CourseCacheStore, SyncRecordIsWrittenInWholeSecondsAndReadStrictly)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    CourseContentStorage::SyncMetadata meta;
    meta.lastSynced = QDateTime::fromString(QStringLiteral("2026-04-01T17:20:05.678Z"), Qt::ISODate);
    meta.moduleCount = 1;
    meta.pageCount = 2;
    meta.fileCount = 3;
    meta.announcementCount = 4;
    meta.discussionCount = 5;
    meta.assignmentCount = 6;
    storage.saveSyncMetadata(meta, 9);
    QFile file(storage.courseDirectory(9) + "/sync_meta.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains(R"("lastSynced":"2026-04-01T17:20:05Z")")) << text.toStdString();
    const auto loaded = storage.loadSyncMetadata(9);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->lastSynced, QDateTime::fromString(QStringLiteral("2026-04-01T17:20:05Z"), Qt::ISODate));
    EXPECT_EQ(loaded->assignmentCount, 6);
    EXPECT_FALSE(storage.loadSyncMetadata(10).has_value()); // no file

    const QByteArray valid =
        R"({"lastSynced":"2026-04-01T17:20:05Z","moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})";
    ASSERT_TRUE(CourseContentStorage::decodeSyncMetadata(valid).has_value());
    const QByteArray invalid[] = {
        "",
        "not json",
        "[]",
        R"({"lastSynced":"2026-04-01T17:20:05.123Z","moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
        R"({"lastSynced":"2026-04-01T17:20:05+02:00","moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
        R"({"lastSynced":"2026-04-01T17:20:05Z","moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5})",
        R"({"lastSynced":"2026-04-01T17:20:05Z","moduleCount":1.5,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
        R"({"lastSynced":"2026-04-01T17:20:05Z","moduleCount":"1","pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
        R"({"lastSynced":"2026-13-45T17:20:05Z","moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
        R"({"lastSynced":null,"moduleCount":1,"pageCount":2,"fileCount":3,"announcementCount":4,"discussionCount":5,"assignmentCount":6})",
    };
    for (const QByteArray &bytes : invalid)
        EXPECT_FALSE(CourseContentStorage::decodeSyncMetadata(bytes).has_value()) << bytes.toStdString();
}

TEST(CourseCacheStore, SizesCountBytesWithTheirUnits)
{
    struct Case
    {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 B"},         {1023, "1023 B"},          {1024, "1.0 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    for (const Case &c : cases)
        EXPECT_EQ(CourseContentStorage::formatCourseSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    EXPECT_EQ(storage.totalStorageSize(), QStringLiteral("0.0 MB"));
    EXPECT_EQ(storage.courseStorageSize(1), QStringLiteral("0 B"));
    writeBytes(storage.filesDirectory(1) + "/a.pdf", 1000);
    writeBytes(storage.textDirectory(1) + "/.hidden.txt", 24);
    EXPECT_EQ(storage.courseStorageSize(1), QStringLiteral("1.0 KB"));
    // The total covers the whole data root, not only the courses.
    writeBytes(environment.dataDir() + "/embeddings/vectors_1.json", 1572864 - 1024);
    EXPECT_EQ(storage.totalStorageSize(), QStringLiteral("1.5 MB"));
}

TEST(CourseCacheStore, DeletionRemovesCoursesButKeepsTheRestOfTheRoot)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    writeBytes(storage.filesDirectory(1) + "/a.pdf", 10);
    writeBytes(storage.filesDirectory(2) + "/b.pdf", 10);
    writeBytes(environment.dataDir() + "/embeddings/vectors_1.json", 10);

    LogCapture log;
    storage.deleteCourse(1);
    EXPECT_FALSE(QFileInfo::exists(environment.dataDir() + "/courses/1"));
    EXPECT_TRUE(QFileInfo::exists(environment.dataDir() + "/courses/2/files/b.pdf"));
    storage.deleteCourse(77); // never had a folder
    EXPECT_FALSE(QFileInfo::exists(environment.dataDir() + "/courses/77"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("🗑️ [Storage] Deleted all data for course 77")).size(), 1);

    storage.deleteAllCourses();
    EXPECT_FALSE(QFileInfo::exists(environment.dataDir() + "/courses"));
    EXPECT_TRUE(QFileInfo::exists(environment.dataDir() + "/embeddings/vectors_1.json"));
    storage.deleteAllCourses(); // nothing left: still logged, nothing changes
    EXPECT_EQ(log.linesContaining(QStringLiteral("🗑️ [Storage] Deleted ALL course data")).size(), 2);
    EXPECT_EQ(storage.courseStorageSize(2), QStringLiteral("0 B"));
}

TEST(CourseCacheStore, PlaceholderContentSyncReturnsAndReportsItsCourse)
{
    QList<qint64> synced;
    CourseContentViewModel::syncAllObserverForTesting = [&synced](qint64 id) { synced.append(id); };
    CourseContentViewModel model(42, QStringLiteral("Course"), nullptr);
    QCoro::waitFor(model.syncAll());
    CourseContentViewModel::syncAllObserverForTesting = nullptr;
    EXPECT_EQ(synced, QList<qint64>{42});
}
