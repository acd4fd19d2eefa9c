// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"

#include "App/Settings/DataRemovalNotice.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/StudentFiles.h"
#include "Backend/AuthService.h"
#include "Backend/BackendSettings.h"
#include "Backend/GoogleSignInSettings.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Calendar/GoogleCalendarSettings.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/FileLock.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Platform/Updater.h"
#include "Platform/VdirCalendarStore.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "Tutor/Session/StudyWebProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

VEMPARISTO_LOG_CATEGORY(lcDataWipe, "com.vemparisto.canvas", "Settings")

namespace LocalDataWipe {

namespace {

// A file, a folder with everything below it, or a symbolic link (never what it points to).
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// The names below `root` that `pattern` ("*" for any run of characters) stands for.
QStringList namesFor(const QString &root, const QString &pattern)
{
    if (!pattern.contains(QLatin1Char('*')))
        return {pattern};
    return QDir(root).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The deletion steps as stored.
const QStringList &stepNames()
{
    static const QStringList names{QStringLiteral("account"), QStringLiteral("googleEvents"), QStringLiteral("localData"),
                                   QStringLiteral("secrets"), QStringLiteral("keyring")};
    return names;
}

// A path as the student reads it: "~" for the home folder.
QString shown(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QDir::toNativeSeparators(QStringLiteral("~") + path.mid(home.size()));
    return QDir::toNativeSeparators(path);
}

// The copies "<name>.XXXXXX" that a kill between AtomicFile's temporary copy and its rename
// leaves beside the files of `pattern` below `root`.
QStringList temporaryCopiesOf(const QString &root, const QString &pattern)
{
    static const QRegularExpression suffix(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QStringList copies = QDir(root).entryList({pattern + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    copies.removeIf([](const QString &name) { return !suffix.match(name).hasMatch(); });
    return copies;
}

// Removes the data root's entries (all of them, or all but the study browser's) and the copies
// a kill left of its files; returns the paths that could not be removed.
QStringList removeEntries(bool withStudyBrowser)
{
    QStringList leftOver;
    const QString base = Paths::dataDir();
    for (const StudentFiles::Entry &entry : StudentFiles::dataEntries()) {
        if (entry.name == StudentFiles::studyBrowserEntry && !withStudyBrowser)
            continue;
        for (const QString &name : namesFor(base, entry.name) + temporaryCopiesOf(base, entry.name)) {
            const QString path = base + QLatin1Char('/') + name;
            if (!removeEntry(path))
                leftOver << shown(path);
        }
    }
    return leftOver;
}

// What a kill left of the config root's files while they were written: they hold the student's
// settings and secrets. Only a deletion removes them at any age; the start-up tidy waits a while.
void removeConfigCopies()
{
    const QString base = Paths::configDir();
    for (const QString &file : StudentFiles::atomicConfigFiles()) {
        for (const QString &name : temporaryCopiesOf(base, file))
            (void)QFile::remove(base + QLatin1Char('/') + name);
    }
}

// The calendar connection's keys a disconnect keeps until the calendar is gone.
const QStringList &systemCalendarKeys()
{
    static const QStringList keys{AppleCalendarManager::calendarIdKey, AppleCalendarManager::createdCalendarKey,
                                  AppleCalendarManager::eventMapKey, AppleCalendarManager::disconnectedKey};
    return keys;
}

bool hasSystemCalendar()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    return defaults.contains(AppleCalendarManager::calendarIdKey) || defaults.contains(AppleCalendarManager::createdCalendarKey);
}

// Every setting but the installation's, the note and what must outlive this run.
QStringList studentSettings(bool keepSystemCalendar)
{
    QStringList kept = installationSettingKeys();
    kept << deletionStepKey << googleEventsLeftKey
         // The study browser's files the engine still held go at the next start.
         << StudyWebProfile::wipePendingKey;
    if (keepSystemCalendar)
        kept << systemCalendarKeys();
    QStringList keys = DefaultsStore::standard().keys();
    keys.removeIf([&kept](const QString &key) { return kept.contains(key); });
    return keys;
}

QStringList studentSecrets()
{
    QStringList keys = SecretStore::shared().keys();
    keys.removeIf([](const QString &key) { return installationSecretKeys().contains(key); });
    return keys;
}

// The sign-ins a keyring out of reach still holds, and why it was out of reach.
QString keyringLeftText(SecretStore::KeyringReach reach)
{
    using Reach = SecretStore::KeyringReach;
    QString why;
    switch (reach) {
    case Reach::locked:
        why = QStringLiteral("it is locked; unlock it before you start Vemparisto again");
        break;
    case Reach::noBus:
        why = QStringLiteral("it could not be reached without a session bus; start Vemparisto from your desktop session");
        break;
    case Reach::noService:
        why = QStringLiteral("no keyring service answered");
        break;
    case Reach::refusedWrite:
        why = QStringLiteral("it refused the change");
        break;
    case Reach::notUsed:
        why = QStringLiteral("Vemparisto was started with its sign-ins kept elsewhere and did not look in it");
        break;
    case Reach::answered: // but not in time
    case Reach::silent:
        why = QStringLiteral("it did not answer");
        break;
    }
    // A locked keyring is known to hold them; one that could not be asked may hold none.
    return (reach == Reach::locked ? QStringLiteral("your sign-ins saved in the system keyring (%1)")
                                   : QStringLiteral("any sign-ins saved in the system keyring (%1)"))
        .arg(why);
}

QString secretsFile()
{
    return shown(SecretStore::shared().fallbackFilePath());
}

// What the file and the keyring confirmed of the sign-ins' removal, told in `outcome`; the step a
// later start takes up, or nothing once both are confirmed.
std::optional<DeletionStep> signInsLeft(const SecretStore::Confirmation &stored, DeletionOutcome &outcome)
{
    if (!stored.file) {
        outcome.untilNextStart << QStringLiteral("your saved sign-ins in %1, which could not be removed (you can also "
                                                 "delete the file yourself)")
                                      .arg(secretsFile());
    }
    if (!stored.keyring)
        outcome.untilNextStart << keyringLeftText(SecretStore::shared().keyringReach());
    if (!stored.file)
        return DeletionStep::secrets;
    if (!stored.keyring)
        return DeletionStep::keyring;
    return std::nullopt;
}

// Once nothing of the student is left in the settings: no settings file, and no config folder
// when nothing else is in it.
void dropEmptySettings()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (!defaults.keys().isEmpty())
        return;
    if (QFileInfo::exists(defaults.filePath()) && !QFile::remove(defaults.filePath())) {
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the emptied settings file";
        return;
    }
    const QString config = Paths::configDir();
    if (config != Paths::dataDir())
        (void)QDir().rmdir(config); // only when empty
}

// The note after the student was told: the step a later start takes up, or none. A note that
// cannot be changed stays as it was, and a later start does its step again.
void endNote(std::optional<DeletionStep> next)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (next) {
        (void)noteDeletionStep(*next);
        // Told already; a later start's notice tells only what it does itself.
        if (defaults.contains(googleEventsLeftKey) && !defaults.remove(googleEventsLeftKey))
            qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the note of the events Google kept";
        return;
    }
    // In one write: a kill can never leave the note of the events Google kept without its step.
    if (!defaults.removeAll({deletionStepKey, googleEventsLeftKey})) {
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the note of the account deletion";
        return;
    }
    dropEmptySettings();
}

// A keyring that answers only after the deletion stopped waiting: once it confirms, nothing is left
// for a later start (which would otherwise take sign-ins made since for the deleted account's).
QCoro::Task<void> dropNoteOnceTheKeyringConfirms()
{
    const SecretStore::Confirmation stored = co_await SecretStore::shared().confirmStored(std::chrono::minutes(10));
    if (stored.file && stored.keyring && deletionUnderway() == DeletionStep::keyring) {
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] The keyring confirmed the removal of the sign-ins";
        endNote(std::nullopt);
    }
}

// Whether this start looked in the keyring: not when the file or memory was chosen for the secrets.
bool keyringLookedAt()
{
    return SecretStore::shared().keyringReach() != SecretStore::KeyringReach::notUsed;
}

// At a start: the sign-ins an earlier end had to leave. Tells only what this start removed, and
// only what was there.
QCoro::Task<void> removeLeftSignIns(DeletionStep step)
{
    SecretStore &secrets = SecretStore::shared();
    if (step == DeletionStep::keyring) {
        // A start that did not look in the keyring leaves its part owed.
        if (!keyringLookedAt()) {
            qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] The keyring was not looked in; its part of a deletion is still owed";
            co_return;
        }
        // What the file holds now was written since: the deletion removed its own copy. A keyring
        // out of reach removes nothing, but one whose own list holds no item of ours owes nothing.
        if (secrets.keyringOutOfReach()) {
            const SecretStore::Confirmation stored = co_await secrets.confirmStored(keyringConfirmationBound);
            if (!stored.keyring) {
                qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] The sign-ins of a deleted account are still to be removed";
                co_return;
            }
            qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] The keyring holds nothing of a deleted account";
            endNote(std::nullopt);
            co_return;
        }
    }
    // A file that took the keyring item's place at loading holds sign-ins made since the deletion,
    // and the item is being overwritten with it; otherwise what was loaded is what the deletion
    // could not remove, and nothing may sign in with it.
    if (step == DeletionStep::secrets || !secrets.fileReplacedKeyringAtLoad())
        (void)secrets.forget(studentSecrets());
    const SecretStore::Confirmation stored = co_await secrets.confirmStored(keyringConfirmationBound);

    DeletionOutcome outcome;
    outcome.end = DeletionOutcome::End::afterEarlierEnd;
    const std::optional<DeletionStep> next = signInsLeft(stored, outcome);
    if (next == step) {
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] The sign-ins of a deleted account are still to be removed";
        co_return; // nothing new to tell
    }
    if (step == DeletionStep::secrets)
        outcome.removed << QStringLiteral("your saved sign-ins (%1)").arg(secretsFile());
    // Said only of an item the keyring itself showed this start, and that has gone.
    if (stored.keyring && keyringLookedAt() && secrets.keyringItemAtLoad() == SecretStore::KeyringItem::present)
        outcome.removed << QStringLiteral("your sign-ins saved in the system keyring");
    if (outcome.removed.isEmpty() && outcome.untilNextStart.isEmpty()) {
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Nothing of a deleted account was left in the keyring";
    } else {
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Removed the sign-ins a deletion had left";
        DataRemovalNotice::shared().reportDeletion(outcome);
    }
    endNote(next);
}

