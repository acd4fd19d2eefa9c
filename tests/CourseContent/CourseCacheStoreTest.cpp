// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The course cache folder: layout, the submissions file, the strict sync record, sizes and deletion.
#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/NotDownloadedFile.h"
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

TEST(CourseCacheStore, RecordsAreCompactAndReadBackEqual)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    // Canvas JSON as the school sends it (unknown keys dropped), written back in its own keys.
    const auto decode = [](const char *text, auto record) {
        auto decoded = decltype(record)::fromJson(nlohmann::json::parse(text));
        EXPECT_TRUE(decoded.has_value()) << text;
        return decoded.value_or(record);
    };
    const CanvasModule module = decode(
        R"({"id":1,"name":"Week 1","position":1,"items":[{"id":10,"module_id":1,"title":"Intro","type":"Page","page_url":"intro","completion_requirement":{"type":"min_score","min_score":80}}]})",
        CanvasModule{});
    const CanvasDiscussionTopic topic =
        decode(R"({"id":7,"title":"Lab moved","message":"<p>Thursday</p>","posted_at":"2026-03-01T14:30:00Z","is_announcement":true})",
               CanvasDiscussionTopic{});
    const CanvasAssignment assignment = decode(
        R"({"id":3,"name":"Essay","course_id":9,"points_possible":10.0,"submission_types":["online_upload"],"due_at":null})",
        CanvasAssignment{});
    const CanvasPage page = decode(R"({"url":"week-1/intro","title":"Intro","body":"<p>Hi</p>","updated_at":"2026-01-01T00:00:00Z"})",
                                   CanvasPage{});

    LogCapture log;
    ASSERT_TRUE(storage.saveModules({module}, 9).has_value());
    ASSERT_TRUE(storage.saveAnnouncements({topic}, 9).has_value());
    ASSERT_TRUE(storage.saveDiscussions({}, 9).has_value());
    ASSERT_TRUE(storage.saveAssignments({assignment, assignment}, 9).has_value());
    ASSERT_TRUE(storage.savePage(page, 9).has_value());
    ASSERT_TRUE(storage.saveSyllabus(QStringLiteral("<p>Caf\u00e9</p>"), 9).has_value());
    for (const char *line : {"💾 [Storage] Saved 1 modules for course 9", "💾 [Storage] Saved 1 announcements for course 9",
                             "💾 [Storage] Saved 0 discussions for course 9", "💾 [Storage] Saved 2 assignments for course 9",
                             "💾 [Storage] Saved page 'Intro' for course 9", "💾 [Storage] Saved syllabus for course 9"})
        EXPECT_EQ(log.linesContaining(QString::fromUtf8(line)).size(), 1) << line;

    const QString course = storage.courseDirectory(9) + "/";
    const auto read = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    };
    // Compact, absent values left out, and equal to the records as decoded.
    const QByteArray modules = read(course + "modules.json");
    EXPECT_EQ(modules.toStdString(), nlohmann::json::array({module.toJson()}).dump());
    EXPECT_FALSE(modules.contains("null"));
    auto reread = decodeRecordList<CanvasModule>(nlohmann::json::parse(modules.toStdString()));
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->at(0).toJson(), module.toJson());
    EXPECT_EQ(read(course + "discussions.json"), QByteArray("[]"));
    EXPECT_EQ(nlohmann::json::parse(read(course + "assignments.json").toStdString())[1], assignment.toJson());
    EXPECT_EQ(read(course + "syllabus.html"), QStringLiteral("<p>Caf\u00e9</p>").toUtf8());

    // The page file is named by its slug, "/" made "_", and reads back as the same page.
    const QList<CanvasPage> pages = storage.loadPages(9);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(storage.pagesDirectory(9) + "/week-1_intro.json"));
    EXPECT_EQ(pages[0].toJson(), page.toJson());
}

