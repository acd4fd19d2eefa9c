// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Settings/DeletionOutcome.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class CanvasAuthManager;

// Removes what the application keeps on this computer about the student once their account is
// deleted: every entry of the data root's list (StudentFiles: course cache, ingestion store,
// vector index, OCR cache, annotation and study-tool history, focus time, crash reports, the study
// browser's profile), the cache folder, what the stores hold of them in memory, every setting and
// every secret the app wrote (the sign-ins, the school, the folders last used, the theme, the
// tour), and both calendar connections (the system calendar's exported due dates with them).
// Only what whoever installed the app configured stays (outside addresses, client credentials).
//
// A deletion notes on disk the step it is at before the step begins; the note goes only once
// every removal is confirmed, the sign-ins' included: the secrets file is gone and the keyring
// itself has answered that its item is gone. A start that finds the note finishes the deletion
// before anything reads the student's data or signs in (`finishInterruptedDeletion`). The end is
// the same in the app and at such a start (`finishDeletion`), and tells the student what it did.
// When only the sign-ins are left (the keyring out of reach, the file not removable), the note
// says so, and later starts remove only those, telling the student only what they removed.
namespace LocalDataWipe {

// Stored keys of the Google Calendar connection (secrets and settings alike).
const QStringList &googleConnectionKeys();
// The settings and secrets that whoever installed the app set (they are only ever read): they
// stay. Everything else of the settings file and the secrets is the student's.
const QStringList &installationSettingKeys();
const QStringList &installationSecretKeys();

// The steps of an account deletion, in their order.
enum class DeletionStep {
    account,      // the backend is asked to delete the account
    googleEvents, // the events written to Google Calendar are removed
    localData,    // what this machine keeps goes
    secrets,      // all went but sign-ins: the secrets file could not be removed (the keyring may hold some too)
    keyring,      // all went but the keyring's item, which was out of reach
};
inline const QString deletionStepKey = QStringLiteral("accountDeletion_step");
// Set when Google kept the events it was asked to remove: whichever step is interrupted next, the
// start that finishes tells the student they stay.
inline const QString googleEventsLeftKey = QStringLiteral("accountDeletion_googleEventsLeft");
// Notes the step about to begin; false when the note could not be written.
bool noteDeletionStep(DeletionStep step);
// Notes that Google kept the synced events; false when the note could not be written.
bool noteGoogleEventsLeft();
// The step a deletion was at when it was interrupted; nothing when none is under way.
std::optional<DeletionStep> deletionUnderway();
// A deletion is removing the student's data (a step before `secrets`): a later sign-out's
// leftovers are its to tell, and a start removes the data root's files before anything reads them.
bool deletionRemovingData();
// The backend refused the deletion: the note goes, nothing else does.
void abandonDeletion();

// How long the end waits for the keyring to confirm that the secrets are gone.
inline constexpr std::chrono::milliseconds keyringConfirmationBound{10000};

struct Hooks
{
    // Drops the vector index held in memory; the shared index by default.
    std::function<void()> resetVectorIndex;
    // Removes the events the app wrote to Google Calendar and ends the connection; true when they
    // went (or none were connected). Awaited before the wipe, which takes the sign-in it needs.
    std::function<QCoro::Task<bool>()> removeGoogleEvents;
    // Ends the Google Calendar connection held in memory; the shared manager by default.
    std::function<void()> disconnectGoogleCalendar;
    // What ending the system calendar connection left: whether the due dates it exported are
    // gone, and the folders of the app's calendars kept for files the student put in them.
    struct CalendarCleanUp
    {
        bool gone = true;
        QStringList keptFolders;
    };
    // Ends the system calendar connection, deleting the due dates it exported. The shared manager
    // by default.
    std::function<QCoro::Task<CalendarCleanUp>()> disconnectSystemCalendar;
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
    // has opened the study browser's folder (it goes with the files).
    static Hooks atStart();
};

// The files below the data root (all but the study browser's folder, which its own wipe removes
// once the sign-out has closed the study windows, unless `withStudyBrowser`), the cache folder and
// what the stores hold of them in memory. A failure to remove one entry is logged and the rest
// goes on. Returns the paths that could not be removed.
QStringList removeAccountData(const Hooks &hooks = Hooks::standard(), bool withStudyBrowser = false);

// Where the end of a deletion takes over.
struct Deletion
{
    // The step the note held at a start that finishes a deletion; nothing in the app.
    std::optional<DeletionStep> interruptedAt;
    // Google kept the synced events (the student is told).
    bool googleEventsLeft = false;
    // Whether Google Calendar was connected when the deletion began.
    bool googleWasConnected = false;
    // A note of an earlier step could not be written.
    bool progressUnnoted = false;
    // The window's Canvas session, which the sign-out ends (the study windows close with it).
    QPointer<CanvasAuthManager> canvas;
};

// Everything after the backend's and Google's steps: the data, the calendars, both sign-ins, the
// settings and secrets; then, once the file and the keyring have confirmed, the note. What could
// not be confirmed keeps a note of it for a later start. Tells the student (DataRemovalNotice) and
// returns what it told.
QCoro::Task<DeletionOutcome> finishDeletion(Deletion deletion, Hooks hooks);

// At start, before anything reads the data root: the files of a deletion that was interrupted,
// the study browser's among them (no page has opened them yet). Nothing once only sign-ins are
// left: the files are then of whoever signed in since.
void removeInterruptedDeletionFiles();
// At start, once the credentials are loaded and before any session is restored: the rest of an
// interrupted deletion (`finishDeletion`), or the sign-ins an earlier end had to leave. False when
// no deletion was under way.
QCoro::Task<bool> finishInterruptedDeletion(Hooks hooks = Hooks::atStart());

} // namespace LocalDataWipe
