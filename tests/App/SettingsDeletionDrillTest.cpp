// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Delete Account and the system calendar's Disconnect, killed (SIGKILL) at random moments in real
// processes, with the keyring (a private session bus and gnome-keyring) and with the file: after
// the next start either nothing happened or nothing of the student is left (data root, config
// root, cache folder, keyring, calendar folder) and the window said so. Never a part. A start
// that cannot remove the sign-ins (the keyring out of reach, the secrets file stuck) keeps the
// deletion's note, signs nothing in, and a later start that can finishes it.
//
// Each run is a child process of this test executable, in folders of the test's own: one prepares
// a student as a run through the app leaves them, one deletes (or disconnects) and is killed, one
// starts as the app does up to its window (and is killed right after, before its event loop runs
// anything more), one reads the keyring. The kill moments are drawn from the run's seed (printed):
// the same seed draws the same moments, as fractions of a whole run.
#include "App/Settings/DataRemovalNotice.h"
#include "App/Settings/SettingsModel.h"
#include "App/Shell/StartupSequence.h"
#include "Backend/BackendTestEnvironment.h"
#include "Calendar/AppleCalendarManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Platform/AtomicFile.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/VdirCalendarStore.h"
#include "SettingsStudentData.h"
#include "support/HangTimeout.h"
#include "support/PrivateKeyring.h"
#include "support/RunSeed.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

using studentdata::everythingIn;

namespace {

// Set in a child's environment: the scenario it runs. Unset, the scenarios skip.
constexpr const char *roleVariable = "VEMPARISTO_TEST_DELETION_DRILL";
// How long a child's secret store waits for the keyring's first answer, in milliseconds.
constexpr const char *keyringBoundVariable = "VEMPARISTO_TEST_KEYRING_BOUND_MS";
// The account the parent registered at its backend stand-in, for the child to keep.
constexpr const char *accountVariable = "VEMPARISTO_TEST_ACCOUNT";
// Set: the secrets file can be neither written nor removed (a read-only disk).
constexpr const char *secretsStuckVariable = "VEMPARISTO_TEST_SECRETS_STUCK";
// The write of the settings file (counted from 1) that a deletion is killed at; 0: none.
constexpr const char *killAtWriteVariable = "VEMPARISTO_TEST_KILL_AT_WRITE";
// Set: a randomised drill prints the kill moments it drew and runs nothing.
constexpr const char *drawOnlyVariable = "VEMPARISTO_TEST_DRILL_DRAW_ONLY";

const QString personalCalendar = QStringLiteral("personal");
const QString dedicatedFolder = QStringLiteral("canvas-assignments");

// ---- The children ----

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Every notice, the moment it is shown: a kill right after still leaves it in the output.
void reportNotices()
{
    QObject::connect(&DataRemovalNotice::shared(), &DataRemovalNotice::changed, [] {
        const QVariantMap texts = DataRemovalNotice::shared().texts();
        if (texts.isEmpty())
            return;
        say("NOTICE " + texts.value(QStringLiteral("title")).toString().toUtf8());
        say("MESSAGE " + texts.value(QStringLiteral("message")).toString().toUtf8().replace('\n', " | "));
    });
}

void loadSecrets()
{
    SecretStore::shared().setKeyringAnswerBound(std::chrono::milliseconds(qEnvironmentVariableIntValue(keyringBoundVariable)));
    QCoro::waitFor(SecretStore::shared().load());
}

CanvasAssignment dueAssignment(qint64 id)
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = 7;
    a.name = QStringLiteral("Essay %1").arg(id);
    a.dueAt = QStringLiteral("2030-03-10T16:00:00Z");
    a.pointsPossible = 20;
    return a;
}

QList<CanvasAssignment> dueAssignments(qint64 from, int count)
{
    QList<CanvasAssignment> out;
    for (qint64 id = from; id < from + count; ++id)
        out.append(dueAssignment(id));
    return out;
}

// Every write of the keyring so far has been done: keyring jobs run in the order they began.
void waitForTheKeyring()
{
    if (SecretStore::shared().backend() != SecretStore::Backend::Keyring)
        return;
    auto *read = new QKeychain::ReadPasswordJob(SecretStore::keyringService());
    read->setAutoDelete(false);
    read->setKey(SecretStore::keyringKey());
    read->start();
    QCoro::waitFor(qCoro(read, &QKeychain::Job::finished, std::chrono::milliseconds(hangTimeoutMs)));
    delete read;
}

class DeletionDrillChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(roleVariable))
            GTEST_SKIP() << "runs only as a child of the deletion drill";
    }
};

