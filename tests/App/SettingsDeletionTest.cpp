// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Deleting the account from the settings screen, against the backend stand-in over real HTTP:
// a failure is shown and changes nothing; success after a run that touched every area leaves
// nothing of the student in the data and config roots or the cache folder, ends both sessions,
// and tells what was removed and what could not be.
#include "App/Settings/DataRemovalNotice.h"
#include "App/Settings/SettingsModel.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/StartupSequence.h"
#include "Backend/BackendTestEnvironment.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileLock.h"
#include "Platform/Updater.h"
#include "Platform/VdirCalendarStore.h"
#include "SettingsStudentData.h"
#include "support/ScopedEnvironment.h"

#include <QSignalSpy>

#include <cerrno>

using studentdata::everythingIn;

namespace {

QCoro::Task<bool> answerWith(bool value)
{
    co_return value;
}

QCoro::Task<LocalDataWipe::Hooks::CalendarCleanUp> calendarCleanedUp(bool gone)
{
    co_return LocalDataWipe::Hooks::CalendarCleanUp{gone, {}};
}

// A path as the notice shows it.
QString shown(const QString &path)
{
    const QString home = QDir::homePath();
    return QDir::toNativeSeparators(path.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + path.mid(home.size()) : path);
}

QString noticeMessage()
{
    return DataRemovalNotice::shared().texts().value(QStringLiteral("message")).toString();
}

QString noticeTitle()
{
    return DataRemovalNotice::shared().texts().value(QStringLiteral("title")).toString();
}

// Set by whoever installed the app, never by the student: it stays.
const QString installationKey = Updater::feedUrlKey;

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
        hooks.disconnectSystemCalendar = [this] {
            ++systemCalendarDisconnects;
            return calendarCleanedUp(systemCalendarRemoved);
        };
        model.setWipeHooks(hooks);
    }

    void TearDown() override
    {
        AtomicFile::setFailureInjectorForTesting({});
        DataRemovalNotice::shared().dismiss();
        StudyToolHistoryStore::setSharedForTesting(nullptr);
        OCRCache::setSharedForTesting(nullptr);
    }

    void touchEveryArea()
    {
        studentdata::writeEveryArea();
        studentdata::writeSettingsAndSecrets();
        studentdata::writeCache();
        DefaultsStore::standard().setString(installationKey, QStringLiteral("https://updates.example.edu/feed.json"));
    }

    bool runDeletion() { return QCoro::waitFor(model.runDeleteAccount()); }

    // The shared secrets in a file of their own, as on a computer without a keyring: the secrets
    // `file` holds now, or those of the shared store moved there.
    static void secretsInFile(const QString &file, bool moveTheShared)
    {
        std::map<QString, QString> values;
        if (moveTheShared) {
            for (const QString &key : SecretStore::shared().keys())
                values[key] = SecretStore::shared().value(key).value_or(QString());
        }
        auto store = std::make_unique<SecretStore>(SecretStore::Backend::File, file);
        QCoro::waitFor(store->load());
        if (moveTheShared) {
            ASSERT_TRUE(store->setValues(values));
        }
        SecretStore::setSharedForTesting(std::move(store));
    }

    // The next start up to its window, with the secrets the file holds: whether anything signed
    // in when the interface came.
    bool startWithSecretsIn(const QString &file)
    {
        secretsInFile(file, false);
        StartupSteps steps;
        steps.tidyStudentData = StartupSteps::standard().tidyStudentData;
        steps.finishAccountDeletion = StartupSteps::standard().finishAccountDeletion;
        bool signedIn = true;
        steps.startInterface = [&signedIn] {
            signedIn = CanvasAuthManager(CanvasAuthManager::RestoreStoredSession).isAuthenticated()
                       || AuthService(AuthService::Options{}).isAuthenticated();
        };
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});
        return signedIn;
    }

    // Nothing of the student is left: no file below the data root, no cache folder, no setting
    // but the installation's, no secret.
    void expectNothingOfTheStudent()
    {
        EXPECT_EQ(everythingIn(Paths::dataDir()), "") << "before: " << before;
        EXPECT_FALSE(QFileInfo::exists(Paths::cacheDir()));
        EXPECT_EQ(DefaultsStore::standard().keys(), QStringList{installationKey});
        EXPECT_EQ(SecretStore::shared().keys(), QStringList());
        for (const QString &key : studentdata::secretKeys())
            EXPECT_FALSE(SecretStore::shared().contains(key)) << key.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Paths::configDir() + QStringLiteral("/secrets.json")));
    }

    void expectNothingChanged()
    {
        EXPECT_EQ(everythingIn(Paths::dataDir()), before);
        EXPECT_TRUE(QFileInfo::exists(Paths::cacheDir()));
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("lastEmbedded_101")));
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("com.vemparisto.canvas.baseURL")));
        for (const QString &key : studentdata::secretKeys())
            EXPECT_TRUE(SecretStore::shared().contains(key)) << key.toStdString();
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
    // The cache folder of the test's own (Qt keeps the real one below the home folder).
    QTemporaryDir cacheHome;
    ScopedEnvironment cacheVariable{"XDG_CACHE_HOME", cacheHome.path()};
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
    bool systemCalendarRemoved = true;
};

} // namespace