// At a start with no deletion under way: the notice that Google kept the synced events, when a
// kill left its note without its step (as earlier versions could, between two writes).
void tellEventsGoogleKept()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (!defaults.boolean(googleEventsLeftKey).value_or(false)) {
        if (defaults.contains(googleEventsLeftKey))
            (void)defaults.remove(googleEventsLeftKey);
        return;
    }
    DeletionOutcome outcome;
    outcome.end = DeletionOutcome::End::untoldBefore;
    outcome.notRemoved << DataRemovalNotice::googleEventsLeftText;
    DataRemovalNotice::shared().reportDeletion(outcome);
    if (!defaults.remove(googleEventsLeftKey))
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the note of the events Google kept";
    dropEmptySettings();
}

} // namespace

bool noteDeletionStep(DeletionStep step)
{
    if (DefaultsStore::standard().setString(deletionStepKey, stepNames().at(int(step))))
        return true;
    qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not note the account deletion's progress";
    return false;
}

bool noteGoogleEventsLeft()
{
    if (DefaultsStore::standard().setBoolean(googleEventsLeftKey, true))
        return true;
    qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not note the events Google kept";
    return false;
}

std::optional<DeletionStep> deletionUnderway()
{
    const std::optional<QString> stored = DefaultsStore::standard().string(deletionStepKey);
    if (!stored)
        return std::nullopt;
    const qsizetype index = stepNames().indexOf(*stored);
    // A note this version does not know still says a deletion was under way: the account first.
    return index < 0 ? DeletionStep::account : DeletionStep(index);
}