TEST_F(DeletionDrillChild, DISABLED_Prepare)
{
    loadSecrets();
    studentdata::writeEveryArea(20, 20);
    studentdata::writeSettingsAndSecrets();
    studentdata::writeCache();
    const QStringList account = qEnvironmentVariable(accountVariable).split(QLatin1Char(' '));
    ASSERT_EQ(account.size(), 4);
    SecretStore::shared().setValues({{AuthService::accessTokenKey, account[0]}, {AuthService::refreshTokenKey, account[1]}});
    DefaultsStore::standard().setStrings({{AuthService::userIdKey, account[2]}, {AuthService::userEmailKey, account[3]}});

    // The system calendar: the student's own calendar, and the due dates exported beside it.
    const QString calendars = VdirCalendarStore::defaultRoot();
    studentdata::put(calendars + QLatin1Char('/') + personalCalendar + QStringLiteral("/displayname"), "Personal");
    studentdata::put(calendars + QLatin1Char('/') + personalCalendar + QStringLiteral("/dentist.ics"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:dentist\r\n"
                     "SUMMARY:Dentist\r\nDTSTART:20300311T150000Z\r\nDTEND:20300311T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    AppleCalendarManager &calendar = AppleCalendarManager::shared();
    QCoro::waitFor(calendar.requestAccess());
    ASSERT_TRUE(calendar.isConnected()) << calendar.errorMessage().toStdString();
    const QList<CanvasAssignment> due = dueAssignments(1, qEnvironmentVariableIntValue("VEMPARISTO_TEST_EVENTS"));
    const QHash<qint64, QString> courseNames{{7, QStringLiteral("Biology")}};
    QCoro::waitFor(calendar.syncAssignments(due, courseNames));
    ASSERT_EQ(calendar.errorMessage(), QString());
    waitForTheKeyring();
    say("PREPARED");
}

QCoro::Task<bool> googleAnswers()
{
    co_return true;
}

QCoro::Task<bool> googleKeeps()
{
    co_return false;
}

TEST_F(DeletionDrillChild, DISABLED_Delete)
{
    loadSecrets();
    reportNotices();
    CanvasAuthManager canvas; // no restore: the stored school is not reachable from a test
    SettingsModel model;
    model.setAuthManager(&canvas);
    // Google is not the matter here (and is not reachable from a test).
    LocalDataWipe::Hooks hooks = LocalDataWipe::Hooks::standard();
    hooks.removeGoogleEvents = [] { return googleAnswers(); };
    hooks.disconnectGoogleCalendar = [] {};
    model.setWipeHooks(hooks);
    ASSERT_TRUE(AuthService::shared().isAuthenticated());
    say("DELETING");
    QCoro::Task<bool> deletion = model.runDeleteAccount();
    // It runs until it waits for the backend: the first step is noted by now.
    say("ASKED");
    EXPECT_TRUE(QCoro::waitFor(std::move(deletion)));
    say("DELETED");
}

// A deletion whose Google Calendar kept the synced events, killed as the settings file is
// written for the time the parent says (its copy of the write made, nothing written into it).
TEST_F(DeletionDrillChild, DISABLED_DeleteKilledAtWrite)
{
    loadSecrets();
    reportNotices();
    const QString settings = DefaultsStore::standard().filePath();
    const int killAt = qEnvironmentVariableIntValue(killAtWriteVariable);
    int writes = 0;
    AtomicFile::setFailureInjectorForTesting([&](const QString &path) {
        if (path != settings)
            return 0;
        say("SETTINGS WRITE " + QByteArray::number(++writes));
        if (writes == killAt)
            ::raise(SIGKILL);
        return 0;
    });
    CanvasAuthManager canvas;
    SettingsModel model;
    model.setAuthManager(&canvas);
    LocalDataWipe::Hooks hooks = LocalDataWipe::Hooks::standard();
    hooks.removeGoogleEvents = [] { return googleKeeps(); };
    hooks.disconnectGoogleCalendar = [] {};
    model.setWipeHooks(hooks);
    say("DELETING");
    EXPECT_TRUE(QCoro::waitFor(model.runDeleteAccount()));
    say("DELETED");
}

// Removes the app's item from the keyring, as the student may in Seahorse.
TEST_F(DeletionDrillChild, DISABLED_ClearKeyring)
{
    auto *remove = new QKeychain::DeletePasswordJob(SecretStore::keyringService());
    remove->setAutoDelete(false);
    remove->setKey(SecretStore::keyringKey());
    remove->start();
    ASSERT_TRUE(QCoro::waitFor(qCoro(remove, &QKeychain::Job::finished, std::chrono::milliseconds(hangTimeoutMs))));
    EXPECT_EQ(remove->error(), QKeychain::NoError) << remove->errorString().toStdString();
    delete remove;
    say("CLEARED");
}

TEST_F(DeletionDrillChild, DISABLED_Disconnect)
{
    AppleCalendarManager &calendar = AppleCalendarManager::shared();
    ASSERT_TRUE(calendar.isConnected());
    say("DISCONNECTING");
    QCoro::waitFor(calendar.disconnectAndWait());
    say("DISCONNECTED");
}

TEST_F(DeletionDrillChild, DISABLED_Reconnect)
{
    AppleCalendarManager &calendar = AppleCalendarManager::shared();
    QCoro::waitFor(calendar.requestAccess());
    ASSERT_TRUE(calendar.isConnected());
    const QList<CanvasAssignment> due = dueAssignments(1001, 50);
    const QHash<qint64, QString> courseNames{{7, QStringLiteral("Biology")}};
    QCoro::waitFor(calendar.syncAssignments(due, courseNames));
    ASSERT_EQ(calendar.errorMessage(), QString());
    say("RECONNECTED");
}

// The app's start up to its window; then killed before its event loop runs anything more.
TEST_F(DeletionDrillChild, DISABLED_Start)
{
    reportNotices();
    SecretStore::shared().setKeyringAnswerBound(std::chrono::milliseconds(qEnvironmentVariableIntValue(keyringBoundVariable)));
    StartupSteps steps = StartupSteps::standard();
    // Its pre-opened file is this run's, and the kill below would leave it.
    steps.startCrashReporter = nullptr;
    if (!PrivateKeyring::onPrivateBus())
        steps.purgeLegacyKeyring = nullptr; // the file's drill reaches no keyring
    if (!qEnvironmentVariableIsEmpty(secretsStuckVariable)) {
        const QString file = Paths::configDir() + QStringLiteral("/secrets.json");
        AtomicFile::setFailureInjectorForTesting([file](const QString &path) { return path == file ? EROFS : 0; });
    }
    StartupSequence::run(steps, {QStringLiteral("vemparisto")});
    // What the window's session managers would restore from.
    const bool signInLeft = SecretStore::shared().contains(AuthService::accessTokenKey)
                            || SecretStore::shared().contains(AuthService::refreshTokenKey)
                            || SecretStore::shared().contains(KeychainHelper::fullKey(QStringLiteral("canvas_access_token")));
    say(signInLeft ? "SIGN-IN LEFT" : "NO SIGN-IN");
    say("STARTED");
    ::raise(SIGKILL);
}

// What the keyring holds of the app: its item's secrets, by name.
TEST_F(DeletionDrillChild, DISABLED_ReadKeyring)
{
    auto *read = new QKeychain::ReadPasswordJob(SecretStore::keyringService());
    read->setAutoDelete(false);
    read->setKey(SecretStore::keyringKey());
    read->start();
    ASSERT_TRUE(QCoro::waitFor(qCoro(read, &QKeychain::Job::finished, std::chrono::milliseconds(hangTimeoutMs))));
    if (read->error() == QKeychain::EntryNotFound)
        say("NO ITEM");
    else if (read->error() != QKeychain::NoError)
        say("KEYRING ERROR " + read->errorString().toUtf8());
    else
        say("ITEM " + read->binaryData());
    delete read;
}

// ---- The drill ----

// A child's run: what it printed, and whether it ended on its own.
struct ChildRun
{
    QByteArray output;
    bool killed = false;
    // From the mark to the end, when it ended on its own.
    qint64 afterMark = -1;
    bool saw(const QByteArray &line) const { return output.contains(line + '\n'); }
    QStringList notices() const { return linesAfter("NOTICE "); }
    QStringList messages() const { return linesAfter("MESSAGE "); }
    QStringList linesAfter(const QByteArray &mark) const
    {
        QStringList found;
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith(mark))
                found << QString::fromUtf8(line.mid(mark.size()));
        return found;
    }
};

class DeletionDrill : public ::testing::Test
{
protected:
    void SetUp() override { random = RunSeed::generatorForThisTest(); }

    // The kill moments, in thousandths of a whole run, drawn from the run's seed and printed; the
    // test is skipped once they are when only the draw is asked for.
    std::vector<int> drawKillMoments(int kills)
    {
        std::vector<int> moments;
        QByteArray line = "kill moments (thousandths of a whole run):";
        for (int kill = 0; kill < kills; ++kill) {
            moments.push_back(int(random.bounded(1000)));
            line += ' ' + QByteArray::number(moments.back());
        }
        say(line);
        return moments;
    }
    static bool drawOnly() { return !qEnvironmentVariableIsEmpty(drawOnlyVariable); }
    static std::chrono::milliseconds momentIn(qint64 span, int thousandths)
    {
        return std::chrono::milliseconds(span * thousandths / 1000);
    }

    // Starts the private keyring; false (and the test skipped) where it cannot run.
    bool useKeyring()
    {
        if (!PrivateKeyring::available())
            return false;
        keyring = std::make_unique<PrivateKeyring>();
        return !keyring->start().isEmpty();
    }

    // Fresh folders for one student.
    void freshStudent()
    {
        folders = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folders->isValid());
        environment = keyring ? keyring->environment() : QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("VEMPARISTO_DATA_DIR"), dataDir());
        environment.insert(QStringLiteral("VEMPARISTO_CONFIG_DIR"), configDir());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("VEMPARISTO_CALENDAR_DIR"), calendarDir());
        environment.insert(QStringLiteral("VEMPARISTO_BACKEND_URL"), backend.baseUrl());
        // Nothing of Google is reachable from here.
        for (const char *name : {"VEMPARISTO_GOOGLE_API_URL", "VEMPARISTO_GOOGLE_REVOKE_URL", "VEMPARISTO_GOOGLE_TOKEN_URL",
                                 "VEMPARISTO_GOOGLE_AUTH_URL"})
            environment.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9/google"));
        environment.insert(QString::fromLatin1(keyringBoundVariable), QStringLiteral("30000"));
        environment.insert(QStringLiteral("VEMPARISTO_TEST_EVENTS"), QString::number(events));
        if (keyring)
            environment.remove(QStringLiteral("VEMPARISTO_SECRET_BACKEND"));
        else
            environment.insert(QStringLiteral("VEMPARISTO_SECRET_BACKEND"), QStringLiteral("file"));
    }

    QString path(const QString &name) const { return folders->path() + QLatin1Char('/') + name; }
    QString dataDir() const { return path(QStringLiteral("data")); }
    QString configDir() const { return path(QStringLiteral("config")); }
    QString cacheDir() const { return path(QStringLiteral("cache/Vemparisto")); }
    QString calendarDir() const { return path(QStringLiteral("calendars")); }

    // Runs `role` to its end, or kills it `killAfter` after it printed `mark`.
    ChildRun run(const QString &role, const QByteArray &mark = {}, std::optional<std::chrono::milliseconds> killAfter = {},
            const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment childEnvironment = environment;
        childEnvironment.insert(QString::fromLatin1(roleVariable), role);
        for (const QString &name : extra.keys())
            childEnvironment.insert(name, extra.value(name));
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DeletionDrillChild.DISABLED_") + role,
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        EXPECT_TRUE(child.waitForStarted(hangTimeoutMs)) << role.toStdString() << ": " << child.errorString().toStdString();
        // Kept now: once the child has ended, processId() is 0, and kill(0) would end this whole
        // process group, the drill included.
        const pid_t pid = pid_t(child.processId());
        ChildRun result;
        QElapsedTimer sinceMark;
        QDeadlineTimer bound(hangTimeoutMs);
        while (child.state() != QProcess::NotRunning && !bound.hasExpired()) {
            child.waitForReadyRead(5);
            result.output += child.readAllStandardOutput();
            if (mark.isEmpty() || !result.saw(mark))
                continue;
            if (!sinceMark.isValid())
                sinceMark.start();
            if (killAfter && sinceMark.elapsed() >= killAfter->count()) {
                // A child that has just ended on its own is not killed (nor is what took its pid).
                result.killed = pid > 0 && child.state() != QProcess::NotRunning && ::kill(pid, SIGKILL) == 0;
                break;
            }
        }
        child.waitForFinished(hangTimeoutMs);
        if (!result.killed && sinceMark.isValid())
            result.afterMark = sinceMark.elapsed();
        result.output += child.readAllStandardOutput();
        if (!result.killed && child.exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(child.exitCode(), 0) << role.toStdString() << ":\n"
                                           << result.output.toStdString() << child.readAllStandardError().toStdString();
        }
        return result;
    }

    // A student as a run leaves them: signed in at the backend stand-in, data in every area, the
    // calendar connected with its due dates.
    void prepare()
    {
        const QString email = QStringLiteral("drill%1@example.edu").arg(++students);
        ASSERT_TRUE(backend.signIn(email));
        const QString account = QStringList{SecretStore::shared().value(AuthService::accessTokenKey).value_or(QString()),
                                            SecretStore::shared().value(AuthService::refreshTokenKey).value_or(QString()),
                                            AuthService::shared().currentUser()->id, email}
                                    .join(QLatin1Char(' '));
        freshStudent();
        ASSERT_FALSE(HasFatalFailure());
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(accountVariable), account);
        const ChildRun prepared = run(QStringLiteral("Prepare"), {}, {}, extra);
        ASSERT_TRUE(prepared.saw("PREPARED")) << prepared.output.toStdString();
        ASSERT_EQ(calendarEvents(dedicatedFolder), events);
        preparedData = everythingIn(dataDir());
    }

    // A student as a run leaves them, whose deletion was killed while the backend deleted: the
    // next start has everything to finish.
    void prepareKilledWhileTheBackendDeletes()
    {
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        const ChildRun deletion = run(QStringLiteral("Delete"), "ASKED", std::chrono::milliseconds(0));
        ASSERT_TRUE(deletion.killed);
        ASSERT_TRUE(settingsKeys().contains(LocalDataWipe::deletionStepKey)) << deletion.output.toStdString();
    }

    // A child's environment without a session bus to reach the keyring through.
    QProcessEnvironment withoutSessionBus() const
    {
        QProcessEnvironment noBus;
        noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
        return noBus;
    }

    int calendarEvents(const QString &folder) const
    {
        return QDir(calendarDir() + QLatin1Char('/') + folder).entryList({QStringLiteral("*.ics")}, QDir::Files).size();
    }
    // Calendar folders, hidden ones too, in one text.
    std::string calendarFolders() const
    {
        return QDir(calendarDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join(u' ').toStdString();
    }
    QStringList settingsKeys() const { return DefaultsStore(configDir() + QStringLiteral("/settings.json")).keys(); }
    QString deletionNote() const
    {
        return DefaultsStore(configDir() + QStringLiteral("/settings.json")).string(LocalDataWipe::deletionStepKey).value_or(QString());
    }

    // The secrets where the drill keeps them: the keyring's item, or the file; empty when none.
    std::string storedSecrets()
    {
        if (!keyring) {
            QFile file(configDir() + QStringLiteral("/secrets.json"));
            return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        }
        const ChildRun keyringRead = run(QStringLiteral("ReadKeyring"));
        EXPECT_FALSE(keyringRead.output.contains("KEYRING ERROR")) << keyringRead.output.toStdString();
        for (const QByteArray &line : keyringRead.output.split('\n'))
            if (line.startsWith("ITEM "))
                return line.mid(5).toStdString();
        EXPECT_TRUE(keyringRead.saw("NO ITEM")) << keyringRead.output.toStdString();
        return {};
    }

    // Nothing of the student anywhere.
    void expectNothingLeft()
    {
        EXPECT_EQ(everythingIn(dataDir()), "");
        // No config folder either: nothing of the app's is left to hold a file in it.
        EXPECT_FALSE(QFileInfo::exists(configDir())) << everythingIn(configDir());
        EXPECT_FALSE(QFileInfo::exists(cacheDir())) << everythingIn(cacheDir());
        EXPECT_EQ(storedSecrets(), "");
        // The student's own calendar stays whole; nothing of the app's, hidden or not.
        EXPECT_EQ(calendarFolders(), personalCalendar.toStdString());
        EXPECT_EQ(calendarEvents(personalCalendar), 1);
    }

    // The student as prepared: the deletion had not begun.
    void expectAllThere()
    {
        EXPECT_EQ(everythingIn(dataDir()), preparedData);
        EXPECT_TRUE(QFileInfo::exists(cacheDir()));
        EXPECT_TRUE(settingsKeys().contains(QStringLiteral("com.vemparisto.canvas.baseURL")));
        EXPECT_NE(storedSecrets().find("auth_access_token"), std::string::npos);
        EXPECT_EQ(calendarEvents(dedicatedFolder), events);
    }

    // Starts the app until a start finishes without leaving anything for the next one.
    QStringList startUntilSettled()
    {
        QStringList notices;
        for (int start = 0; start < 3; ++start) {
            const ChildRun started = run(QStringLiteral("Start"));
            EXPECT_TRUE(started.saw("STARTED")) << started.output.toStdString();
            notices += started.notices();
            if (!started.notices().contains(QStringLiteral("Account deletion not finished")))
                break;
        }
        return notices;
    }

    // One student, killed `killAfter` into the deletion (or not at all); then the next starts.
    // Gives how long the deletion ran when it ran to its end.
    qint64 deleteAndKill(std::optional<std::chrono::milliseconds> killAfter)
    {
        SCOPED_TRACE(killAfter ? QStringLiteral("killed %1 ms into the deletion").arg(killAfter->count()).toStdString()
                               : std::string("not killed"));
        prepare();
        if (HasFatalFailure())
            return -1;
        const ChildRun deletion = run(QStringLiteral("Delete"), "DELETING", killAfter);
        const QStringList notices = deletion.notices() + startUntilSettled();
        if (notices.isEmpty()) {
            // Killed before the deletion was noted: nothing happened, and nothing is said.
            EXPECT_TRUE(deletion.killed) << deletion.output.toStdString();
            expectAllThere();
            return deletion.afterMark;
        }
        expectNothingLeft();
        EXPECT_FALSE(notices.last().contains(QStringLiteral("not finished"))) << notices.join(u'/').toStdString();
        return deletion.afterMark;
    }

    // A full deletion's length, then kills at random moments within it.
    void drill(int kills)
    {
        const std::vector<int> moments = drawKillMoments(kills);
        if (drawOnly())
            GTEST_SKIP() << "only the kill moments were asked for";
        const qint64 span = deleteAndKill(std::nullopt);
        ASSERT_GT(span, 0);
        for (const int moment : moments) {
            if (HasFatalFailure())
                break;
            SCOPED_TRACE(QStringLiteral("at %1/1000 of a whole deletion").arg(moment).toStdString());
            deleteAndKill(momentIn(span, moment));
        }
    }

    QRandomGenerator random;
    BackendTestEnvironment backend;
    std::unique_ptr<PrivateKeyring> keyring;
    std::unique_ptr<QTemporaryDir> folders;
    QProcessEnvironment environment;
    int students = 0;
    int events = 120;
    std::string preparedData;
};

