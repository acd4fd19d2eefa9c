// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StartupSequence.h"

#include "App/Settings/DataRemovalNotice.h"
#include "App/Settings/LocalDataWipe.h"
#include "App/Shell/StudentFiles.h"

#include "Calendar/AppleCalendarManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Platform/CrashReporter.h"
#include "Platform/DataFolderTidy.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Platform/Updater.h"
#include "Tutor/Session/StudyWebProfile.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroTask>

namespace {

QPointer<Updater> &updaterSlot()
{
    static QPointer<Updater> updater;
    return updater;
}

// Fire and forget: the upload and the purge are bounded and never hold up the window.
QCoro::Task<void> uploadPendingReports()
{
    co_await CrashReporter::shared().uploadPending();
}

QCoro::Task<void> purgeLegacyKeychain()
{
    co_await KeychainHelper::purgeLegacyKeychainEntries();
}

} // namespace

StartupSteps StartupSteps::standard()
{
    StartupSteps steps;
    steps.tidyStudentData = [] { StartupSequence::tidyStudentData(); };
    steps.startCrashReporter = [] {
        CrashReporter::shared().start(CrashReporterSettings::fromConfiguration());
        uploadPendingReports();
    };
    steps.createUpdateController = [] {
        if (!updaterSlot())
            updaterSlot() = new Updater(QCoreApplication::instance());
    };
    steps.purgeLegacyKeyring = [] { purgeLegacyKeychain(); };
    steps.applyLaunchFlags = [](const QStringList &arguments) { LaunchFlags::applyCommandLine(arguments); };
    // Bounded to about a second by the store; the restores that follow need the credentials.
    steps.loadSecrets = [] { QCoro::waitFor(SecretStore::shared().load()); };
    // Both wait for the keyring's and the calendar folder's answers: nothing may sign back in, and
    // a note goes only once what it stands for is done.
    steps.finishAccountDeletion = [] { QCoro::waitFor(LocalDataWipe::finishInterruptedDeletion()); };
    steps.finishCalendarDisconnect = [] {
        if (AppleCalendarManager::disconnectPending())
            QCoro::waitFor(AppleCalendarManager::shared().finishInterruptedDisconnect());
    };
    steps.wipeStudyBrowserOnSignOut = [] {
        StudyWebProfile::wipeOnEverySignOut([](const QStringList &leftOver) {
            // A deletion tells what it left itself.
            if (!LocalDataWipe::deletionRemovingData())
                DataRemovalNotice::shared().reportSignOut(leftOver);
        });
    };
    return steps;
}

namespace StartupSequence {

void tidyStudentData()
{
    LocalDataWipe::removeInterruptedDeletionFiles();
    const QString data = Paths::dataDir();
    const QString config = Paths::configDir();
    if (config == data) {
        DataFolderTidy::run(data, StudentFiles::atomicDataFiles() + StudentFiles::atomicConfigFiles());
    } else {
        DataFolderTidy::run(data, StudentFiles::atomicDataFiles());
        DataFolderTidy::run(config, StudentFiles::atomicConfigFiles());
    }
    // A sign-out while the study browser was open left its folder for now.
    StudyWebProfile::finishPendingWipe();
}

void run(const StartupSteps &steps, const QStringList &arguments)
{
    if (steps.tidyStudentData)
        steps.tidyStudentData();
    if (steps.startCrashReporter)
        steps.startCrashReporter();
    if (steps.createUpdateController)
        steps.createUpdateController();
    if (steps.purgeLegacyKeyring)
        steps.purgeLegacyKeyring();
    if (steps.applyLaunchFlags)
        steps.applyLaunchFlags(arguments);
    if (steps.loadSecrets)
        steps.loadSecrets();
    if (steps.finishAccountDeletion)
        steps.finishAccountDeletion();
    if (steps.finishCalendarDisconnect)
        steps.finishCalendarDisconnect();
    if (steps.wipeStudyBrowserOnSignOut)
        steps.wipeStudyBrowserOnSignOut();
    if (steps.startInterface)
        steps.startInterface();
}

Updater *updateController()
{
    return updaterSlot();
}

} // namespace StartupSequence