TEST(CourseCacheStore, NamesFromCanvasAreMadeSafeOrRefused)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    LogCapture log;
    const auto saved = storage.saveFile("bytes", QStringLiteral("a/b.pdf"), 4);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, storage.filesDirectory(4) + "/a_b.pdf");
    EXPECT_EQ(log.linesContaining(QStringLiteral("💾 [Storage] Saved file 'a_b.pdf' (5 bytes) for course 4")).size(), 1);

    for (const QString &refused : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_FALSE(storage.saveFile("x", refused, 4).has_value()) << refused.toStdString();
        CanvasPage page;
        page.url = refused;
        page.title = QStringLiteral("T");
        EXPECT_EQ(storage.savePage(page, 4), std::unexpected(CourseCacheError::refusedName)) << refused.toStdString();
    }
    // Nothing escaped the files and pages folders.
    EXPECT_EQ(QDir(storage.filesDirectory(4)).entryList(QDir::Files), QStringList{QStringLiteral("a_b.pdf")});
    EXPECT_TRUE(QDir(storage.pagesDirectory(4)).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storage.courseDirectory(4) + "/x"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("❌ [Storage] Failed to save file:")).size(), 3);

    // A failed write keeps the earlier file.
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    EXPECT_FALSE(storage.saveFile("new", QStringLiteral("a/b.pdf"), 4).has_value());
    EXPECT_EQ(storage.saveModules({}, 4), std::unexpected(CourseCacheError::diskFull));
    AtomicFile::setFailureInjectorForTesting({});
    QFile kept(storage.filesDirectory(4) + "/a_b.pdf");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("bytes"));
}

TEST(CourseCacheStore, ACourseFileBeingWrittenIsNeverListedCountedOrSized)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    ASSERT_TRUE(storage.saveFile(QByteArray(1000, 'x'), QStringLiteral("Lecture 3 Notes.pdf"), 5).has_value());
    const QString files = storage.filesDirectory(5);

    // What the folder holds while the next download is written, as a kill would leave it.
    QStringList whileWriting;
    QStringList listedWhileWriting;
    QString sizeWhileWriting;
    AtomicFile::setFailureInjectorForTesting([&](const QString &) {
        whileWriting = QDir(files).entryList(QDir::Files);
        listedWhileWriting = CachedCourseContent::listFiles(5);
        sizeWhileWriting = storage.courseStorageSize(5);
        return 0;
    });
    ASSERT_TRUE(storage.saveFile(QByteArray(3000, 'y'), QStringLiteral("Lecture 3 Notes.pdf"), 5).has_value());
    AtomicFile::setFailureInjectorForTesting({});

    ASSERT_EQ(whileWriting.size(), 2) << whileWriting.join(u' ').toStdString();
    const QString partial = whileWriting.at(0) == QStringLiteral("Lecture 3 Notes.pdf") ? whileWriting.at(1) : whileWriting.at(0);
    EXPECT_TRUE(partial.startsWith(QStringLiteral("Lecture 3 Notes.pdf.partial."))) << partial.toStdString();
    EXPECT_TRUE(CourseContentStorage::isPartialDownload(partial));
    EXPECT_EQ(listedWhileWriting, QStringList{files + QStringLiteral("/Lecture 3 Notes.pdf")});
    EXPECT_EQ(sizeWhileWriting, QStringLiteral("1000 B")) << "the copy being written is not counted";
    EXPECT_EQ(storage.storedFileNames(5), QStringList{QStringLiteral("Lecture 3 Notes.pdf")});

    // Names that only look like one: a course file's own name never counts as partial.
    struct Case
    {
        const char *name;
        bool partial;
    };
    for (const Case &c : {Case{"Notes.pdf.partial.Ab12Cd", true}, Case{".partial.Ab12Cd", false},
                          Case{"Notes.pdf.Ab12Cd", false}, Case{"Notes.partial.Ab12-d", false},
                          Case{"Notes.pdf.partial", false}, Case{"Notes.pdf.Partial.Ab12Cd", false}}) {
        EXPECT_EQ(CourseContentStorage::isPartialDownload(QString::fromUtf8(c.name)), c.partial) << c.name;
    }
}