bool deletionRemovingData()
{
    const std::optional<DeletionStep> step = deletionUnderway();
    return step && *step != DeletionStep::secrets && *step != DeletionStep::keyring;
}

void abandonDeletion()
{
    if (!DefaultsStore::standard().remove(deletionStepKey))
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the note of a refused account deletion";
}

const QStringList &googleConnectionKeys()
{
    static const QStringList keys{
        QStringLiteral("com.vemparisto.canvas.google_access_token"),
        QStringLiteral("com.vemparisto.canvas.google_refresh_token"),
        QStringLiteral("com.vemparisto.canvas.google_token_expiry"),
        QStringLiteral("com.vemparisto.canvas.google_user_email"),
        QStringLiteral("com.vemparisto.canvas.google_calendar_id"),
        QStringLiteral("com.vemparisto.canvas.google_event_map"),
        QStringLiteral("com.vemparisto.canvas.google_granted_scope"),
        QStringLiteral("google_synced_event_count"),
        QStringLiteral("google_last_sync_date"),
    };
    return keys;
}

const QStringList &installationSettingKeys()
{
    static const QStringList keys{
        BackendSettings::baseUrlKey,       GoogleSignInSettings::authUrlKey,  GoogleSignInSettings::tokenUrlKey,
        GoogleSignInSettings::clientIdKey, GoogleCalendarSettings::apiUrlKey, GoogleCalendarSettings::revokeUrlKey,
        CrashReporterSettings::endpointKey, CrashReporterSettings::tracesSampleRateKey, Updater::feedUrlKey,
    };
    return keys;
}

