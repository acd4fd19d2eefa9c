// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

// Removes what the application keeps on this machine about the student once their account is
// deleted: every entry of the data root's list (StudentFiles: course cache, ingestion store,
// vector index, OCR cache, annotation and study-tool history, focus time, crash reports, the study
// browser's profile), what the stores hold of them in memory, the per-course ingestion dates, the
// note that an account was signed in here, and both calendar connections (the system calendar's
// exported due dates with them). The account tokens and the Canvas session are ended by their own
// services (sign-out and Canvas logout); this does not touch them. Preferences (theme, switches,
// window size) and the chosen school stay.
//
// A deletion notes on disk the step it is at before the step begins; a start that finds the note
// finishes the deletion before anything reads the student's data (`finishInterruptedDeletion`).
namespace LocalDataWipe {

// Stored keys of the Google Calendar connection (secrets and settings alike).
const QStringList &googleConnectionKeys();
// Prefix of the per-course "last ingested" dates.
inline const QString lastEmbeddedPrefix = QStringLiteral("lastEmbedded_");

// The steps of an account deletion, in their order.
enum class DeletionStep {
    account,      // the backend is asked to delete the account
    googleEvents, // the events written to Google Calendar are removed
    localData,    // what this machine keeps goes
};
inline const QString deletionStepKey = QStringLiteral("accountDeletion_step");
// Notes the step about to begin; false when the note could not be written.
bool noteDeletionStep(DeletionStep step);
// The step a deletion was at when it was interrupted; nothing when none is under way.
std::optional<DeletionStep> deletionUnderway();
// The deletion has ended (done, or refused by the backend): the note goes.
void endDeletion();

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
    // Wipes the study browser's profile once its windows have closed (StudyWebProfile's wipe by
    // default); gives what stays until the next start.
    std::function<QCoro::Task<QStringList>()> wipeStudyBrowser;

    static Hooks standard();
    // What a start that finishes an interrupted deletion runs: nothing is in memory yet, no page
    // has opened the study browser's folder (it goes with the files), and the Google connection
    // ends with its stored keys.
    static Hooks atStart();
};

// Removes everything listed above but the study browser's folder, which its own wipe removes
// once the sign-out has closed the study windows. A failure to remove one entry is logged and the
// rest goes on. Returns what could not be removed, as the student can look for it (a file or
// folder's path, or "the saved Google Calendar sign-in"); empty when everything went.
QStringList removeAccountData(const Hooks &hooks = Hooks::standard());

// At start, before anything reads the data root: the files of a deletion that was interrupted,
// the study browser's among them (no page has opened them yet).
void removeInterruptedDeletionFiles();
// At start, once the credentials are loaded and before any session is restored: the rest of an
// interrupted deletion (settings, secrets, both sign-ins), then the note goes and the window will
// tell the student. False when no deletion was under way.
bool finishInterruptedDeletion(const Hooks &hooks = Hooks::atStart());

} // namespace LocalDataWipe
