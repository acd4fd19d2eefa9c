// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"

#include "App/Settings/DataRemovalNotice.h"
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
                                   QStringLiteral("keyring")};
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
    kept << deletionStepKey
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

const QString keyringLeftText = QStringLiteral("your sign-ins saved in the system keyring, which did not answer");

} // namespace

bool noteDeletionStep(DeletionStep step)
{
    if (DefaultsStore::standard().setString(deletionStepKey, stepNames().at(int(step))))
        return true;
    qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not note the account deletion's progress";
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

Hooks Hooks::standard()
{
    Hooks hooks;
    hooks.resetVectorIndex = [] { VectorStore::shared().clearAll(); };
    hooks.removeGoogleEvents = [] { return GoogleCalendarManager::shared().disconnectAndRemoveEvents(); };
    hooks.disconnectGoogleCalendar = [] { GoogleCalendarManager::shared().disconnect(); };
    hooks.disconnectSystemCalendar = [] { return AppleCalendarManager::shared().disconnectAndWait(); };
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
    outcome.end = !atStart                                      ? DeletionOutcome::End::inApp
                  : *deletion.interruptedAt == DeletionStep::keyring ? DeletionOutcome::End::afterKeyring
                                                                     : DeletionOutcome::End::afterInterruption;
    outcome.accountMayRemain = atStart && *deletion.interruptedAt == DeletionStep::account;
    outcome.progressUnnoted = deletion.progressUnnoted;
    // A start keeps the note it found: noting a later step would lose that the account may remain.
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
        systemCalendarGone = co_await hooks.disconnectSystemCalendar();
        const QString calendar = QStringLiteral("the due dates exported to your system calendar (%1)")
                                     .arg(shown(VdirCalendarStore::defaultRoot()));
        if (!systemCalendarGone)
            outcome.notRemoved << calendar;
        else if (connected)
            outcome.removed << calendar;
    }

    // Nothing signs back in: neither the account nor Canvas. Canvas's sign-out takes the main
    // window, and the study windows with it; then the study browser's profile can go.
    AuthService::shared().signOut();
    if (deletion.canvas)
        deletion.canvas->logout();
    else
        CanvasAuthManager().logout();
    if (!atStart && hooks.wipeStudyBrowser) {
        const QStringList held = co_await hooks.wipeStudyBrowser();
        outcome.untilNextStart << held;
    }

    // The settings and the secrets, after the sign-outs, which write there too.
    DefaultsStore &defaults = DefaultsStore::standard();
    const bool settingsRemoved = defaults.removeAll(studentSettings(!systemCalendarGone)).has_value();
    const bool secretsRemoved = SecretStore::shared().removeAll(studentSecrets()).has_value();
    if (settingsRemoved)
        outcome.removed << QStringLiteral("your settings (%1)").arg(shown(Paths::configDir()));
    else
        outcome.notRemoved << shown(defaults.filePath());
    // Written through to the keyring, whose job answers later: the note waits for that answer.
    bool secretsConfirmed = false;
    if (secretsRemoved)
        secretsConfirmed = co_await SecretStore::shared().settled(keyringConfirmationBound);
    if (secretsConfirmed) {
        outcome.removed << DataRemovalNotice::signInsRemovedText;
    } else if (!secretsRemoved) {
        outcome.notRemoved << QStringLiteral("your saved sign-ins (%1)").arg(shown(Paths::configDir() + QStringLiteral("/secrets.json")));
    } else {
        outcome.untilNextStart << keyringLeftText;
    }

    // Told before the note goes: a kill in between tells it again at the next start.
    const bool keepNote = secretsRemoved && !secretsConfirmed;
    if (keepNote && !atStart && !noteDeletionStep(DeletionStep::keyring))
        outcome.progressUnnoted = true;
    if (outcome.notRemoved.isEmpty() && outcome.untilNextStart.isEmpty())
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Removed the account's local data";
    else
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Not removed yet:" << (outcome.notRemoved + outcome.untilNextStart).size()
                                        << "items";
    DataRemovalNotice::shared().reportDeletion(outcome);

    if (keepNote) {
        // The next start tries again; the rest is gone already.
    } else if (defaults.remove(deletionStepKey)) {
        // Nothing of the student is left in it: no settings file either.
        if (defaults.keys().isEmpty() && QFileInfo::exists(defaults.filePath()) && !QFile::remove(defaults.filePath()))
            qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the emptied settings file";
    } else {
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove the note of the account deletion";
    }
    co_return outcome;
}

void removeInterruptedDeletionFiles()
{
    if (!deletionUnderway())
        return;
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finishing an account deletion that was interrupted";
    (void)removeEntries(true);
    removeConfigCopies();
}

QCoro::Task<bool> finishInterruptedDeletion(Hooks hooks)
{
    const std::optional<DeletionStep> step = deletionUnderway();
    if (!step)
        co_return false;
    Deletion deletion;
    deletion.interruptedAt = step;
    // The events are removed with the Google sign-in, which goes now: with it stored, they still
    // could have been; once it is gone, they stay in the student's calendar.
    bool googleConnected = false;
    for (const QString &key : googleConnectionKeys())
        googleConnected = googleConnected || SecretStore::shared().contains(key);
    deletion.googleEventsLeft = googleConnected && (*step == DeletionStep::account || *step == DeletionStep::googleEvents);
    (void)co_await finishDeletion(deletion, std::move(hooks));
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finished the interrupted account deletion";
    co_return true;
}

} // namespace LocalDataWipe