const QStringList &installationSecretKeys()
{
    // The scanned-page reader's key (SecureConfig) and the Google client's secret.
    static const QStringList keys{GoogleSignInSettings::clientSecretKey, QStringLiteral("GEMINI_API_KEY")};
    return keys;
}

namespace {

QCoro::Task<Hooks::CalendarCleanUp> disconnectSharedSystemCalendar()
{
    const AppleCalendarManager::CleanUp done = co_await AppleCalendarManager::shared().disconnectAndWait();
    co_return Hooks::CalendarCleanUp{done.gone, done.keptFolders};
}

} // namespace

Hooks Hooks::standard()
{
    Hooks hooks;
    hooks.resetVectorIndex = [] { VectorStore::shared().clearAll(); };
    hooks.removeGoogleEvents = [] { return GoogleCalendarManager::shared().disconnectAndRemoveEvents(); };
    hooks.disconnectGoogleCalendar = [] { GoogleCalendarManager::shared().disconnect(); };
    hooks.disconnectSystemCalendar = [] { return disconnectSharedSystemCalendar(); };
    hooks.forgetStudyToolHistory = [] {
        if (StudyToolHistoryStore *history = StudyToolHistoryStore::existing())
            history->forgetAll();
    };
    hooks.forgetFocusTime = [] { CanvasWebviewTimeStore::shared().forget(); };
    hooks.wipeStudyBrowser = [] { return StudyWebProfile::wipeStoredData(); };
    return hooks;
}

Hooks Hooks::atStart()
{
    Hooks hooks;
    hooks.disconnectSystemCalendar = standard().disconnectSystemCalendar;
    return hooks;
}

QStringList removeAccountData(const Hooks &hooks, bool withStudyBrowser)
{
    // What the stores hold goes first, so that no later save writes removed entries back.
    if (hooks.forgetStudyToolHistory)
        hooks.forgetStudyToolHistory();
    if (hooks.forgetFocusTime)
        hooks.forgetFocusTime();
    const QStringList leftOver = removeEntries(withStudyBrowser);
    if (hooks.resetVectorIndex)
        hooks.resetVectorIndex();
    return leftOver;
}

