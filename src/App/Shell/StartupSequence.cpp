// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StartupSequence.h"

#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Platform/CrashReporter.h"
#include "Platform/DataFolderTidy.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Platform/Updater.h"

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
    return steps;
}

namespace StartupSequence {

QStringList atomicDataFiles()
{
    // Only names the application chooses itself: a downloaded course file keeps Canvas's name,
    // which may well end in a dot and six letters, so the files folder is listed only for the
    // partial downloads' own form ("<name>.partial.XXXXXX"), which no course file takes.
    return {
        QStringLiteral("courses/*/files/*.partial"),
        QStringLiteral("courses/*/submissions.json"),
        QStringLiteral("courses/*/sync_meta.json"),
        QStringLiteral("courses/*/modules.json"),
        QStringLiteral("courses/*/syllabus.html"),
        QStringLiteral("courses/*/announcements.json"),
        QStringLiteral("courses/*/discussions.json"),
        QStringLiteral("courses/*/assignments.json"),
        QStringLiteral("courses/*/files_index.json"),
        QStringLiteral("courses/*/pages/*.json"),
        QStringLiteral("courses/*/text/*.txt"),
        QStringLiteral("ingestion/*/parsed_content.json"),
        QStringLiteral("ingestion/*/file_metadata.json"),
        QStringLiteral("ingestion/*/sync_report.json"),
        QStringLiteral("ingestion/*/raw_files/*"),
        QStringLiteral("embeddings/vectors_*.json"),
        QStringLiteral("ocr_cache/*.txt"),
        QStringLiteral("annotation_history/*.json"),
        QStringLiteral("focus-time.json"),
        QStringLiteral("study_tool_history.json"),
        QStringLiteral("crashes/error-*.json"),
    };
}

QStringList atomicConfigFiles()
{
    return {QStringLiteral("settings.json"), QStringLiteral("secrets.json")};
}

void tidyStudentData()
{
    const QString data = Paths::dataDir();
    const QString config = Paths::configDir();
    if (config == data) {
        DataFolderTidy::run(data, atomicDataFiles() + atomicConfigFiles());
        return;
    }
    DataFolderTidy::run(data, atomicDataFiles());
    DataFolderTidy::run(config, atomicConfigFiles());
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
    if (steps.startInterface)
        steps.startInterface();
}

Updater *updateController()
{
    return updaterSlot();
}

} // namespace StartupSequence
