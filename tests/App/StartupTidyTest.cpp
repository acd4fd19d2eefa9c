// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The start-up step that makes the student's folders private and clears what a kill left behind,
// before any store reads them.
#include "App/Shell/StartupSequence.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CourseContent/CourseContentStorage.h"
#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"
#include "Retrieval/VectorStore.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A complete file as a kill or an earlier version would have left it: readable by all, and last
// touched an hour ago.
void leave(const QString &path, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{}");
    out.close();
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chmod(native.constData(), mode), 0);
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const utimbuf times{hourAgo, hourAgo};
    ASSERT_EQ(::utime(native.constData(), &times), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(StartupTidy, TheFoldersAreTidiedBeforeAnyStoreReadsThem)
{
    TestEnvironment environment;
    const QString course = CourseContentStorage::shared().courseDirectory(7);
    const QString submissions = course + QLatin1Char('/') + CourseContentStorage::submissionsFileName;
    const QString settings = DefaultsStore::standard().filePath();
    // Written by an earlier version, readable by every local user.
    leave(submissions);
    leave(settings);
    ASSERT_EQ(::chmod(QFile::encodeName(course).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(environment.dataDir()).constData(), 0755), 0);
    // Left by kills between a copy and its rename: one beside each file the application writes whole.
    const QStringList leftovers{
        submissions + QStringLiteral(".Zq81Lm"),
        course + QLatin1Char('/') + CourseContentStorage::syncMetadataFileName + QStringLiteral(".a1B2c3"),
        VectorStore::filePath(7) + QStringLiteral(".QWE123"),
        Paths::dataDir() + QStringLiteral("/ocr_cache/") + QString(64, QLatin1Char('f')) + QStringLiteral(".txt.0x9Y8z"),
        CrashReporter::reportsFolder() + QStringLiteral("error-3f2504e0.json.Kk77Aa"),
        course + QStringLiteral("/modules.json.m0d123"),
        course + QStringLiteral("/pages/week-1-intro.json.Pg0001"),
        course + QStringLiteral("/text/file_42.txt.tX4200"),
        course + QStringLiteral("/files/Lecture 3 Notes.pdf.partial.Lc3N0t"), // a course file's download
        Paths::dataDir() + QStringLiteral("/ingestion/7/parsed_content.json.pC0007"),
        Paths::dataDir() + QStringLiteral("/ingestion/7/raw_files/42.pdf.rW4242"),
        Paths::dataDir() + QStringLiteral("/annotation_history/3F2504E0-4F89-11D3-9A0C-0305E82C3301.json.aH0001"),
        Paths::dataDir() + QStringLiteral("/focus-time.json.fT0001"),
        Paths::dataDir() + QStringLiteral("/study_tool_history.json.sT0001"),
        settings + QStringLiteral(".AbC123"),
        environment.configDir() + QStringLiteral("/secrets.json.r4nd0m"),
    };
    for (const QString &path : leftovers)
        leave(path, 0600);
    // Files that only look like leftovers.
    const QStringList lookalikes{
        course + QStringLiteral("/files/handout.pdf.AbCdEf"),      // a course file, named by the school
        course + QStringLiteral("/files/submissions.json.AbCdEf"), // our name in a folder we do not write it to
        course + QStringLiteral("/pages/notes.backup"), // not a ".json" page
        settings + QStringLiteral(".corrupt"),
    };
    for (const QString &path : lookalikes)
        leave(path);

    QStringList seenBeforeTheReporter;
    StartupSteps steps;
    steps.tidyStudentData = StartupSteps::standard().tidyStudentData;
    steps.startCrashReporter = [&] {
        for (const QString &path : leftovers) {
            if (QFile::exists(path))
                seenBeforeTheReporter << path;
        }
    };
    StartupSequence::run(steps, {QStringLiteral("vemparisto")});

    EXPECT_TRUE(seenBeforeTheReporter.isEmpty()) << seenBeforeTheReporter.join(u' ').toStdString();
    for (const QString &path : lookalikes) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(modeOf(path), 0600u) << path.toStdString();
    }
    EXPECT_EQ(modeOf(submissions), 0600u);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(modeOf(course), 0700u);
    EXPECT_EQ(modeOf(environment.dataDir()), 0700u);
    EXPECT_EQ(modeOf(environment.configDir()), 0700u);
}

// The study browser keeps the student signed in to Canvas between launches; only a sign-out takes
// that away, also when no study window was opened in that run, and what a sign-out had to leave
// for later goes at the next start before any page loads.
TEST(StartupTidy, TheStudyBrowsersSignInGoesWithEverySignOutAndNotOtherwise)
{
    TestEnvironment environment;
    const QString cookies = StudyWebProfile::storagePath() + QStringLiteral("/Cookies");
    leave(cookies);
    StartupSteps steps;
    steps.tidyStudentData = StartupSteps::standard().tidyStudentData;
    steps.wipeStudyBrowserOnSignOut = StartupSteps::standard().wipeStudyBrowserOnSignOut;
    StartupSequence::run(steps, {QStringLiteral("vemparisto")});
    EXPECT_TRUE(QFile::exists(cookies)) << "a launch alone keeps the study browser signed in";

    CanvasAuthManager canvas;
    canvas.logout(); // "Disconnect Canvas", "Sign Out" and "Delete Account" all end here
    ASSERT_TRUE(QTest::qWaitFor([] { return !StudyWebProfile::isWiping(); }, hangTimeoutMs));
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath()));
    EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));

    // A sign-out while the browser engine had the folder open left it for the next start.
    leave(cookies);
    ASSERT_TRUE(DefaultsStore::standard().setBoolean(StudyWebProfile::wipePendingKey, true));
    bool seenBeforeTheReporter = false;
    steps.startCrashReporter = [&] { seenBeforeTheReporter = QFile::exists(cookies); };
    StartupSequence::run(steps, {QStringLiteral("vemparisto")});
    EXPECT_FALSE(seenBeforeTheReporter);
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath()));
    EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));
}

} // namespace