TEST_F(SettingsDeletionTest, SuccessLeavesNothingOfTheStudentAndEndsBothSessions)
{
    QSignalSpy finished(&model, &SettingsModel::deleteAccountFinished);
    EXPECT_TRUE(runDeletion());

    EXPECT_EQ(env.requestsTo("/v1/auth/account"), 1);
    expectNothingOfTheStudent();
    EXPECT_FALSE(CanvasWebviewTimeStore::shared().todayTotal() > 0) << "the study time held in memory is gone too";
    EXPECT_EQ(StudyToolHistoryStore::shared().count(), 0);
    EXPECT_EQ(vectorIndexResets, 1);
    // The synced events were removed while the sign-in that can remove them was still stored.
    EXPECT_EQ(googleRemovals, 1);
    EXPECT_TRUE(googleSignInAtRemoval);
    EXPECT_EQ(googleDisconnects, 1);
    EXPECT_EQ(systemCalendarDisconnects, 1);

    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_FALSE(canvas.isAuthenticated());
    // The account screen the sign-out shows does not greet the deleted student as returning.
    EXPECT_FALSE(AppAuthViewModel::hasSignedInOnThisMachine());
    EXPECT_FALSE(LocalDataWipe::deletionUnderway()) << "the deletion ended";

    // The window says what went, place by place.
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_EQ(noticeTitle(), QStringLiteral("Account deleted"));
    const QString message = noticeMessage();
    for (const QString &place : {shown(Paths::dataDir()), shown(Paths::configDir()), shown(Paths::cacheDir()),
                                 DataRemovalNotice::signInsRemovedText, DataRemovalNotice::googleEventsRemovedText})
        EXPECT_TRUE(message.contains(place)) << place.toStdString() << " in " << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("could not"))) << message.toStdString();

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
    systemCalendarRemoved = false;

    EXPECT_TRUE(runDeletion());
    EXPECT_EQ(everythingIn(Paths::dataDir()), "");
    EXPECT_FALSE(QFileInfo::exists(Paths::cacheDir()));
    EXPECT_EQ(SecretStore::shared().keys(), QStringList());
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_EQ(noticeTitle(), QStringLiteral("Some data was not removed"));
    const QString message = noticeMessage();
    EXPECT_TRUE(message.contains(shown(settings))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("the due dates exported to your system calendar"))) << message.toStdString();
    EXPECT_TRUE(message.contains(shown(Paths::dataDir()))) << "the data root went, and is named as removed";
    // Nothing could be noted either: had it been killed, no start could have finished it.
    EXPECT_TRUE(message.contains(QStringLiteral("could not note the deletion's progress"))) << message.toStdString();
    DataRemovalNotice::shared().dismiss();
    EXPECT_FALSE(DataRemovalNotice::shared().isShown());
}

