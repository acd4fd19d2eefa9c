// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudyWebProfile.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

#include <QCoro/QCoroTask>

// Removes what the application keeps on this machine about the student once their account is
// deleted: every entry of the data root's list (StudentFiles: course cache, ingestion store,
// vector index, OCR cache, annotation and study-tool history, focus time, crash reports, the study
// browser's profile), what the stores hold of them in memory, the per-course ingestion dates and
// both calendar connections (the system calendar's exported due dates with them). The account
// tokens and the Canvas session are ended by their own services (sign-out and Canvas logout); this
// does not touch them. Preferences (theme, switches, window size) and the chosen school stay.
namespace LocalDataWipe {

// Stored keys of the Google Calendar connection (secrets and settings alike).
const QStringList &googleConnectionKeys();
// Prefix of the per-course "last ingested" dates.
inline const QString lastEmbeddedPrefix = QStringLiteral("lastEmbedded_");

struct Hooks
{
    // Drops the vector index held in memory; the shared index by default.
    std::function<void()> resetVectorIndex;
    // Removes the events the app wrote to Google Calendar and ends the connection; true when they
    // went (or none were connected). Awaited before the wipe, which takes the sign-in it needs.
    std::function<QCoro::Task<bool>()> removeGoogleEvents;
    // Ends the Google Calendar connection held in memory; the shared manager by default.
    std::function<void()> disconnectGoogleCalendar;
    // Ends the system calendar connection, deleting the due dates it exported; the shared manager
    // by default.
    std::function<void()> disconnectSystemCalendar;
    // Empties the study-tool history held in memory and drops its pending writes, before its
    // file goes, so no later save writes deleted entries back; the shared store when it exists.
    std::function<void()> forgetStudyToolHistory;
    // The same for the study time: its pending writes end and what it read is forgotten.
    std::function<void()> forgetFocusTime;
    // Wipes the study browser's profile (StudyWebProfile::wipeStoredData by default).
    std::function<StudyWebProfile::StoredDataWipe()> wipeStudyBrowser;

    static Hooks standard();
};

// Removes everything listed above. A failure to remove one entry is logged and the rest goes on.
// Returns what could not be removed, as the student can look for it (a file or folder's path, or
// "the saved Google Calendar sign-in"); empty when everything went. The study browser's profile,
// while the browser engine holds it open, goes at the next start and is not counted.
QStringList removeAccountData(const Hooks &hooks = Hooks::standard());

} // namespace LocalDataWipe