// What a randomised drill, run as a child of this program with the seed given (none: the variable
// left out, as under plain ctest), printed of its draw: the seed's line and the kill moments'.
QStringList drawnBy(const char *test, const std::optional<QString> &seed)
{
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QString::fromLatin1(drawOnlyVariable), QStringLiteral("1"));
    if (seed)
        childEnvironment.insert(QString::fromLatin1(RunSeed::variable), *seed);
    else
        childEnvironment.remove(QString::fromLatin1(RunSeed::variable));
    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DeletionDrill.") + QLatin1String(test)});
    EXPECT_TRUE(child.waitForFinished(hangTimeoutMs));
    const QByteArray output = child.readAllStandardOutput();
    QStringList drawn;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("random seed ") || line.startsWith("kill moments "))
            drawn << QString::fromUtf8(line);
    }
    EXPECT_EQ(drawn.size(), 2) << output.toStdString() << child.readAllStandardError().toStdString();
    return drawn;
}

} // namespace

// A randomised drill repeated with the seed its run printed kills at the same moments of the run;
// another seed draws other moments.
TEST(DeletionDrillDraw, TheSameSeedDrawsTheSameKillMoments)
{
    for (const char *test : {"KilledDeletionWithTheFileBackend", "KilledDisconnectIsFinishedAtTheNextStart"}) {
        SCOPED_TRACE(test);
        const QStringList first = drawnBy(test, QStringLiteral("4242"));
        ASSERT_EQ(first.size(), 2);
        EXPECT_TRUE(first[0].startsWith(QStringLiteral("random seed 4242 (the test runner's)"))) << first[0].toStdString();
        EXPECT_EQ(drawnBy(test, QStringLiteral("4242")), first);
        const QStringList other = drawnBy(test, QStringLiteral("4243"));
        ASSERT_EQ(other.size(), 2);
        EXPECT_NE(other[1], first[1]);
    }
}