// A note that cannot be written does not stop the deletion: it runs to its end, and the student
// learns that a kill could not have been finished later.
TEST_F(SettingsDeletionTest, ANoteThatCannotBeWrittenIsToldAndTheDeletionStillRuns)
{
    const QString settings = DefaultsStore::standard().filePath();
    int writes = 0;
    // The first write of the settings file is the note of the first step.
    AtomicFile::setFailureInjectorForTesting([&](const QString &path) { return path == settings && ++writes == 1 ? ENOSPC : 0; });
    EXPECT_TRUE(runDeletion());
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_GT(writes, 1);
    expectNothingOfTheStudent();
    EXPECT_FALSE(LocalDataWipe::deletionUnderway());
    EXPECT_TRUE(noticeMessage().contains(QStringLiteral("had the deletion been interrupted, it could not have been "
                                                        "finished later")))
        << noticeMessage().toStdString();
}

// Google keeps the synced events (no answer, a refusal): the student is told, and everything on
// this computer goes all the same.
TEST_F(SettingsDeletionTest, EventsGoogleKeptAreToldAndTheRestStillGoes)
{
    googleEventsRemoved = false;
    EXPECT_TRUE(runDeletion());
    expectNothingOfTheStudent();
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    const QString message = noticeMessage();
    const qsizetype couldNot = message.indexOf(QStringLiteral("could not be removed"));
    ASSERT_GE(couldNot, 0) << message.toStdString();
    EXPECT_GT(message.indexOf(DataRemovalNotice::googleEventsLeftText), couldNot) << "named only as left: " << message.toStdString();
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
    hooks.disconnectSystemCalendar = [] { return calendarCleanedUp(true); };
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
        {"killed during the local wipe after Google kept the events", Step::localData, true,
         [this] {
             env.auth().signOut();
             ASSERT_TRUE(LocalDataWipe::noteGoogleEventsLeft());
             SecretStore::shared().removeAll(LocalDataWipe::googleConnectionKeys());
         },
         false, true},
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
        before = everythingIn(Paths::dataDir());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(env.auth().isAuthenticated() || env.signIn(QStringLiteral("student%1@example.edu").arg(++student)));
        if (!c.googleConnected) {
            SecretStore::shared().removeAll(LocalDataWipe::googleConnectionKeys());
            DefaultsStore::standard().removeAll(LocalDataWipe::googleConnectionKeys());
        }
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
            atStart.disconnectSystemCalendar = [this] {
                ++systemCalendarDisconnects;
                return calendarCleanedUp(true);
            };
            QCoro::waitFor(LocalDataWipe::finishInterruptedDeletion(atStart));
        };
        bool signedInAtInterface = true;
        steps.startInterface = [&] {
            signedInAtInterface = CanvasAuthManager(CanvasAuthManager::RestoreStoredSession).isAuthenticated()
                                  || AuthService(AuthService::Options{}).isAuthenticated();
        };
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});

        EXPECT_EQ(seenByTheReporter, QStringList{QString()}) << "the files go before anything reads them";
        expectNothingOfTheStudent();
        EXPECT_FALSE(signedInAtInterface) << "a session of the deleted account came back";
        EXPECT_FALSE(env.auth().isAuthenticated());
        EXPECT_FALSE(AppAuthViewModel::hasSignedInOnThisMachine());
        EXPECT_FALSE(LocalDataWipe::deletionUnderway());
        EXPECT_EQ(systemCalendarDisconnects, 1) << "the due dates exported to the system calendar go";
        systemCalendarDisconnects = 0;

        // The window says so.
        ASSERT_TRUE(DataRemovalNotice::shared().isShown());
        const QVariantMap texts = DataRemovalNotice::shared().texts();
        // Events Google keeps stay: then the deletion is not told as finished.
        EXPECT_EQ(texts.value(QStringLiteral("title")).toString(),
                  c.googleEventsNamed ? QStringLiteral("Some data was not removed") : QStringLiteral("Account deletion finished"));
        const QString message = texts.value(QStringLiteral("message")).toString();
        EXPECT_EQ(message.contains(QStringLiteral("sign in and delete it again")), c.accountMayRemain) << message.toStdString();
        EXPECT_EQ(message.contains(DataRemovalNotice::googleEventsLeftText), c.googleEventsNamed) << message.toStdString();
        DataRemovalNotice::shared().dismiss();

        // A later start finds nothing to finish.
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});
        EXPECT_FALSE(DataRemovalNotice::shared().isShown());
    }
}

