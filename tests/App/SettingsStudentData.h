// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What a student's run leaves on this computer, written where (and mostly how) each area writes
// it, for the tests of the account deletion; and a listing of a folder to compare.

#include "Annotator/AnnotationHistoryStore.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"
#include "Platform/SaveLocation.h"
#include "Platform/SecretStore.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "Ui/Theme.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

namespace studentdata {

// Creates every missing parent folder first, so deep paths such as a course's raw_files folder
// need no setup, then writes the bytes; the default content is not empty, so each file exists with
// a size above zero. Opening with WriteOnly truncates a file that is already there. A failed open
// is a fatal gtest assertion, which returns only from this function, so the caller carries on
// unless it checks for a fatal failure.
inline void put(const QString &path, const QByteArray &bytes = QByteArrayLiteral("student data"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Everything below `root`, as paths relative to it, one text for readable failures.
inline std::string everythingIn(const QString &root)
{
    QStringList found;
    // Hidden and System let dot-files and special entries show, NoDotAndDotDot keeps "." and ".."
    // out, and Subdirectories lists folders as well as what they hold, so an empty folder left
    // behind still appears.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    // Sorting makes the text independent of the order the iterator walks the disk, so two listings
    // of the same contents compare equal; an empty or missing root gives an empty string.
    found.sort();
    return found.join(u' ').toStdString();
}

// The secrets a run stores: the Canvas session, the account, Google Calendar.
inline const QStringList &secretKeys()
{
    // Built once, on the first call, from KeychainHelper's full keys and AuthService's key
    // constants. The two Google keys are the same literals writeSettingsAndSecrets stores through
    // SecretStore.
    static const QStringList keys{
        KeychainHelper::fullKey(QStringLiteral("canvas_access_token")),
        KeychainHelper::fullKey(QStringLiteral("canvas_refresh_token")),
        KeychainHelper::fullKey(QStringLiteral("canvas_cookie_archive")),
        AuthService::accessTokenKey,
        AuthService::refreshTokenKey,
        QStringLiteral("com.vemparisto.canvas.google_access_token"),
        QStringLiteral("com.vemparisto.canvas.google_refresh_token"),
    };
    return keys;
}

// The data root of a run through every tab, a study session, the annotator and both calendars;
// `courses` courses of `filesPerCourse` text files each.
inline void writeEveryArea(int courses = 1, int filesPerCourse = 1)
{
    // Read at call time, so the files land under the data root of whatever environment is current.
    const QString data = Paths::dataDir();
    const CourseContentStorage &storage = CourseContentStorage::shared();
    // Course ids start at 101: courses = 2 writes courses 101 and 102. Course 101 is also the
    // course named by the embedding stamp "lastEmbedded_101" in writeSettingsAndSecrets.
    for (int course = 101; course < 101 + courses; ++course) {
        put(storage.courseDirectory(course) + QLatin1Char('/') + CourseContentStorage::modulesFileName);
        put(storage.courseDirectory(course) + QLatin1Char('/') + StoredFileIndex::fileName);
        // File numbers start at 1: filesPerCourse = 3 writes file_1.txt, file_2.txt and
        // file_3.txt.
        for (int file = 1; file <= filesPerCourse; ++file)
            put(storage.textDirectory(course) + QStringLiteral("/file_%1.txt").arg(file));
        put(storage.filesDirectory(course) + QStringLiteral("/handout.pdf"));
        // The ingestion files are spelled out by hand under the data root, one folder per course
        // id.
        put(data + QStringLiteral("/ingestion/%1/parsed_content.json").arg(course));
        put(data + QStringLiteral("/ingestion/%1/raw_files/42.pdf").arg(course));
        put(VectorStore::filePath(course));
    }
    // The shared cache's test override is reset to null before shared() is used, so the store
    // below does not go to an instance that an earlier test installed.
    OCRCache::setSharedForTesting(nullptr);
    OCRCache::shared().store(QStringLiteral("abc"), QStringLiteral("recognised text"));

    AnnotationHistoryEntry annotation;
    annotation.id = QUuid::createUuid();
    annotation.fileName = QStringLiteral("reading.pdf");
    annotation.provider = QStringLiteral("Claude");
    annotation.style = QStringLiteral("student");
    annotation.date = QDateTime::currentDateTimeUtc();
    // This is a fatal assertion, so a failed write returns from writeEveryArea and skips every
    // area written after it.
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(AnnotationHistoryStore::defaultDirectory(), annotation));

    CanvasWebviewTimeStore &focus = CanvasWebviewTimeStore::shared();
    ASSERT_TRUE(focus.record(7, 101, QDateTime::currentDateTime(), 600));
    // Flushing writes the recorded time to disk now, so the file exists before the folder is
    // listed.
    ASSERT_TRUE(focus.flush());
    // A sibling named from the store's file name without its extension, then the unreadable tag,
    // then a stamp and ".json".
    put(data + QLatin1Char('/') + QFileInfo(CanvasWebviewTimeStore::fileName).completeBaseName()
        + CanvasWebviewTimeStore::unreadableTag + QStringLiteral("20240901T100000000.json"));

    // A fresh store on this run's data path, so the entry lands under the current root rather than
    // in a store that an earlier environment left behind.
    StudyToolHistoryStore::setSharedForTesting(
        std::make_unique<StudyToolHistoryStore>(Paths::dataPath(StudyToolHistoryStore::fileName)));
    StudyToolHistoryStore &history = StudyToolHistoryStore::shared();
    // Drained before the insert, so the entry is added after any work the new store has queued.
    history.waitForPendingWork();
    StudyToolHistoryEntry guide;
    guide.id = QUuid::createUuid();
    guide.content = QStringLiteral("A study guide");
    history.insertAtFront(guide);
    history.save();
    // Waiting after save makes sure the file is on disk when this function returns.
    history.waitForPendingWork();
    // Built the same way as the focus store's sibling above, with the damaged tag in place of the
    // unreadable one.
    put(data + QLatin1Char('/') + QFileInfo(StudyToolHistoryStore::fileName).completeBaseName()
        + StudyToolHistoryStore::damagedTag + QStringLiteral("20240901T100000Z.json"));

    // The returned text must not be empty; an empty result fails the assertion and returns from
    // this function.
    ASSERT_FALSE(CrashReporter::shared().captureError(QStringLiteral("Test"), QStringLiteral("a failure")).isEmpty());
    // The study web profile's cookie file and its local storage, written under the profile's own
    // storage path.
    put(StudyWebProfile::storagePath() + QStringLiteral("/Cookies"));
    put(StudyWebProfile::storagePath() + QStringLiteral("/Local Storage/leveldb/000003.log"));
}

// The settings and secrets of that run: the sign-ins, the school, the folders last used, the
// appearance and the tour, the Google connection.
inline void writeSettingsAndSecrets()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // Marks the account as signed in, alongside the Canvas school and the other settings written
    // below.
    AppAuthViewModel::rememberSignedIn();
    defaults.setString(QStringLiteral("com.vemparisto.canvas.baseURL"), QStringLiteral("https://canvas.lakeside.edu"));
    defaults.setString(QStringLiteral("com.vemparisto.canvas.institutionName"), QStringLiteral("Lakeside College"));
    defaults.setString(Theme::themeModeKey, QStringLiteral("dark"));
    defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
    // A folder outside the data root whose name holds an apostrophe, created so that the folder
    // exists when it is remembered.
    const QString exports = QDir::homePath() + QStringLiteral("/Ada's exports");
    QDir().mkpath(exports);
    // The URL given points to a file inside the created folder, remembered for the "studyGuide"
    // kind.
    SaveLocation::rememberFolder(QStringLiteral("studyGuide"), QUrl::fromLocalFile(exports + QStringLiteral("/guide.pdf")));
    defaults.setString(QStringLiteral("lastEmbedded_101"), QStringLiteral("2024-09-01T10:00:00Z"));
    defaults.setBoolean(QStringLiteral("settings_gradeUpdates"), false);
    defaults.setString(QStringLiteral("google_last_sync_date"), QStringLiteral("2024-09-02T10:00:00Z"));
    defaults.setString(QStringLiteral("com.vemparisto.canvas.google_calendar_id"), QStringLiteral("cal-1"));
    defaults.setString(QStringLiteral("com.vemparisto.canvas.google_user_email"), QStringLiteral("student@gmail.com"));
    // The Google tokens go into the secret store under the same literal keys that secretKeys
    // lists.
    SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_access_token"), QStringLiteral("g-token"));
    SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_refresh_token"), QStringLiteral("g-refresh"));
    // save takes the value first and the key second. The first three keys match the fullKey
    // entries in secretKeys; the auth mode and the last profile are saved too, but secretKeys does
    // not list them.
    KeychainHelper::save(QStringLiteral("session-cookie-value"), QStringLiteral("canvas_access_token"));
    KeychainHelper::save(QStringLiteral("refresh"), QStringLiteral("canvas_refresh_token"));
    KeychainHelper::save(QStringLiteral("[]"), QStringLiteral("canvas_cookie_archive"));
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    KeychainHelper::save(QStringLiteral("{\"name\":\"Ada\"}"), QStringLiteral("canvas_last_profile"));
}

// Qt's compiled shaders, where Qt keeps them for an application named "Vemparisto".
inline void writeCache()
{
    // The cache directory is written separately from the data root, so the deletion tests can
    // check it on its own.
    put(Paths::cacheDir() + QStringLiteral("/Vemparisto/qtshadercache-x86_64-little_endian-lp64/1a2b3c"));
}

} // namespace studentdata