TEST(CourseCacheStore, LoadPagesReadsJsonRecordsOnly)
{
    TestEnvironment environment;
    auto &storage = CourseContentStorage::shared();
    EXPECT_TRUE(storage.loadPages(6).isEmpty()); // never synced: the folder is made, nothing read
    EXPECT_TRUE(QFileInfo(storage.pagesDirectory(6)).isDir());
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(storage.pagesDirectory(6) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("intro.json", R"({"url":"intro","title":"Intro"})");
    write("broken.json", R"({"url":"broken"})");
    write("notes.txt", R"({"url":"notes","title":"Notes"})");
    write("old.JSON", R"({"url":"old","title":"Old"})");
    const QList<CanvasPage> pages = storage.loadPages(6);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].url, QStringLiteral("intro"));
}

// The list of files a sync passed over reads as earlier versions wrote it, and keeps the school's
// refusals apart from the files passed over for what they are: only those are asked for again
// whatever their links do.
TEST(CourseCacheStore, FilesNotDownloadedReadAsWrittenBeforeAndKeepTheSchoolsRefusals)
{
    const QByteArray earlier = R"([{"id":42,"display_name":"Week 5 Lecture Recording.mp4","reason":"video","size":12000000},)"
                               R"({"id":43,"display_name":"Solutions.pdf","reason":"locked"},)"
                               R"({"id":44,"display_name":"Archive.pdf","reason":"too_large","size":60000000}])";
    const auto read = NotDownloadedFile::decode(earlier);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3);
    EXPECT_EQ((*read)[0].reason, NotDownloadedFile::Reason::video);
    EXPECT_EQ((*read)[1].size, std::nullopt);
    EXPECT_EQ((*read)[2].reasonText(), QStringLiteral("Not downloaded: larger than 50 MB"));

    const QList<NotDownloadedFile> refused = {
        {46, QStringLiteral("Handout.pdf"), NotDownloadedFile::Reason::notAllowed, std::nullopt},
        {47, QStringLiteral("Old Syllabus.docx"), NotDownloadedFile::Reason::gone, 18'000},
    };
    EXPECT_EQ(NotDownloadedFile::decode(NotDownloadedFile::encode(refused)), refused);
    EXPECT_EQ(refused[0].reasonText(), QStringLiteral("Not downloaded: the school does not allow you to download it"));
    EXPECT_EQ(refused[1].reasonText(), QStringLiteral("Not downloaded: it is no longer on Canvas"));
    for (const NotDownloadedFile &file : refused)
        EXPECT_TRUE(file.isRefused() && !file.isSettled());
    EXPECT_TRUE((*read)[0].isSettled() && (*read)[2].isSettled());
    EXPECT_FALSE((*read)[1].isSettled()) << "a locked file may open: it is asked for again";
}

// What Canvas and its file store answer for a file, as a refusal for good or one another try may
// mend.
TEST(CourseCacheStore, OnlyTheSchoolsAnswersForGoodAreRefusals)
{
    using Reason = NotDownloadedFile::Reason;
    const std::vector<std::pair<CanvasFailure, std::optional<Reason>>> answers = {
        {CanvasAPIError::serverError(403), Reason::notAllowed},
        {CanvasAPIError::forbidden(), Reason::notAllowed}, // a record's 401 "user not authorized …", or 403
        {CanvasAPIError::serverError(404), Reason::gone},
        {CanvasAPIError::serverError(410), Reason::gone},
        {CanvasAPIError::notFound(), Reason::gone},
        {CanvasAPIError::serverError(500), std::nullopt},
        {CanvasAPIError::serverError(503), std::nullopt},
        {CanvasAPIError::serverError(401), std::nullopt}, // a file store's token that ran out
        {CanvasAPIError::rateLimited(), std::nullopt},
        {CanvasAPIError::unauthorized(), std::nullopt},
        {CanvasTransportError{QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"), false},
         std::nullopt},
        {CanvasTransportError{QNetworkReply::TimeoutError, QString(), true}, std::nullopt},
    };
    for (const auto &[failure, reason] : answers)
        EXPECT_EQ(NotDownloadedFile::refusalOf(failure), reason) << failure.message().toStdString();
}