// The secrets file cannot be removed (a full disk, a read-only folder): the deletion keeps its
// note and says the sign-ins are still to be removed; no later start signs in with them, each one
// tries again, and the one that removes them says so, and only that.
TEST_F(SettingsDeletionTest, ASecretsFileThatCannotBeRemovedKeepsTheNoteAndSignsNothingIn)
{
    const QString file = Paths::configDir() + QStringLiteral("/secrets.json");
    secretsInFile(file, true);
    ASSERT_FALSE(HasFatalFailure());
    AtomicFile::setFailureInjectorForTesting([file](const QString &path) { return path == file ? EROFS : 0; });

    EXPECT_TRUE(runDeletion());
    EXPECT_EQ(LocalDataWipe::deletionUnderway(), LocalDataWipe::DeletionStep::secrets);
    EXPECT_EQ(SecretStore::shared().keys(), QStringList()) << "nothing in this run signs in with them";
    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_EQ(everythingIn(Paths::dataDir()), "");
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_EQ(noticeTitle(), QStringLiteral("Some data was not removed"));
    QString message = noticeMessage();
    const qsizetype stillToGo = message.indexOf(QStringLiteral("Still to be removed"));
    ASSERT_GE(stillToGo, 0) << message.toStdString();
    EXPECT_GT(message.indexOf(shown(file)), stillToGo) << message.toStdString();
    EXPECT_FALSE(message.contains(DataRemovalNotice::signInsRemovedText + QLatin1Char('\n'))) << message.toStdString();
    DataRemovalNotice::shared().dismiss();

    // A start while it still cannot be removed: nothing signs in, nothing new is said.
    EXPECT_FALSE(startWithSecretsIn(file));
    EXPECT_EQ(LocalDataWipe::deletionUnderway(), LocalDataWipe::DeletionStep::secrets);
    EXPECT_FALSE(DataRemovalNotice::shared().isShown()) << noticeMessage().toStdString();
    {
        QFile stuck(file);
        ASSERT_TRUE(stuck.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stuck.readAll().contains("auth_access_token")) << "the file was left as it was";
    }

    // A start once it can be: the sign-ins go, the note goes, and only that is told.
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_FALSE(startWithSecretsIn(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(LocalDataWipe::deletionUnderway());
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_EQ(noticeTitle(), QStringLiteral("Account deletion finished"));
    message = noticeMessage();
    EXPECT_TRUE(message.contains(shown(file))) << message.toStdString();
    for (const QString &toldBefore : {shown(Paths::dataDir()), shown(Paths::cacheDir()), QStringLiteral("your settings")})
        EXPECT_FALSE(message.contains(toldBefore)) << toldBefore.toStdString() << " in " << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Still to be removed"))) << message.toStdString();
}

// One title and one body that agree, whatever the deletion's end left.
TEST_F(SettingsDeletionTest, TheNoticeSaysWhatIsTrue)
{
    using End = DeletionOutcome::End;
    const struct
    {
        const char *name;
        End end;
        QStringList notRemoved;
        QStringList untilNextStart;
        QString title;
        QString opening;
    } cases[] = {
        {"in the app, all removed", End::inApp, {}, {}, QStringLiteral("Account deleted"),
         QStringLiteral("Your Vemparisto account has been deleted.")},
        {"in the app, the keyring out of reach", End::inApp, {}, {QStringLiteral("your sign-ins saved in the system keyring")},
         QStringLiteral("Some data was not removed"), QStringLiteral("Your Vemparisto account has been deleted.")},
        {"at a start, all removed", End::afterInterruption, {}, {}, QStringLiteral("Account deletion finished"),
         QStringLiteral("Vemparisto was closed while your account was being deleted, and has now finished")},
        {"at a start, the keyring out of reach", End::afterInterruption, {}, {QStringLiteral("your sign-ins saved in the system keyring")},
         QStringLiteral("Account deletion not finished"), QStringLiteral("Vemparisto was closed while your account was being deleted. It has now removed what it could")},
        {"at a start, a folder not removable", End::afterInterruption, {QStringLiteral("~/.cache/Vemparisto")}, {},
         QStringLiteral("Some data was not removed"), QStringLiteral("Vemparisto was closed while your account was being deleted. It has now removed what it could")},
        {"a later start, the last sign-ins", End::afterEarlierEnd, {}, {}, QStringLiteral("Account deletion finished"),
         QStringLiteral("Vemparisto has now removed the last")},
        {"a later start, the keyring still out of reach", End::afterEarlierEnd, {}, {QStringLiteral("your sign-ins saved in the system keyring")},
         QStringLiteral("Account deletion not finished"), QStringLiteral("Vemparisto has removed more")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeletionOutcome outcome;
        outcome.end = c.end;
        outcome.removed = {QStringLiteral("your settings")};
        outcome.notRemoved = c.notRemoved;
        outcome.untilNextStart = c.untilNextStart;
        const QVariantMap texts = DataRemovalNotice::deletionTexts(outcome);
        const QString title = texts.value(QStringLiteral("title")).toString();
        const QString message = texts.value(QStringLiteral("message")).toString();
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(message.startsWith(c.opening)) << message.toStdString();
        const bool complete = c.notRemoved.isEmpty() && c.untilNextStart.isEmpty();
        EXPECT_EQ(message.contains(QStringLiteral("finished the deletion")), complete && c.end == End::afterInterruption)
            << message.toStdString();
        EXPECT_EQ(message.contains(QStringLiteral("Still to be removed")), !c.untilNextStart.isEmpty()) << message.toStdString();
    }
}

// Once only sign-ins are left to remove, a start touches nothing else: the data root and the
// settings hold what whoever signed in since wrote.
TEST_F(SettingsDeletionTest, AStartWithOnlySignInsLeftKeepsWhatWasWrittenSince)
{
    for (const LocalDataWipe::DeletionStep step : {LocalDataWipe::DeletionStep::secrets, LocalDataWipe::DeletionStep::keyring}) {
        SCOPED_TRACE(int(step));
        ASSERT_TRUE(LocalDataWipe::noteDeletionStep(step));
        StartupSteps steps;
        steps.tidyStudentData = StartupSteps::standard().tidyStudentData;
        steps.finishAccountDeletion = StartupSteps::standard().finishAccountDeletion;
        StartupSequence::run(steps, {QStringLiteral("vemparisto")});
        EXPECT_EQ(everythingIn(Paths::dataDir()), before);
        EXPECT_TRUE(QFileInfo::exists(Paths::cacheDir()));
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("com.vemparisto.canvas.baseURL")));
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("lastEmbedded_101")));
        DataRemovalNotice::shared().dismiss();
    }
}

