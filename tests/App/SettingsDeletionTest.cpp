// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Deleting the account from the settings screen, against the backend stand-in over real HTTP:
// a failure is shown and changes nothing; success after a run that touched every area leaves
// nothing of the student in the data and config roots, ends both sessions, and tells what could
// not be removed.
#include "Annotator/AnnotationHistoryStore.h"
#include "App/Settings/DataRemovalNotice.h"
#include "App/Settings/SettingsModel.h"
#include "App/Shell/StartupSequence.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/BackendTestEnvironment.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "Tutor/Session/StudyWebProfile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QCoro::Task<bool> answerWith(bool value)
{
    co_return value;
}

void put(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("student data");
}

// Everything below the data root, as paths relative to it, one text for readable failures.
std::string everythingIn(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found.join(u' ').toStdString();
}

// The secrets a run stores: the Canvas session, the account, Google Calendar.
const QStringList studentSecrets{
    QStringLiteral("canvas_access_token"), QStringLiteral("canvas_refresh_token"), QStringLiteral("canvas_cookie_archive"),
    AuthService::accessTokenKey,           AuthService::refreshTokenKey,
    QStringLiteral("com.vemparisto.canvas.google_access_token"),
    QStringLiteral("com.vemparisto.canvas.google_refresh_token"),
};

// What the settings file may keep after the deletion: preferences and the choice of school,
// nothing that says what the student did.
bool isPreference(const QString &key)
{
    static const QStringList kept{
        QStringLiteral("studySession_themeMode"),     QStringLiteral("hasCompletedOnboarding"),
        QStringLiteral("window_geometry"),            QStringLiteral("window_maximized"),
        QStringLiteral("dismissed_auto_analysis"),
        QStringLiteral("apple_cal_authorization"),    QStringLiteral("apple_cal_disconnected"),
        QStringLiteral("com.vemparisto.canvas.baseURL"), QStringLiteral("com.vemparisto.canvas.institutionName"),
    };
    return kept.contains(key) || key.startsWith(QStringLiteral("settings_"));
}

class SettingsDeletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        touchEveryArea();
        ASSERT_FALSE(HasFatalFailure());
        before = everythingIn(Paths::dataDir());

        model.setAuthManager(&canvas);
        LocalDataWipe::Hooks &hooks = wipeHooks;
        hooks = LocalDataWipe::Hooks::standard();
        hooks.resetVectorIndex = [this] { ++vectorIndexResets; };
        hooks.removeGoogleEvents = [this] {
            ++googleRemovals;
            googleSignInAtRemoval = SecretStore::shared().contains(QStringLiteral("com.vemparisto.canvas.google_refresh_token"));
            return answerWith(googleEventsRemoved);
        };
        hooks.disconnectGoogleCalendar = [this] { ++googleDisconnects; };
        hooks.disconnectSystemCalendar = [this] { ++systemCalendarDisconnects; };
        model.setWipeHooks(hooks);
    }

    void TearDown() override
    {
        DataRemovalNotice::shared().dismiss();
        StudyToolHistoryStore::setSharedForTesting(nullptr);
        OCRCache::setSharedForTesting(nullptr);
    }

    // What a run through every tab, a study session, the annotator and both calendars leaves,
    // written where (and mostly how) each area writes it, under the names each area gives it.
    void touchEveryArea()
    {
        const QString data = Paths::dataDir();
        const CourseContentStorage &courses = CourseContentStorage::shared();
        put(courses.courseDirectory(101) + QLatin1Char('/') + CourseContentStorage::modulesFileName);
        put(courses.courseDirectory(101) + QLatin1Char('/') + StoredFileIndex::fileName);
        put(courses.textDirectory(101) + QStringLiteral("/file_1.txt"));
        put(courses.filesDirectory(101) + QStringLiteral("/handout.pdf"));
        put(data + QStringLiteral("/ingestion/101/parsed_content.json"));
        put(data + QStringLiteral("/ingestion/101/raw_files/42.pdf"));
        put(VectorStore::filePath(101));
        OCRCache::setSharedForTesting(nullptr);
        OCRCache::shared().store(QStringLiteral("abc"), QStringLiteral("recognised text"));

        AnnotationHistoryEntry annotation;
        annotation.id = QUuid::createUuid();
        annotation.fileName = QStringLiteral("reading.pdf");
        annotation.provider = QStringLiteral("Claude");
        annotation.style = QStringLiteral("student");
        annotation.date = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(AnnotationHistoryStore::writeEntry(AnnotationHistoryStore::defaultDirectory(), annotation));

        CanvasWebviewTimeStore &focus = CanvasWebviewTimeStore::shared();
        ASSERT_TRUE(focus.record(7, 101, QDateTime::currentDateTime(), 600));
        ASSERT_TRUE(focus.flush());
        put(data + QLatin1Char('/') + QFileInfo(CanvasWebviewTimeStore::fileName).completeBaseName()
            + CanvasWebviewTimeStore::unreadableTag + QStringLiteral("20240901T100000000.json"));

        StudyToolHistoryStore::setSharedForTesting(
            std::make_unique<StudyToolHistoryStore>(Paths::dataPath(StudyToolHistoryStore::fileName)));
        StudyToolHistoryStore &history = StudyToolHistoryStore::shared();
        history.waitForPendingWork();
        StudyToolHistoryEntry guide;
        guide.id = QUuid::createUuid();
        guide.content = QStringLiteral("A study guide");
        history.insertAtFront(guide);
        history.save();
        history.waitForPendingWork();
        put(data + QLatin1Char('/') + QFileInfo(StudyToolHistoryStore::fileName).completeBaseName()
            + StudyToolHistoryStore::damagedTag + QStringLiteral("20240901T100000Z.json"));

        ASSERT_FALSE(CrashReporter::shared().captureError(QStringLiteral("Test"), QStringLiteral("a failure")).isEmpty());
        put(StudyWebProfile::storagePath() + QStringLiteral("/Cookies"));
        put(StudyWebProfile::storagePath() + QStringLiteral("/Local Storage/leveldb/000003.log"));

        DefaultsStore &defaults = DefaultsStore::standard();
        AppAuthViewModel::rememberSignedIn();
        defaults.setString(QStringLiteral("lastEmbedded_101"), QStringLiteral("2024-09-01T10:00:00Z"));
        defaults.setString(QStringLiteral("lastEmbedded_202"), QStringLiteral("2024-09-02T10:00:00Z"));
        defaults.setBoolean(SettingsModel::gradeUpdatesKey, false);
        defaults.setString(QStringLiteral("google_last_sync_date"), QStringLiteral("2024-09-02T10:00:00Z"));
        defaults.setString(QStringLiteral("com.vemparisto.canvas.google_calendar_id"), QStringLiteral("cal-1"));
        defaults.setString(QStringLiteral("com.vemparisto.canvas.google_user_email"), QStringLiteral("student@gmail.com"));
        SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_access_token"), QStringLiteral("g-token"));
        SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_refresh_token"), QStringLiteral("g-refresh"));
        KeychainHelper::save(QStringLiteral("session-cookie-value"), QStringLiteral("canvas_access_token"));
        KeychainHelper::save(QStringLiteral("refresh"), QStringLiteral("canvas_refresh_token"));
        KeychainHelper::save(QStringLiteral("[]"), QStringLiteral("canvas_cookie_archive"));
        KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(QStringLiteral("{\"name\":\"Ada\"}"), QStringLiteral("canvas_last_profile"));
    }

    bool runDeletion() { return QCoro::waitFor(model.runDeleteAccount()); }

    void expectNothingChanged()
    {
        EXPECT_EQ(everythingIn(Paths::dataDir()), before);
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("lastEmbedded_101")));
        for (const QString &key : studentSecrets)
            EXPECT_TRUE(SecretStore::shared().contains(key) || KeychainHelper::read(key).has_value()) << key.toStdString();
        EXPECT_TRUE(env.auth().isAuthenticated());
        EXPECT_EQ(vectorIndexResets, 0);
        EXPECT_EQ(googleRemovals, 0);
        EXPECT_EQ(googleDisconnects, 0);
        EXPECT_EQ(systemCalendarDisconnects, 0);
        EXPECT_FALSE(model.isDeletingAccount());
        EXPECT_FALSE(DataRemovalNotice::shared().isShown());
        EXPECT_FALSE(LocalDataWipe::deletionUnderway());
        EXPECT_TRUE(AppAuthViewModel::hasSignedInOnThisMachine());
    }

    BackendTestEnvironment env;
    CanvasAuthManager canvas;
    SettingsModel model;
    // The shared services the deletion reaches, stood in by counters.
    LocalDataWipe::Hooks wipeHooks;
    std::string before;
    int vectorIndexResets = 0;
    int googleRemovals = 0;
    bool googleSignInAtRemoval = false;
    bool googleEventsRemoved = true;
    int googleDisconnects = 0;
    int systemCalendarDisconnects = 0;
};

} // namespace