// Without the runner (plain ctest, by hand) a drill draws with the commit's seed, the one the
// runner takes by default: the runner repeats a red ctest run with the seed it printed.
TEST(DeletionDrillDraw, WithoutTheRunnerTheCommitsSeedIsTheRunnersDefault)
{
    const QStringList drawn = drawnBy("KilledDeletionWithTheFileBackend", std::nullopt);
    ASSERT_EQ(drawn.size(), 2);
    QProcess runner;
    runner.start(QStringLiteral("python3"),
                 {RunSeed::sourceTree() + QStringLiteral("/scripts/run-tests.py"), QStringLiteral("."), QStringLiteral("--print-seed")});
    ASSERT_TRUE(runner.waitForFinished(hangTimeoutMs));
    const QString runnersDefault = QString::fromUtf8(runner.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(runnersDefault.isEmpty()) << runner.readAllStandardError().toStdString();
    EXPECT_TRUE(drawn[0].startsWith(QStringLiteral("random seed ") + runnersDefault + QLatin1Char(';')))
        << drawn[0].toStdString() << " against the runner's " << runnersDefault.toStdString();
}

TEST_F(DeletionDrill, KilledDeletionWithTheFileBackend)
{
    drill(8);
}

TEST_F(DeletionDrill, KilledDeletionWithTheKeyring)
{
    if (!useKeyring())
        GTEST_SKIP() << "no private keyring: dbus-daemon or gnome-keyring-daemon is not installed, or it did not start";
    drill(8);
}

// A keyring that answers only after the start's deadline: the start removes everything else, keeps
// the note and says what is still to be removed; once the keyring answers, a start finishes.
TEST_F(DeletionDrill, AKeyringThatAnswersLateKeepsTheNote)
{
    if (!useKeyring())
        GTEST_SKIP() << "no private keyring: dbus-daemon or gnome-keyring-daemon is not installed, or it did not start";
    prepareKilledWhileTheBackendDeletes();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(keyring->pause());
    QProcessEnvironment quick;
    quick.insert(QString::fromLatin1(keyringBoundVariable), QStringLiteral("1000"));
    const ChildRun late = run(QStringLiteral("Start"), {}, {}, quick);
    ASSERT_TRUE(keyring->resume());
    EXPECT_EQ(late.notices(), QStringList{QStringLiteral("Account deletion not finished")}) << late.output.toStdString();
    EXPECT_TRUE(late.output.contains("any sign-ins saved in the system keyring (it did not answer)")) << late.output.toStdString();
    EXPECT_EQ(deletionNote(), QStringLiteral("keyring")) << "the note stays for the next start";
    EXPECT_EQ(everythingIn(dataDir()), "");
    EXPECT_NE(storedSecrets().find("auth_access_token"), std::string::npos) << "the keyring was out of reach";

    const ChildRun next = run(QStringLiteral("Start"));
    EXPECT_EQ(next.notices(), QStringList{QStringLiteral("Account deletion finished")}) << next.output.toStdString();
    expectNothingLeft();
}

// The start that finishes a deletion cannot reach the keyring, with no session bus or with the
// keyring locked: it removes everything else, signs nothing in, keeps the note and says the
// keyring's sign-ins are still to be removed; a start still out of reach has nothing new to say;
// the first start that reaches the keyring removes them, says that alone, and the note goes.
TEST_F(DeletionDrill, AKeyringOutOfReachKeepsTheNoteUntilAStartReachesIt)
{
    if (!useKeyring())
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
    const struct
    {
        const char *name;
        bool locked;
        QByteArray why;
    } cases[] = {
        {"no session bus", false, "it could not be reached without a session bus"},
        {"a locked keyring", true, "it is locked"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepareKilledWhileTheBackendDeletes();
        ASSERT_FALSE(HasFatalFailure());
        QProcessEnvironment outOfReach;
        if (c.locked) {
            ASSERT_TRUE(keyring->lock());
        } else {
            outOfReach = withoutSessionBus();
        }

        const ChildRun first = run(QStringLiteral("Start"), {}, {}, outOfReach);
        EXPECT_EQ(first.notices(), QStringList{QStringLiteral("Account deletion not finished")}) << first.output.toStdString();
        EXPECT_TRUE(first.output.contains("sign-ins saved in the system keyring (" + c.why)) << first.output.toStdString();
        for (const QByteArray &end : {QByteArray(" |"), QByteArray("\n")})
            EXPECT_FALSE(first.output.contains("\u2022 " + DataRemovalNotice::signInsRemovedText.toUtf8() + end))
                << "told as removed: " << first.output.toStdString();
        EXPECT_TRUE(first.saw("NO SIGN-IN")) << first.output.toStdString();
        EXPECT_EQ(deletionNote(), QStringLiteral("keyring"));
        EXPECT_EQ(everythingIn(dataDir()), "");
        EXPECT_FALSE(QFileInfo::exists(cacheDir()));

        const ChildRun again = run(QStringLiteral("Start"), {}, {}, outOfReach);
        EXPECT_EQ(again.notices(), QStringList()) << "nothing new: " << again.output.toStdString();
        EXPECT_TRUE(again.saw("NO SIGN-IN")) << again.output.toStdString();
        EXPECT_EQ(deletionNote(), QStringLiteral("keyring"));

        if (c.locked) {
            ASSERT_TRUE(keyring->unlock());
        }
        EXPECT_NE(storedSecrets().find("auth_access_token"), std::string::npos) << "the keyring still holds them";
        const ChildRun reached = run(QStringLiteral("Start"));
        EXPECT_EQ(reached.notices(), QStringList{QStringLiteral("Account deletion finished")}) << reached.output.toStdString();
        EXPECT_TRUE(reached.output.contains("your sign-ins saved in the system keyring")) << reached.output.toStdString();
        EXPECT_FALSE(reached.output.contains("your settings")) << "told before: " << reached.output.toStdString();
        EXPECT_TRUE(reached.saw("NO SIGN-IN")) << reached.output.toStdString();
        expectNothingLeft();
    }
}

// The secrets file can be neither written nor removed at the start that finishes a deletion: the
// note stays, nothing signs in with what the file holds, and each start tries again.
TEST_F(DeletionDrill, ASecretsFileThatCannotBeRemovedKeepsTheNoteAndNothingSignsIn)
{
    prepareKilledWhileTheBackendDeletes();
    ASSERT_FALSE(HasFatalFailure());
    QProcessEnvironment stuck;
    stuck.insert(QString::fromLatin1(secretsStuckVariable), QStringLiteral("1"));

    const ChildRun first = run(QStringLiteral("Start"), {}, {}, stuck);
    EXPECT_EQ(first.notices(), QStringList{QStringLiteral("Account deletion not finished")}) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("secrets.json, which could not be removed")) << first.output.toStdString();
    EXPECT_TRUE(first.saw("NO SIGN-IN")) << first.output.toStdString();
    EXPECT_EQ(deletionNote(), QStringLiteral("secrets"));
    EXPECT_NE(storedSecrets().find("auth_access_token"), std::string::npos) << "the file as it was";
    EXPECT_EQ(everythingIn(dataDir()), "");

    const ChildRun again = run(QStringLiteral("Start"), {}, {}, stuck);
    EXPECT_EQ(again.notices(), QStringList()) << again.output.toStdString();
    EXPECT_TRUE(again.saw("NO SIGN-IN")) << again.output.toStdString();
    EXPECT_EQ(deletionNote(), QStringLiteral("secrets"));

    const ChildRun freed = run(QStringLiteral("Start"));
    EXPECT_EQ(freed.notices(), QStringList{QStringLiteral("Account deletion finished")}) << freed.output.toStdString();
    EXPECT_TRUE(freed.saw("NO SIGN-IN")) << freed.output.toStdString();
    expectNothingLeft();
}

// Disconnect killed at random moments: the next start finishes it, or it had not begun; either
// way a reconnect's calendar holds exactly the due dates it exported.
TEST_F(DeletionDrill, KilledDisconnectIsFinishedAtTheNextStart)
{
    const std::vector<int> moments = drawKillMoments(8);
    if (drawOnly())
        GTEST_SKIP() << "only the kill moments were asked for";
    events = 300;
    qint64 span = 0;
    for (int kill = -1; kill < int(moments.size()) && !HasFatalFailure(); ++kill) {
        const std::optional<std::chrono::milliseconds> killAfter =
            kill < 0 ? std::nullopt : std::optional(momentIn(std::max<qint64>(20, span), moments[size_t(kill)]));
        SCOPED_TRACE(killAfter ? QStringLiteral("killed %1 ms into the disconnect").arg(killAfter->count()).toStdString()
                               : std::string("not killed"));
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        const ChildRun disconnect = run(QStringLiteral("Disconnect"), "DISCONNECTING", killAfter);
        if (!killAfter)
            span = disconnect.afterMark;
        const ChildRun started = run(QStringLiteral("Start"));
        ASSERT_TRUE(started.saw("STARTED")) << started.output.toStdString();

        const QStringList keys = settingsKeys();
        if (keys.contains(AppleCalendarManager::disconnectedKey)) {
            EXPECT_EQ(calendarFolders(), personalCalendar.toStdString()) << disconnect.output.toStdString();
            EXPECT_FALSE(keys.contains(AppleCalendarManager::calendarIdKey));
            EXPECT_FALSE(keys.contains(AppleCalendarManager::createdCalendarKey));
        } else {
            // Killed before the disconnect was stored: still connected, the calendar whole.
            EXPECT_TRUE(disconnect.killed);
            EXPECT_EQ(calendarEvents(dedicatedFolder), events);
        }
        EXPECT_EQ(calendarEvents(personalCalendar), 1);

        const ChildRun reconnected = run(QStringLiteral("Reconnect"));
        ASSERT_TRUE(reconnected.saw("RECONNECTED")) << reconnected.output.toStdString();
        EXPECT_EQ(calendarFolders(), (dedicatedFolder + u' ' + personalCalendar).toStdString());
        EXPECT_EQ(calendarEvents(dedicatedFolder), 50) << "only what this connection exported";
        EXPECT_TRUE(QFileInfo::exists(calendarDir() + QLatin1Char('/') + dedicatedFolder + QLatin1Char('/')
                                      + VdirCalendarStore::madeByThisAppFile));
    }
}

// A deletion whose Google Calendar kept the synced events, killed at each of its last writes of
// the settings: the next start tells the student that Google kept them, once, and later starts
// say nothing; nothing of the student is left.
TEST_F(DeletionDrill, KilledAtItsLastWritesTheEventsGoogleKeptAreToldOnceAtTheNextStart)
{
    const auto mentionsGoogle = [](const ChildRun &run) {
        const QStringList messages = run.messages();
        return std::count_if(messages.begin(), messages.end(), [](const QString &message) {
            return message.contains(DataRemovalNotice::googleEventsLeftText);
        });
    };
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    QProcessEnvironment whole;
    whole.insert(QString::fromLatin1(killAtWriteVariable), QStringLiteral("0"));
    const ChildRun counted = run(QStringLiteral("DeleteKilledAtWrite"), {}, {}, whole);
    ASSERT_TRUE(counted.saw("DELETED")) << counted.output.toStdString();
    const int writes = int(counted.linesAfter("SETTINGS WRITE ").size());
    ASSERT_GE(writes, 3);
    EXPECT_EQ(mentionsGoogle(counted), 1) << counted.output.toStdString();
    expectNothingLeft();

    for (int at = writes - 2; at <= writes && !HasFatalFailure(); ++at) {
        SCOPED_TRACE(QStringLiteral("killed at write %1 of %2").arg(at).arg(writes).toStdString());
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        QProcessEnvironment killAt;
        killAt.insert(QString::fromLatin1(killAtWriteVariable), QString::number(at));
        const ChildRun killed = run(QStringLiteral("DeleteKilledAtWrite"), {}, {}, killAt);
        ASSERT_TRUE(killed.saw("SETTINGS WRITE " + QByteArray::number(at))) << killed.output.toStdString();
        ASSERT_FALSE(killed.saw("DELETED"));
        const ChildRun next = run(QStringLiteral("Start"));
        EXPECT_EQ(mentionsGoogle(next), 1) << next.output.toStdString();
        const ChildRun later = run(QStringLiteral("Start"));
        EXPECT_EQ(later.notices(), QStringList()) << later.output.toStdString();
        EXPECT_FALSE(settingsKeys().contains(LocalDataWipe::googleEventsLeftKey));
        expectNothingLeft();
    }
}

// A start says only what the keyring held: once the item is gone (the student removed it by hand)
// nothing of it is told, with the keyring reachable or locked, and the deletion's note goes; a
// start that does not look in the keyring (its sign-ins in a file, no session bus) leaves the note
// and says nothing, and the next start that looks removes the item and says so.
TEST_F(DeletionDrill, AStartSaysOnlyWhatTheKeyringHeld)
{
    if (!useKeyring())
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
    const struct
    {
        const char *name;
        bool itemRemovedByHand;
        bool locked;
        bool fileBackend;
    } cases[] = {
        {"the item removed by hand, the keyring reachable", true, false, false},
        {"the item removed by hand, the keyring locked", true, true, false},
        {"a start with the file backend and no bus", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepareKilledWhileTheBackendDeletes();
        ASSERT_FALSE(HasFatalFailure());
        const QProcessEnvironment noBus = withoutSessionBus();
        const ChildRun outOfReach = run(QStringLiteral("Start"), {}, {}, noBus);
        ASSERT_EQ(deletionNote(), QStringLiteral("keyring")) << outOfReach.output.toStdString();
        if (c.itemRemovedByHand) {
            ASSERT_TRUE(run(QStringLiteral("ClearKeyring")).saw("CLEARED"));
        }
        if (c.locked) {
            ASSERT_TRUE(keyring->lock());
        }
        QProcessEnvironment startWith;
        if (c.fileBackend) {
            startWith = noBus;
            startWith.insert(QStringLiteral("VEMPARISTO_SECRET_BACKEND"), QStringLiteral("file"));
        }
        const ChildRun started = run(QStringLiteral("Start"), {}, {}, startWith);
        EXPECT_EQ(started.notices(), QStringList()) << started.output.toStdString();
        EXPECT_TRUE(started.saw("NO SIGN-IN")) << started.output.toStdString();
        if (c.locked) {
            ASSERT_TRUE(keyring->unlock());
        }
        if (!c.fileBackend) {
            EXPECT_EQ(deletionNote(), QString());
            expectNothingLeft();
            continue;
        }
        EXPECT_EQ(deletionNote(), QStringLiteral("keyring")) << "a start that did not look counts nothing removed";
        EXPECT_NE(storedSecrets().find("auth_access_token"), std::string::npos);
        const ChildRun reached = run(QStringLiteral("Start"));
        EXPECT_EQ(reached.notices(), QStringList{QStringLiteral("Account deletion finished")}) << reached.output.toStdString();
        EXPECT_TRUE(reached.output.contains("your sign-ins saved in the system keyring")) << reached.output.toStdString();
        expectNothingLeft();
    }
}