// Nothing of the student stays beside what a deletion removes: copies of the settings and the
// secrets (a token in one) that a kill shortly before left, the computer's names in the data
// folder's lock (held while the app runs), and the folders the app made that are empty now: the
// config root, and the calendars folder where the app made it.
TEST_F(SettingsDeletionTest, NothingOfTheStudentStaysBesideWhatADeletionRemoves)
{
    const QString config = Paths::configDir();
    studentdata::put(config + QStringLiteral("/secrets.json.Ab12Cd"), R"({"auth_access_token":"token-of-the-student"})");
    studentdata::put(config + QStringLiteral("/settings.json.Xy34Zw"), R"({"com.vemparisto.canvas.baseURL":"x"})");
    studentdata::put(Paths::dataDir() + QStringLiteral("/study_tool_history.json.Qw56Er"));
    FileLock held(SingleInstance::lockPathFor(Paths::dataDir()));
    ASSERT_EQ(held.tryLock(), FileLock::Outcome::acquired);
    QTemporaryDir calendarsHome;
    const ScopedEnvironment calendars("VEMPARISTO_CALENDAR_DIR", calendarsHome.filePath(QStringLiteral("calendars")));
    ASSERT_TRUE(VdirCalendarStore(VdirCalendarStore::defaultRoot()).open());
    // Nothing set by whoever installed the app: the settings file goes too.
    ASSERT_TRUE(DefaultsStore::standard().remove(installationKey));

    EXPECT_TRUE(runDeletion());

    EXPECT_FALSE(QFileInfo::exists(config)) << everythingIn(config);
    // The lock and its stand-in, while the app runs; the stand-in goes when it quits.
    EXPECT_EQ(everythingIn(Paths::dataDir()), "vemparisto.lock vemparisto.lock.host");
    QFile lock(held.path());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const QByteArray named = lock.readAll();
    EXPECT_FALSE(named.contains(FileLock::thisHost().toUtf8())) << named.toStdString();
    if (!FileLock::thisMachineKey().isEmpty())
        EXPECT_FALSE(named.contains(FileLock::thisMachineKey()));
    FileLock later(held.path());
    EXPECT_EQ(later.tryLock(), FileLock::Outcome::heldElsewhere) << "the lock itself is still held";
    EXPECT_FALSE(QFileInfo::exists(VdirCalendarStore::defaultRoot()));
}

