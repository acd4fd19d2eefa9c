// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A course's view model shows what the cache folder holds the moment it is made, and clearing
// shows the course as never synced.
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr qint64 course = 31;

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class CachedLoad : public ::testing::Test
{
protected:
    QString folder(const QString &relative = QString()) const
    {
        return environment.dataDir() + QStringLiteral("/courses/31") + (relative.isEmpty() ? QString() : "/" + relative);
    }

    // A cache as a completed sync leaves it, with `modules` as the modules file.
    void fillCache(const QByteArray &modules = R"([{"id":1,"name":"Week 1"},{"id":2,"name":"Week 2"}])")
    {
        write(folder("modules.json"), modules);
        write(folder("pages/intro.json"), R"({"url":"intro","title":"Intro"})");
        write(folder("pages/outro.json"), R"({"url":"outro","title":"Outro","body":"<p>x</p>"})");
        write(folder("pages/broken.json"), R"({"title":"no url"})");
        write(folder("syllabus.html"), "<p>Syllabus</p>");
        for (const char *name : {"a.pdf", "b.txt", "c.png", ".hidden"})
            write(folder(QStringLiteral("files/") + name), "1234");
        write(folder("announcements.json"), R"([{"id":5,"title":"Hello"}])");
        write(folder("discussions.json"), R"([])");
        write(folder("assignments.json"), R"([{"id":9,"name":"Essay","course_id":31},{"id":10,"name":"Quiz","course_id":31}])");
        // Its counts differ from the files: the published counts follow the files.
        write(folder("sync_meta.json"),
              R"({"lastSynced":"2026-03-01T17:20:05Z","moduleCount":9,"pageCount":9,"fileCount":9,"announcementCount":9,"discussionCount":9,"assignmentCount":9})");
    }

    TestEnvironment environment;
};

TEST_F(CachedLoad, ANeverSyncedCourseShowsNothingAndLogsZeros)
{
    LogCapture log;
    CourseContentViewModel model(course, QStringLiteral("Course"), nullptr);
    EXPECT_TRUE(QFileInfo(folder("pages")).isDir());
    EXPECT_TRUE(QFileInfo(folder("files")).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder("text")));
    EXPECT_EQ(model.moduleCount() + model.pageCount() + model.fileCount() + model.announcementCount()
                  + model.discussionCount() + model.assignmentCount(),
              0);
    EXPECT_FALSE(model.syllabusHTML().has_value());
    EXPECT_FALSE(model.lastSynced().has_value());
    EXPECT_EQ(model.storageSize(), QStringLiteral("0 B"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("📂 [Content] Loaded cache for course 31: 0 modules, 0 pages, 0 files, "
                                                 "0 announcements, 0 discussions, 0 assignments"))
                  .size(),
              1);
}

TEST_F(CachedLoad, PublishesWhatTheFilesHoldAndSkipsWhatIsBroken)
{
    fillCache();
    CourseContentViewModel model(course, QStringLiteral("Course"), nullptr);
    EXPECT_EQ(model.moduleCount(), 2);
    EXPECT_EQ(model.pageCount(), 2); // the broken page file is left out
    EXPECT_EQ(model.fileCount(), 4); // hidden entries count
    EXPECT_EQ(model.announcementCount(), 1);
    EXPECT_EQ(model.discussionCount(), 0);
    EXPECT_EQ(model.assignmentCount(), 2);
    EXPECT_EQ(model.assignments().at(1).name, QStringLiteral("Quiz"));
    EXPECT_EQ(model.syllabusHTML(), QStringLiteral("<p>Syllabus</p>"));
    EXPECT_EQ(model.lastSynced(), QDateTime::fromString(QStringLiteral("2026-03-01T17:20:05Z"), Qt::ISODate));
    EXPECT_NE(model.storageSize(), QStringLiteral("0 KB"));
    // For QML: the records in Canvas's own keys.
    EXPECT_EQ(model.property("assignments").toList().at(0).toMap().value(QStringLiteral("course_id")).toInt(), 31);

    // A broken modules file leaves the modules empty and everything else loaded; a record
    // with fractional seconds counts as no record.
    write(folder("modules.json"), "not json");
    write(folder("sync_meta.json"),
          R"({"lastSynced":"2026-03-01T17:20:05.5Z","moduleCount":1,"pageCount":1,"fileCount":1,"announcementCount":1,"discussionCount":1,"assignmentCount":1})");
    QFile::remove(folder("syllabus.html"));
    CourseContentViewModel later(course, QStringLiteral("Course"), nullptr);
    EXPECT_EQ(later.moduleCount(), 0);
    EXPECT_EQ(later.pageCount(), 2);
    EXPECT_EQ(later.assignmentCount(), 2);
    EXPECT_FALSE(later.syllabusHTML().has_value());
    EXPECT_FALSE(later.lastSynced().has_value());
}

TEST_F(CachedLoad, ClearingDeletesTheFolderAndShowsTheCourseAsNeverSynced)
{
    fillCache();
    CourseContentViewModel model(course, QStringLiteral("Course"), nullptr);
    CourseContentViewModel other(course, QStringLiteral("Course"), nullptr);
    LogCapture log;
    model.clearCourseData();
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(model.modules().isEmpty() && model.pages().isEmpty() && model.downloadedFiles().isEmpty());
    EXPECT_EQ(model.assignmentCount(), 0);
    EXPECT_FALSE(model.syllabusHTML().has_value());
    EXPECT_FALSE(model.lastSynced().has_value());
    EXPECT_EQ(model.storageSize(), QStringLiteral("0 KB"));
    EXPECT_EQ(model.syncStatus(), QString());
    EXPECT_EQ(log.linesContaining(QStringLiteral("🗑️ [Content] Cleared all data for course 31")).size(), 1);
    // Another view model of the course keeps what it showed until it is told otherwise.
    EXPECT_EQ(other.assignmentCount(), 2);
}

} // namespace
