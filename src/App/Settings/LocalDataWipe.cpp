// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"

#include "App/Settings/DataRemovalNotice.h"
#include "App/Shell/StudentFiles.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "Tutor/Session/StudyWebProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    static const QStringList names{QStringLiteral("account"), QStringLiteral("googleEvents"), QStringLiteral("localData")};
    return names;
}

// Removes the data root's entries (all of them, or all but the study browser's); returns the
// paths that could not be removed.
QStringList removeEntries(bool withStudyBrowser)
{
    QStringList leftOver;
    const QString base = Paths::dataDir();
    for (const StudentFiles::Entry &entry : StudentFiles::dataEntries()) {
        if (entry.name == StudentFiles::studyBrowserEntry && !withStudyBrowser)
            continue;
        for (const QString &name : namesFor(base, entry.name)) {
            const QString path = base + QLatin1Char('/') + name;
            if (!removeEntry(path))
                leftOver << QDir::toNativeSeparators(path);
        }
    }
    return leftOver;
}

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

void endDeletion()
{
    (void)DefaultsStore::standard().remove(deletionStepKey);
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

Hooks Hooks::standard()
{
    Hooks hooks;
    hooks.resetVectorIndex = [] { VectorStore::shared().clearAll(); };
    hooks.removeGoogleEvents = [] { return GoogleCalendarManager::shared().disconnectAndRemoveEvents(); };
    hooks.disconnectGoogleCalendar = [] { GoogleCalendarManager::shared().disconnect(); };
    hooks.disconnectSystemCalendar = [] { AppleCalendarManager::shared().disconnect(); };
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

namespace {

// The account's data; the study browser's folder too when nothing can have it open.
QStringList wipe(const Hooks &hooks, bool withStudyBrowser)
{
    // What the stores hold goes first, so that no later save writes removed entries back.
    if (hooks.forgetStudyToolHistory)
        hooks.forgetStudyToolHistory();
    if (hooks.forgetFocusTime)
        hooks.forgetFocusTime();
    QStringList leftOver = removeEntries(withStudyBrowser);

    if (hooks.resetVectorIndex)
        hooks.resetVectorIndex();
    if (hooks.disconnectGoogleCalendar)
        hooks.disconnectGoogleCalendar();
    if (hooks.disconnectSystemCalendar)
        hooks.disconnectSystemCalendar();

    DefaultsStore &defaults = DefaultsStore::standard();
    // The account screen greets nobody as returning.
    QStringList settingsKeys = googleConnectionKeys();
    settingsKeys << AppAuthViewModel::signedInBeforeKey;
    for (const QString &key : defaults.keys()) {
        if (key.startsWith(lastEmbeddedPrefix))
            settingsKeys << key;
    }
    if (!defaults.removeAll(settingsKeys))
        leftOver << QDir::toNativeSeparators(defaults.filePath());
    if (!SecretStore::shared().removeAll(googleConnectionKeys()))
        leftOver << QStringLiteral("the saved Google Calendar sign-in");

    if (leftOver.isEmpty())
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Removed the account's local data";
    else
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove:" << leftOver.join(QStringLiteral(", "));
    return leftOver;
}

} // namespace

QStringList removeAccountData(const Hooks &hooks)
{
    return wipe(hooks, false);
}

void removeInterruptedDeletionFiles()
{
    if (!deletionUnderway())
        return;
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finishing an account deletion that was interrupted";
    (void)removeEntries(true);
}

bool finishInterruptedDeletion(const Hooks &hooks)
{
    const std::optional<DeletionStep> step = deletionUnderway();
    if (!step)
        return false;
    // The events are removed with the Google sign-in, which goes now: with it stored, they still
    // could have been; once it is gone, they stay in the student's calendar.
    bool googleConnected = false;
    for (const QString &key : googleConnectionKeys())
        googleConnected = googleConnected || SecretStore::shared().contains(key);
    QStringList leftOver = wipe(hooks, true);
    if (*step != DeletionStep::localData && googleConnected)
        leftOver << DataRemovalNotice::googleEventsLeftText;
    // Nothing signs back in: neither the account nor Canvas.
    AuthService::shared().signOut();
    CanvasAuthManager().logout();
    endDeletion();
    DataRemovalNotice::shared().reportFinishedDeletion(*step == DeletionStep::account, leftOver);
    qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Finished the interrupted account deletion";
    return true;
}

} // namespace LocalDataWipe