// A calendars folder the app did not make, or that holds anything but the app's mark, stays.
TEST_F(SettingsDeletionTest, ACalendarsFolderWithAnythingOfTheStudentsStays)
{
    QTemporaryDir calendarsHome;
    const ScopedEnvironment calendars("VEMPARISTO_CALENDAR_DIR", calendarsHome.filePath(QStringLiteral("calendars")));
    ASSERT_TRUE(VdirCalendarStore(VdirCalendarStore::defaultRoot()).open());
    studentdata::put(VdirCalendarStore::defaultRoot() + QStringLiteral("/personal/displayname"), "Personal");
    EXPECT_TRUE(runDeletion());
    EXPECT_TRUE(QFileInfo::exists(VdirCalendarStore::defaultRoot() + QStringLiteral("/personal/displayname")));
}

// A kill between the last two writes of an earlier version's deletion left the note that Google
// kept the synced events without the deletion's own note: the next start tells it, once.
TEST_F(SettingsDeletionTest, TheEventsGoogleKeptAreToldByTheNextStartWhenAKillLeftThemUntold)
{
    ASSERT_TRUE(LocalDataWipe::noteGoogleEventsLeft());
    ASSERT_FALSE(LocalDataWipe::deletionUnderway());
    StartupSteps steps;
    steps.finishAccountDeletion = StartupSteps::standard().finishAccountDeletion;
    StartupSequence::run(steps, {QStringLiteral("vemparisto")});
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_EQ(noticeTitle(), QStringLiteral("Some data was not removed"));
    EXPECT_TRUE(noticeMessage().contains(DataRemovalNotice::googleEventsLeftText)) << noticeMessage().toStdString();
    EXPECT_FALSE(DefaultsStore::standard().contains(LocalDataWipe::googleEventsLeftKey));
    DataRemovalNotice::shared().dismiss();

    StartupSequence::run(steps, {QStringLiteral("vemparisto")});
    EXPECT_FALSE(DataRemovalNotice::shared().isShown()) << noticeMessage().toStdString();
}

// A start that keeps the sign-ins in a file (or memory) does not look in the keyring: the
// keyring's part of a deletion stays owed and nothing is said of it; a start that removes the
// secrets file left by a deletion says that alone, never that the keyring's sign-ins went.
TEST_F(SettingsDeletionTest, AStartThatDidNotLookInTheKeyringNeverCountsItRemoved)
{
    const QString file = Paths::configDir() + QStringLiteral("/secrets.json");
    ASSERT_TRUE(LocalDataWipe::noteDeletionStep(LocalDataWipe::DeletionStep::keyring));
    EXPECT_FALSE(startWithSecretsIn(file));
    EXPECT_EQ(LocalDataWipe::deletionUnderway(), LocalDataWipe::DeletionStep::keyring);
    EXPECT_FALSE(DataRemovalNotice::shared().isShown()) << noticeMessage().toStdString();

    secretsInFile(file, true);
    ASSERT_TRUE(LocalDataWipe::noteDeletionStep(LocalDataWipe::DeletionStep::secrets));
    EXPECT_FALSE(startWithSecretsIn(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(DataRemovalNotice::shared().isShown());
    EXPECT_TRUE(noticeMessage().contains(shown(file))) << noticeMessage().toStdString();
    EXPECT_FALSE(noticeMessage().contains(QStringLiteral("system keyring"))) << noticeMessage().toStdString();
}