TEST_F(SettingsDeletionTest, SuccessLeavesNothingOfTheStudentAndEndsBothSessions)
{
    QSignalSpy finished(&model, &SettingsModel::deleteAccountFinished);
    EXPECT_TRUE(runDeletion());

    EXPECT_EQ(env.requestsTo("/v1/auth/account"), 1);
    // The data root: empty, whatever area wrote there.
    EXPECT_EQ(everythingIn(Paths::dataDir()), "") << "before: " << before;
    EXPECT_FALSE(CanvasWebviewTimeStore::shared().todayTotal() > 0) << "the study time held in memory is gone too";
    EXPECT_EQ(StudyToolHistoryStore::shared().count(), 0);

    // The config root: preferences only, and no secret of the student.
    DefaultsStore &defaults = DefaultsStore::standard();
    for (const QString &key : defaults.keys())
        EXPECT_TRUE(isPreference(key)) << key.toStdString();
    EXPECT_EQ(defaults.boolean(SettingsModel::gradeUpdatesKey), false); // preferences are not account data
    for (const QString &key : studentSecrets) {
        EXPECT_FALSE(SecretStore::shared().contains(key)) << key.toStdString();
        EXPECT_FALSE(KeychainHelper::read(key).has_value()) << key.toStdString();
    }
    EXPECT_EQ(vectorIndexResets, 1);
    // The synced events were removed while the sign-in that can remove them was still stored.
    EXPECT_EQ(googleRemovals, 1);
    EXPECT_TRUE(googleSignInAtRemoval);
    EXPECT_EQ(googleDisconnects, 1);
    EXPECT_EQ(systemCalendarDisconnects, 1);

    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_FALSE(canvas.isAuthenticated());
    EXPECT_FALSE(DataRemovalNotice::shared().isShown()) << "everything went: nothing to tell";
    // The account screen the sign-out shows does not greet the deleted student as returning.
    EXPECT_FALSE(AppAuthViewModel::hasSignedInOnThisMachine());
    EXPECT_FALSE(LocalDataWipe::deletionUnderway()) << "the deletion ended";

    EXPECT_TRUE(model.deleteAccountError().isEmpty());
    EXPECT_FALSE(model.isDeletingAccount());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().at(0).toBool());
}

// What cannot be removed is named where the student sees it; the rest goes all the same.
TEST_F(SettingsDeletionTest, WhatCouldNotBeRemovedIsToldAndTheRestStillGoes)
{
    // The settings file cannot be written: a folder with something in it stands in its place
    // (a read-only file would not stop a test run as root).
    const QString settings = DefaultsStore::standard().filePath();
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/in-the-way")));

    EXPECT_TRUE(runDeletion());
    EXPECT_EQ(everythingIn(Paths::dataDir()), "");
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    const QString message = DataRemovalNotice::shared().texts().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(settings))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("courses"))) << message.toStdString();
    EXPECT_FALSE(DataRemovalNotice::shared().texts().value(QStringLiteral("title")).toString().isEmpty());
    DataRemovalNotice::shared().dismiss();
    EXPECT_FALSE(DataRemovalNotice::shared().isShown());
}