QCoro::Task<DeletionOutcome> finishDeletion(Deletion deletion, Hooks hooks)
{
    const bool atStart = deletion.interruptedAt.has_value();
    DeletionOutcome outcome;
    outcome.end = atStart ? DeletionOutcome::End::afterInterruption : DeletionOutcome::End::inApp;
    outcome.accountMayRemain = atStart && *deletion.interruptedAt == DeletionStep::account;
    outcome.progressUnnoted = deletion.progressUnnoted;
    // A start keeps the note it found until it has told the student: noting a later step first
    // would lose, at a kill, that the account may remain.
    if (!atStart && !noteDeletionStep(DeletionStep::localData))
        outcome.progressUnnoted = true;

    // The data root and what the stores hold of it.
    const QStringList filesLeft = removeAccountData(hooks, atStart);
    if (filesLeft.isEmpty())
        outcome.removed << QStringLiteral("your course material, histories and study browser data (%1)").arg(shown(Paths::dataDir()));
    outcome.notRemoved << filesLeft;
    const QString cache = Paths::cacheDir();
    if (removeEntry(cache))
        outcome.removed << QStringLiteral("the app's cached files (%1)").arg(shown(cache));
    else
        outcome.notRemoved << shown(cache);

    // Both calendar connections. The system calendar's keys stay until its due dates are gone,
    // so that a later start can still find them.
    if (hooks.disconnectGoogleCalendar)
        hooks.disconnectGoogleCalendar();
    if (deletion.googleEventsLeft)
        outcome.notRemoved << DataRemovalNotice::googleEventsLeftText;
    else if (deletion.googleWasConnected)
        outcome.removed << DataRemovalNotice::googleEventsRemovedText;
    bool systemCalendarGone = true;
    if (hooks.disconnectSystemCalendar) {
        const bool connected = hasSystemCalendar();
        const Hooks::CalendarCleanUp calendars = co_await hooks.disconnectSystemCalendar();
        systemCalendarGone = calendars.gone;
        QString calendar = QStringLiteral("the due dates exported to your system calendar (%1)")
                               .arg(shown(VdirCalendarStore::defaultRoot()));
        if (!systemCalendarGone) {
            outcome.notRemoved << calendar;
        } else if (connected || !calendars.keptFolders.isEmpty()) {
            QStringList kept;
            for (const QString &folder : calendars.keptFolders)
                kept << shown(folder);
            if (!kept.isEmpty())
                calendar += QStringLiteral("; its folder %1 stays, with the files you put there").arg(kept.join(QStringLiteral(", ")));
            outcome.removed << calendar;
        }
    }

    // Nothing signs back in, neither the account nor Canvas: the secrets leave memory first (at a
    // start, before anything has read them), also when their file cannot be written. Canvas's
    // sign-out takes the main window, and the study windows with it; then the study browser's
    // profile can go.
    SecretStore &secrets = SecretStore::shared();
    (void)secrets.forget(studentSecrets());
    AuthService::shared().signOut();
    if (deletion.canvas)
        deletion.canvas->logout();
    else
        CanvasAuthManager().logout();
    if (!atStart && hooks.wipeStudyBrowser) {
        const QStringList held = co_await hooks.wipeStudyBrowser();
        outcome.untilNextStart << held;
    }

    // The settings, after the sign-outs, which write there too.
    DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.removeAll(studentSettings(!systemCalendarGone)))
        outcome.removed << QStringLiteral("your settings (%1)").arg(shown(Paths::configDir()));
    else
        outcome.notRemoved << shown(defaults.filePath());
    // The secrets count as removed only once the file is gone and the keyring itself has answered
    // that its item is: a keyring job answers on the event loop, and one out of reach (no bus, no
    // service, locked) has removed nothing.
    const SecretStore::Confirmation stored = co_await secrets.confirmStored(keyringConfirmationBound);
    const std::optional<DeletionStep> next = signInsLeft(stored, outcome);
    if (!next)
        outcome.removed << DataRemovalNotice::signInsRemovedText;
    // What a kill shortly before left of the settings' and secrets' writes (a token among them),
    // and the computer's names in the data folder's lock, which stays while the app runs.
    removeConfigCopies();
    if (!FileLock::eraseHolderNames(SingleInstance::lockPathFor(Paths::dataDir())))
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not empty the data folder's lock file";
    if (systemCalendarGone)
        (void)VdirCalendarStore::removeRootIfOnlyOwn(VdirCalendarStore::defaultRoot());

    if (outcome.notRemoved.isEmpty() && outcome.untilNextStart.isEmpty())
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Removed the account's local data";
    else
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Not removed yet:" << (outcome.notRemoved + outcome.untilNextStart).size()
                                        << "items";
    // Told before the note changes: a kill in between tells it again at the next start.
    DataRemovalNotice::shared().reportDeletion(outcome);
    endNote(next);
    if (!atStart && next == DeletionStep::keyring && !secrets.keyringOutOfReach())
        dropNoteOnceTheKeyringConfirms();
    co_return outcome;
}

void removeInterruptedDeletionFiles()
{
    // A kill between the removal of the emptied settings file and of its folder left the folder,
    // empty (a folder with anything in it stays).
    if (Paths::configDir() != Paths::dataDir())
        (void)QDir().rmdir(Paths::configDir());
    // Once only sign-ins are left, the files below the data root are of whoever signed in since.
    if (!deletionRemovingData())
        return;
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finishing an account deletion that was interrupted";
    (void)removeEntries(true);
    removeConfigCopies();
}

QCoro::Task<bool> finishInterruptedDeletion(Hooks hooks)
{
    const std::optional<DeletionStep> step = deletionUnderway();
    if (!step) {
        tellEventsGoogleKept();
        co_return false;
    }
    if (*step == DeletionStep::secrets || *step == DeletionStep::keyring) {
        co_await removeLeftSignIns(*step);
        co_return true;
    }
    Deletion deletion;
    deletion.interruptedAt = step;
    // The events are removed with the Google sign-in, which goes now: with it stored, they still
    // could have been; once it is gone, they stay in the student's calendar. Google may also have
    // kept them when asked, before the step that was interrupted.
    // Its settings tell it too: with the keyring out of reach, its tokens cannot be read.
    bool googleConnected = false;
    for (const QString &key : googleConnectionKeys())
        googleConnected = googleConnected || SecretStore::shared().contains(key) || DefaultsStore::standard().contains(key);
    deletion.googleEventsLeft = DefaultsStore::standard().boolean(googleEventsLeftKey).value_or(false)
                                || (googleConnected && (*step == DeletionStep::account || *step == DeletionStep::googleEvents));
    (void)co_await finishDeletion(deletion, std::move(hooks));
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finished the interrupted account deletion";
    co_return true;
}

} // namespace LocalDataWipe
