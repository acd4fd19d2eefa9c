// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Removes what the application keeps on this machine about the student once their account is
// deleted: the course cache, the ingestion store, the vector index (on disk and in memory), the
// transcription cache, the study-tool history, the per-course ingestion dates and the stored
// Google Calendar connection. The account tokens and the Canvas session are ended by their own
// services (sign-out and Canvas logout); this does not touch them.
namespace LocalDataWipe {

// Folders and files below the data folder that hold the student's data.
const QStringList &dataFolders();
const QStringList &dataFiles();
// Stored keys of the Google Calendar connection (secrets and settings alike).
const QStringList &googleConnectionKeys();
// Prefix of the per-course "last ingested" dates.
inline const QString lastEmbeddedPrefix = QStringLiteral("lastEmbedded_");

struct Hooks
{
    // Drops the vector index held in memory; the shared index by default.
    std::function<void()> resetVectorIndex;
    // Ends the Google Calendar connection held in memory; the shared manager by default.
    std::function<void()> disconnectGoogleCalendar;
    // Empties the study-tool history held in memory and drops its pending writes, before its
    // file goes, so no later save writes deleted entries back; the shared store when it exists.
    std::function<void()> forgetStudyToolHistory;

    static Hooks standard();
};

// Removes everything listed above. Failures to remove a file are logged and the rest goes on.
// Returns the names of what could not be removed (empty when everything went).
QStringList removeAccountData(const Hooks &hooks = Hooks::standard());

} // namespace LocalDataWipe