// Google keeps the synced events (no answer, a refusal): the student is told, and everything on
// this computer goes all the same.
TEST_F(SettingsDeletionTest, EventsGoogleKeptAreToldAndTheRestStillGoes)
{
    googleEventsRemoved = false;
    EXPECT_TRUE(runDeletion());
    EXPECT_EQ(everythingIn(Paths::dataDir()), "");
    EXPECT_FALSE(SecretStore::shared().contains(QStringLiteral("com.vemparisto.canvas.google_refresh_token")));
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    const QString message = DataRemovalNotice::shared().texts().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.contains(DataRemovalNotice::googleEventsLeftText)) << message.toStdString();
}

TEST_F(SettingsDeletionTest, FailureIsShownAndChangesNothing)
{
    const struct
    {
        const char *name;
        backend::Fault fault;
        QString shown;
    } cases[] = {
        {"backend's own message", backend::Fault::withStatus(500, R"({"error":"db","message":"Database unavailable"})"),
         QStringLiteral("Database unavailable")},
        {"no answer at all", backend::Fault::dropped(), SettingsModel::deleteAccountFailedText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.server().clearFaults();
        env.server().injectFault("/v1/auth/account", c.fault);
        QSignalSpy finished(&model, &SettingsModel::deleteAccountFinished);
        EXPECT_FALSE(runDeletion());
        EXPECT_EQ(model.deleteAccountError(), c.shown);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.first().at(0).toBool());
        expectNothingChanged();
    }
}

TEST_F(SettingsDeletionTest, ARetryAfterAFailureClearsTheMessageAndSucceeds)
{
    env.server().injectFault("/v1/auth/account", backend::Fault::withStatus(503).limitedTo(1));
    EXPECT_FALSE(runDeletion());
    EXPECT_FALSE(model.deleteAccountError().isEmpty());
    EXPECT_TRUE(runDeletion());
    EXPECT_TRUE(model.deleteAccountError().isEmpty());
    EXPECT_FALSE(env.auth().isAuthenticated());
}

TEST_F(SettingsDeletionTest, DeletionRunsToItsEndWhenTheScreenIsGone)
{
    auto screen = std::make_unique<SettingsModel>();
    screen->setAuthManager(&canvas);
    LocalDataWipe::Hooks hooks;
    hooks.resetVectorIndex = [] {};
    hooks.disconnectGoogleCalendar = [] {};
    screen->setWipeHooks(hooks);
    auto task = screen->runDeleteAccount();
    screen.reset(); // the student left the tab while the request was out
    EXPECT_TRUE(QCoro::waitFor(std::move(task)));
    EXPECT_FALSE(QFile::exists(Paths::dataDir() + QStringLiteral("/study_tool_history.json")));
    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    EXPECT_FALSE(env.auth().isAuthenticated());
}

// Each step is noted on disk before it begins, so that a kill at any moment leaves the note.
TEST_F(SettingsDeletionTest, EachStepIsNotedBeforeItBegins)
{
    std::optional<LocalDataWipe::DeletionStep> atGoogle;
    LocalDataWipe::Hooks hooks = wipeHooks;
    hooks.removeGoogleEvents = [&atGoogle] {
        atGoogle = LocalDataWipe::deletionUnderway();
        return answerWith(true);
    };
    std::optional<LocalDataWipe::DeletionStep> atHistory;
    hooks.forgetStudyToolHistory = [&atHistory] { atHistory = LocalDataWipe::deletionUnderway(); };
    model.setWipeHooks(hooks);

    QCoro::Task<bool> deletion = model.runDeleteAccount();
    // The request to the backend is out, nothing has answered yet.
    EXPECT_EQ(LocalDataWipe::deletionUnderway(), LocalDataWipe::DeletionStep::account);
    EXPECT_TRUE(QCoro::waitFor(std::move(deletion)));
    EXPECT_EQ(atGoogle, LocalDataWipe::DeletionStep::googleEvents);
    EXPECT_EQ(atHistory, LocalDataWipe::DeletionStep::localData);
    EXPECT_FALSE(LocalDataWipe::deletionUnderway());
}

