// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"

#include "Calendar/GoogleCalendarManager.h"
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

const QStringList &dataFolders()
{
    static const QStringList folders{QStringLiteral("courses"), QStringLiteral("ingestion"),
                                     QStringLiteral("embeddings"), QStringLiteral("ocr_cache")};
    return folders;
}

const QStringList &dataFiles()
{
    static const QStringList files{QStringLiteral("study_tool_history.json")};
    return files;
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
    hooks.disconnectGoogleCalendar = [] { GoogleCalendarManager::shared().disconnect(); };
    hooks.forgetStudyToolHistory = [] {
        if (StudyToolHistoryStore *history = StudyToolHistoryStore::existing())
            history->forgetAll();
    };
    return hooks;
}

QStringList removeAccountData(const Hooks &hooks)
{
    QStringList leftOver;
    const QString base = Paths::dataDir();
    if (hooks.forgetStudyToolHistory)
        hooks.forgetStudyToolHistory();
    for (const QString &name : dataFolders()) {
        QDir folder(base + QLatin1Char('/') + name);
        if (folder.exists() && !folder.removeRecursively())
            leftOver << name;
    }
    for (const QString &name : dataFiles()) {
        const QString path = base + QLatin1Char('/') + name;
        if (QFileInfo::exists(path) && !QFile::remove(path))
            leftOver << name;
    }
    // Damaged history files the store set aside are the student's too.
    for (const QString &name : QDir(base).entryList({QStringLiteral("study_tool_history.damaged-*.json")}, QDir::Files)) {
        if (!QFile::remove(base + QLatin1Char('/') + name))
            leftOver << name;
    }

    if (hooks.resetVectorIndex)
        hooks.resetVectorIndex();
    if (hooks.disconnectGoogleCalendar)
        hooks.disconnectGoogleCalendar();

    DefaultsStore &defaults = DefaultsStore::standard();
    QStringList settingsKeys = googleConnectionKeys();
    for (const QString &key : defaults.keys()) {
        if (key.startsWith(lastEmbeddedPrefix))
            settingsKeys << key;
    }
    if (!defaults.removeAll(settingsKeys))
        leftOver << QStringLiteral("settings.json");
    if (!SecretStore::shared().removeAll(googleConnectionKeys()))
        leftOver << QStringLiteral("the stored Google sign-in");

    if (leftOver.isEmpty())
        qCInfo(lcDataWipe).noquote() << "🗑️ [Settings] Removed the account's local data";
    else
        qCWarning(lcDataWipe).noquote() << "⚠️ [Settings] Could not remove:" << leftOver.join(QStringLiteral(", "));
    return leftOver;
}

} // namespace LocalDataWipe
