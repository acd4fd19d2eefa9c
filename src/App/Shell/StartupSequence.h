// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

#include <functional>

class Updater;

// What the application does before its window exists, in a fixed order: the student's folders
// are tidied before any store reads them (and before any page loads), the files of an account
// deletion a kill interrupted removed with them; then the crash reporter (so it sees everything
// after it), the update controller, the legacy keyring purge, the launch flags, then the
// credentials, the rest of that interrupted deletion (nothing of the deleted account signs back
// in), the clean-up of a system-calendar disconnect a kill interrupted, the study browser's wipe
// on every Canvas sign-out, and only after them the interface, whose session managers restore
// stored sessions from those credentials.
struct StartupSteps
{
    std::function<void()> tidyStudentData;
    std::function<void()> startCrashReporter;
    std::function<void()> createUpdateController;
    std::function<void()> purgeLegacyKeyring;
    std::function<void(const QStringList &arguments)> applyLaunchFlags;
    std::function<void()> loadSecrets;
    std::function<void()> finishAccountDeletion;
    std::function<void()> finishCalendarDisconnect;
    std::function<void()> wipeStudyBrowserOnSignOut;
    std::function<void()> startInterface;

    // The application's own steps; `startInterface` is left empty for the caller (main) to fill.
    static StartupSteps standard();
};

namespace StartupSequence {

// Removes the files of an account deletion a kill interrupted, makes the data and config roots
// private (group and others lose every right, also on files written by earlier versions; the
// owner is given none), clears leftover temporary copies of the files written whole
// (StudentFiles) and removes the study browser's data a sign-out left for this start. Never stops
// the launch.
void tidyStudentData();

// Runs every step that is set, in the order of the struct's fields.
void run(const StartupSteps &steps, const QStringList &arguments);

// The update controller made by the standard steps ("Check for Updates..."); null before.
Updater *updateController();

} // namespace StartupSequence