// A kill at any step of the deletion: the next start finishes it before anything reads the
// student's data, signs nothing back in, and says so.
TEST_F(SettingsDeletionTest, AnInterruptedDeletionIsFinishedAtTheNextStart)
{
    using Step = LocalDataWipe::DeletionStep;
    const struct
    {
        const char *name;
        Step step;
        bool googleConnected;
        std::function<void()> doneBeforeTheKill;
        bool accountMayRemain;
        bool googleEventsNamed;
    } cases[] = {
        {"killed while the backend deletes", Step::account, true, [] {}, true, true},
        {"killed while Google removes the events", Step::googleEvents, true, [this] { env.auth().signOut(); }, false, true},
        {"killed before Google, no Google connection", Step::googleEvents, false, [this] { env.auth().signOut(); }, false, false},
        {"killed halfway through the local wipe", Step::localData, true,
         [this] {
             env.auth().signOut();
             QDir(CourseContentStorage::shared().baseDirectory() + QStringLiteral("/courses")).removeRecursively();
             SecretStore::shared().removeAll(LocalDataWipe::googleConnectionKeys());
         },
         false, false},
    };
    int student = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        touchEveryArea();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(env.auth().isAuthenticated() || env.signIn(QStringLiteral("student%1@example.edu").arg(++student)));
        if (!c.googleConnected)
            SecretStore::shared().removeAll(LocalDataWipe::googleConnectionKeys());
        ASSERT_TRUE(LocalDataWipe::noteDeletionStep(c.step));
        c.doneBeforeTheKill();

        // The next start: its own order, up to the interface.
        QStringList seenByTheReporter;
        StartupSteps steps;
        steps.tidyStudentData = StartupSteps::standard().tidyStudentData;
        steps.startCrashReporter = [&] { seenByTheReporter << everythingIn(Paths::dataDir()).c_str(); };
        ASSERT_TRUE(StartupSteps::standard().finishAccountDeletion);
        steps.finishAccountDeletion = [this] {
            LocalDataWipe::Hooks atStart = LocalDataWipe::Hooks::atStart();
            atStart.disconnectSystemCalendar = [this] { ++systemCalendarDisconnects; };
            LocalDataWipe::finishInterruptedDeletion(atStart);
        };
        bool signedInAtInterface = true;
        steps.startInterface = [&] {
            signedInAtInterface = CanvasAuthManager(CanvasAuthManager::RestoreStoredSession).isAuthenticated()
                                  || AuthService(AuthService::Options{}).isAuthenticated();
        };
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});

        EXPECT_EQ(seenByTheReporter, QStringList{QString()}) << "the files go before anything reads them";
        EXPECT_EQ(everythingIn(Paths::dataDir()), "");
        for (const QString &key : DefaultsStore::standard().keys())
            EXPECT_TRUE(isPreference(key)) << key.toStdString();
        for (const QString &key : studentSecrets) {
            EXPECT_FALSE(SecretStore::shared().contains(key)) << key.toStdString();
            EXPECT_FALSE(KeychainHelper::read(key).has_value()) << key.toStdString();
        }
        EXPECT_FALSE(signedInAtInterface) << "a session of the deleted account came back";
        EXPECT_FALSE(env.auth().isAuthenticated());
        EXPECT_FALSE(AppAuthViewModel::hasSignedInOnThisMachine());
        EXPECT_FALSE(LocalDataWipe::deletionUnderway());
        EXPECT_EQ(systemCalendarDisconnects, 1) << "the due dates exported to the system calendar go";
        systemCalendarDisconnects = 0;

        // The window says so.
        ASSERT_TRUE(DataRemovalNotice::shared().isShown());
        const QVariantMap texts = DataRemovalNotice::shared().texts();
        EXPECT_EQ(texts.value(QStringLiteral("title")).toString(), QStringLiteral("Account deletion finished"));
        const QString message = texts.value(QStringLiteral("message")).toString();
        EXPECT_EQ(message.contains(QStringLiteral("sign in and delete it again")), c.accountMayRemain) << message.toStdString();
        EXPECT_EQ(message.contains(DataRemovalNotice::googleEventsLeftText), c.googleEventsNamed) << message.toStdString();
        DataRemovalNotice::shared().dismiss();

        // A later start finds nothing to finish.
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});
        EXPECT_FALSE(DataRemovalNotice::shared().isShown());
    }
}
