// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"

#include "App/Shell/StudentFiles.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Dashboard/CanvasWebviewTimeStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"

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

} // namespace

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

QStringList removeAccountData(const Hooks &hooks)
{
    QStringList leftOver;
    const QString base = Paths::dataDir();
    // What the stores hold goes first, so that no later save writes removed entries back.
    if (hooks.forgetStudyToolHistory)
        hooks.forgetStudyToolHistory();
    if (hooks.forgetFocusTime)
        hooks.forgetFocusTime();
    const StudyWebProfile::StoredDataWipe studyBrowser =
        hooks.wipeStudyBrowser ? hooks.wipeStudyBrowser() : StudyWebProfile::StoredDataWipe::removed;

    for (const StudentFiles::Entry &entry : StudentFiles::dataEntries()) {
        // Held open by the browser engine: the next start removes it before any page loads.
        if (entry.name == StudentFiles::studyBrowserEntry && studyBrowser == StudyWebProfile::StoredDataWipe::atNextStart)
            continue;
        for (const QString &name : namesFor(base, entry.name)) {
            const QString path = base + QLatin1Char('/') + name;
            if (!removeEntry(path))
                leftOver << QDir::toNativeSeparators(path);
        }
    }

    if (hooks.resetVectorIndex)
        hooks.resetVectorIndex();
    if (hooks.disconnectGoogleCalendar)
        hooks.disconnectGoogleCalendar();
    if (hooks.disconnectSystemCalendar)
        hooks.disconnectSystemCalendar();

    DefaultsStore &defaults = DefaultsStore::standard();
    QStringList settingsKeys = googleConnectionKeys();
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

} // namespace LocalDataWipe
